/*
 * Hands units to Slurm as a job array and follows the job through squeue. Each submission has a
 * number N: N.tasks holds one line of unit numbers per array task, and N.job holds the job's id
 * once sbatch has accepted it. The submitted script calls the program back with the submission
 * number and its task index, and slurm_task_items turns those two into units again. The files in
 * the slurm folder are the only state shared between the submitting process, its tasks and a later
 * call that asks whether the job is still queued.
 */
#include "slurm_runner.h"

#include "spawned_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace batch {

namespace fs = std::filesystem;

namespace {

// Runs a Slurm command, reading its standard output and error together.
int run_capturing(const std::vector<std::string>& args, std::string& output)
{
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started program, which holds the
    // write end only as its standard output and error.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        output = std::strerror(errno);
        return 127;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int error = spawn_program(args, &actions, true, pid);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        output = std::string("cannot run ") + args[0] + ": " + std::strerror(error);
        return 127;
    }
    // Our copy of the write end is closed by now, otherwise the loop would never see the end of
    // the output. Reading comes before waiting because a program that fills the pipe stops until
    // someone reads it.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    return wait_for_program(pid);
}

// A word for a POSIX shell script, whatever it holds.
std::string shell_word(const std::string& s)
{
    // A single quote closes the word, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Expects trimmed text, as a line end at the very end would give an empty string.
std::string last_line_of(const std::string& text)
{
    const std::size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// A path inside one of sbatch's file name patterns, where % is special.
std::string slurm_pattern(const std::string& path)
{
    std::string out;
    for (char c : path)
        out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

std::string slurm_folder(const batch_plan& plan)
{
    return plan.folder + "/slurm";
}

// The number of the last submission recorded, 0 when none.
int last_submission(const batch_plan& plan)
{
    // Counts up to the first number without a .tasks file, so the numbers must have no gaps: with
    // 1.tasks and 2.tasks there the result is 2.
    int last = 0;
    while (fs::exists(slurm_folder(plan) + "/" + std::to_string(last + 1) + ".tasks"))
        ++last;
    return last;
}

} // namespace

bool submit_to_slurm(const batch_plan& plan, const std::vector<int>& items, const std::string& self,
                     std::string& job_id, std::string& why)
{
    const std::string folder = slurm_folder(plan);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        why = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    const int submission = last_submission(plan) + 1;
    // Expects at least one unit, since the array range below ends at tasks - 1.
    const std::size_t tasks = std::min<std::size_t>(items.size(), static_cast<std::size_t>(plan.slurm.max_tasks));
    // Items in contiguous shares, the first shares one larger.
    std::string task_lines;
    std::size_t at = 0;
    for (std::size_t t = 0; t < tasks; ++t) {
        // Ten units over four tasks give shares of 3, 3, 2 and 2.
        const std::size_t share = items.size() / tasks + (t < items.size() % tasks ? 1 : 0);
        for (std::size_t k = 0; k < share; ++k)
            task_lines += (k ? " " : "") + std::to_string(items[at++]);
        task_lines += "\n";
    }
    const std::string name = folder + "/" + std::to_string(submission);
    const std::string script = folder + "/task.sh";
    // Both files must exist before sbatch runs, because a task may start at once and reads its
    // line from .tasks. The exec makes the shell become the program, so the task ends with the
    // program's own exit status.
    if (!write_file_whole(name + ".tasks", task_lines, why) ||
        !write_file_whole(script,
                          "#!/bin/sh\n# One task of a vell-batch job array: its share of the items, in turn.\nexec " +
                              shell_word(self) + " run-task " + shell_word(plan.folder) + " " +
                              std::to_string(submission) + " \"$SLURM_ARRAY_TASK_ID\"\n",
                          why))
        return false;
    // The array range includes both ends, so four tasks are 0-3, matching the lines of .tasks
    // counted from 0. The %a is added after the escaping, so that Slurm still replaces it with the
    // task's index.
    std::vector<std::string> args{"sbatch",
                                  "--parsable",
                                  "--job-name=vell-batch",
                                  "--array=0-" + std::to_string(tasks - 1),
                                  "--output=" + slurm_pattern(name) + "-%a.out",
                                  "--chdir=" + plan.folder};
    if (!plan.slurm.partition.empty())
        args.push_back("--partition=" + plan.slurm.partition);
    if (!plan.slurm.account.empty())
        args.push_back("--account=" + plan.slurm.account);
    if (!plan.slurm.time.empty())
        args.push_back("--time=" + plan.slurm.time);
    args.push_back(script);
    std::string output;
    const int status = run_capturing(args, output);
    output = trimmed(output);
    // --parsable prints "JOBID" or "JOBID;CLUSTER", after any warnings.
    const std::string last = output.substr(output.rfind('\n') == std::string::npos ? 0 : output.rfind('\n') + 1);
    // "1234;main" gives "1234"; without a semicolon the whole line is taken. The digit check below
    // keeps a message from being recorded as a job id.
    job_id = last.substr(0, last.find(';'));
    if (status != 0 || job_id.empty() || job_id.find_first_not_of("0123456789") != std::string::npos) {
        why = "sbatch failed" + (output.empty() ? std::string() : ": " + last_line_of(output));
        return false;
    }
    return write_file_whole(name + ".job", job_id + "\n", why);
}

bool wait_for_slurm_job(const std::string& job_id, std::string& why)
{
    // The pause doubles from 200 ms up to 2 seconds, so short jobs are noticed quickly and long
    // ones cause few calls.
    auto pause = std::chrono::milliseconds(200);
    int failures = 0;
    for (;;) {
        std::string output;
        const int status = run_capturing({"squeue", "--noheader", "--jobs=" + job_id, "--format=%i"}, output);
        if (status == 0 && trimmed(output).empty())
            return true;
        if (status != 0) {
            // A job Slurm has already forgotten has ended.
            if (output.find("Invalid job id") != std::string::npos)
                return true;
            // Only failures in a row count, as a good answer resets the number. Giving up takes 29
            // pauses, between 53 and 58 seconds in all.
            if (++failures == 30) {
                why = "squeue cannot tell job " + job_id + "'s state: " + trimmed(output);
                return false;
            }
        } else {
            failures = 0;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    }
}

std::string slurm_job_still_queued(const batch_plan& plan)
{
    const int submission = last_submission(plan);
    if (submission == 0)
        return "";
    std::ifstream in(slurm_folder(plan) + "/" + std::to_string(submission) + ".job");
    std::string job_id;
    // Without a recorded id there is no job to ask about, so the submission counts as not queued.
    if (!(in >> job_id))
        return "";
    std::string output;
    if (run_capturing({"squeue", "--noheader", "--jobs=" + job_id, "--format=%i"}, output) == 0 &&
        !trimmed(output).empty())
        return job_id;
    return "";
}

bool slurm_task_items(const batch_plan& plan, int submission, int task, std::vector<int>& items)
{
    std::ifstream in(slurm_folder(plan) + "/" + std::to_string(submission) + ".tasks");
    std::string line;
    // The task number is the line's position, counted from 0.
    for (int t = 0; std::getline(in, line); ++t) {
        if (t != task)
            continue;
        std::istringstream words(line);
        int item = 0;
        while (words >> item) {
            // Checked against the plan's units, so a number outside the plan rejects the task.
            // items is appended to and not cleared, and may already hold the line's earlier
            // numbers when this returns false.
            if (item < 0 || item >= unit_count(plan))
                return false;
            items.push_back(item);
        }
        return true;
    }
    return false;
}

} // namespace batch
