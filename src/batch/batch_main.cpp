// vell-batch: aligns (varnow) or analyses (tamsic) every row of a manifest,
// here or as one Slurm job array, and gathers one report.
#include "batch_manifest.h"
#include "batch_options.h"
#include "batch_plan.h"
#include "batch_report.h"
#include "item_runner.h"
#include "local_runner.h"
#include "part_joining.h"
#include "printable_name.h"
#include "running_children.h"
#include "sibling_program.h"
#include "slurm_runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace batch;

namespace {

// Adds the usage text to the message, for a wrong argument; fail() below gives the message alone,
// for trouble met while working. Both return 1, so a caller can return their result as the exit
// status.
int refuse(const std::string& why)
{
    return refuse_arguments(why, std::cerr);
}

int fail(const std::string& why)
{
    std::cerr << "vell-batch: " << why << "\n";
    return 1;
}

// An absolute name for a program: Slurm's tasks run it from elsewhere.
std::string absolute_program(const std::string& name, const std::string& folder)
{
    const std::string found = vell::sibling_program(name, folder);
    // A result with a slash is already a location and only has to be made absolute. A bare name is
    // looked up along PATH here, since the task that later runs it may start in another folder.
    if (found.find('/') != std::string::npos)
        return fs::absolute(found).lexically_normal().string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // The "<=" lets an empty last entry count: "/bin:" gives "/bin" and then, with start equal to
    // the size, an empty entry, which stands for the current folder. An unset PATH is one such
    // empty entry.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return fs::absolute(candidate).lexically_normal().string();
        start = end + 1;
    }
    // An empty string means not found anywhere; start() tests for it before it makes the batch
    // folder.
    return "";
}

std::string self_path()
{
    return absolute_program("vell-batch", "batch");
}

// Holds DIR/lock while this process works in the folder.
bool lock_folder(const std::string& folder, std::string& why)
{
    // On success the descriptor stays open on purpose, since closing it would drop the lock.
    // O_CLOEXEC keeps it out of the programs started later: a child that outlived this process
    // would otherwise go on holding the folder.
    const int fd = ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = "cannot use " + folder + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a second vell-batch give up at once instead of hanging until the first one
    // ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = folder + " is in use by another vell-batch";
        ::close(fd);
        return false;
    }
    return true; // released when the process ends
}

std::string describe(const batch_plan& plan, int item)
{
    const std::vector<int>& rows = plan.items[static_cast<std::size_t>(item)];
    const manifest_row& first = plan.rows.rows[static_cast<std::size_t>(rows[0])];
    std::string lines;
    for (std::size_t k = 0; k < rows.size(); ++k)
        lines += (k ? ", " : "") + std::to_string(plan.rows.rows[static_cast<std::size_t>(rows[k])].line);
    const std::string what = plan.rows.mode == batch_mode::align  ? "base " + first.base
                             : plan.rows.mode == batch_mode::sync ? "shoot " + first.shoot
                                                                  : first.file;
    return "item " + std::to_string(item + 1) + " (" + what + ", line" + (rows.size() > 1 ? "s " : " ") + lines + ")";
}

// The same for one unit: an item, or a part of one.
std::string describe_unit(const batch_plan& plan, int unit)
{
    const work_unit u = unit_of(plan, unit);
    if (u.parts == 1)
        return describe(plan, u.item);
    const manifest_row& first = plan.rows.rows[static_cast<std::size_t>(u.rows[0])];
    std::string lines;
    for (std::size_t k = 0; k < u.rows.size(); ++k)
        lines += (k ? ", " : "") + std::to_string(plan.rows.rows[static_cast<std::size_t>(u.rows[k])].line);
    return "item " + std::to_string(u.item + 1) + " part " + std::to_string(u.part + 1) + " of " +
           std::to_string(u.parts) + " (base " + first.base + ", line" + (u.rows.size() > 1 ? "s " : " ") + lines + ")";
}

// Writes the report and tells what failed; the exit status.
int gather(const batch_plan& plan)
{
    // Joining comes before the report, so that an item whose parts are all done, but were not yet
    // put together, can be reported as a whole.
    for (std::size_t i = 0; i < plan.items.size(); ++i)
        join_parts(plan, static_cast<int>(i));
    std::vector<item_status> statuses;
    track_counts tracks;
    std::string why;
    if (!write_batch_report(plan, statuses, tracks, why))
        return fail(why);
    std::size_t done = 0, failed = 0, not_run = 0;
    // The conditional picks one of the three counters itself, not its value, and the increment
    // then acts on that counter.
    for (const item_status& s : statuses)
        (s.state == item_state::done ? done : s.state == item_state::failed ? failed : not_run)++;
    std::cerr << "vell-batch: " << done << " of " << statuses.size() << " items done";
    if (failed)
        std::cerr << ", " << failed << " failed";
    if (not_run)
        std::cerr << ", " << not_run << " not run";
    // An item done may hold tracks that are not in its base.
    if (plan.rows.mode == batch_mode::align)
        std::cerr << "; " << tracks.all() << (tracks.all() == 1 ? " track: " : " tracks: ") << tracks.yes << " yes, "
                  << tracks.ambiguous << " ambiguous, " << tracks.no << " no, " << tracks.not_placed << " not placed";
    if (plan.rows.mode == batch_mode::sync)
        std::cerr << "; " << tracks.clips_placed + tracks.clips_not_placed << " clips: " << tracks.clips_placed
                  << " placed, " << tracks.clips_not_placed << " not placed";
    std::cerr << "; report: " << plan.folder << "/report.json\n";
    // Which clips of the shoots done were left out, and why.
    for (const track_counts::left_out_clip& c : tracks.clips_left_out)
        std::cerr << "vell-batch: " << vell::printable_name(c.shoot) << ": " << vell::printable_name(c.file)
                  << " is left out" << (c.reason.empty() ? std::string() : ": " + c.reason) << "\n";
    // A status belongs to the item with the same index, which is why i can be handed to
    // describe().
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const item_status& s = statuses[i];
        if (s.state == item_state::failed)
            std::cerr << "vell-batch: " << describe(plan, static_cast<int>(i)) << ": exit status " << s.exit_status
                      << ": " << s.reason << "\n";
        else if (s.state == item_state::not_run)
            std::cerr << "vell-batch: " << describe(plan, static_cast<int>(i)) << ": not run (or killed)\n";
    }
    if ((failed || not_run) && plan.slurm.enabled)
        std::cerr << "vell-batch: what Slurm said of each task is in " << plan.folder << "/slurm/\n";
    // 2 says that the report was written but some items are missing from it or failed; 1 comes
    // only from fail() above, when there is no report.
    return failed || not_run ? 2 : 0;
}

// "N of M items", or of parts where items are shared into several.
std::string unit_share(const batch_plan& plan, std::size_t units)
{
    // As many units as items means that nothing is shared out. Two bases split into five parts,
    // all to be run, read "5 of 5 parts of 2 items".
    const std::size_t all = static_cast<std::size_t>(unit_count(plan));
    if (all == plan.items.size())
        return std::to_string(units) + " of " + std::to_string(all) + " items";
    return std::to_string(units) + " of " + std::to_string(all) + " parts of " + std::to_string(plan.items.size()) +
           (plan.items.size() == 1 ? " item" : " items");
}

// Runs `units` as the plan says (here or through Slurm), then gathers.
int execute(const batch_plan& plan, const std::vector<int>& units, bool wait)
{
    // A local run hands back no result here: gather() learns how each item ended from the plan's
    // folder, just as it does after a Slurm job or in a later call. The count shown is capped by
    // the work, so 3 units with -j 8 read "3 at a time".
    if (!plan.slurm.enabled) {
        std::cerr << "vell-batch: running " << unit_share(plan, units.size()) << ", "
                  << std::min<std::size_t>(static_cast<std::size_t>(plan.jobs), units.size()) << " at a time\n";
        run_locally(plan, units);
        return gather(plan);
    }
    std::string job_id, why;
    if (!submit_to_slurm(plan, units, self_path(), job_id, why))
        return fail(why);
    std::cerr << "vell-batch: submitted Slurm job " << job_id << " for " << unit_share(plan, units.size()) << "\n";
    // The job id goes alone to standard output and the words around it to standard error, so that
    // a script can capture the id.
    if (!wait) {
        std::cout << job_id << "\n";
        std::cerr << "vell-batch: when it has ended: vell-batch gather " << plan.folder << "\n";
        return 0;
    }
    if (!wait_for_slurm_job(job_id, why))
        return fail(why);
    return gather(plan);
}

// Runs one Slurm task's share of the units, one after another. It takes no folder lock: the
// vell-batch that submitted the job may hold it while waiting, and other tasks of the array work
// in the same folder.
int run_task(const batch_options& options)
{
    batch_plan plan;
    std::vector<int> items;
    std::string why;
    if (!load_plan(options.folder, plan, why))
        return fail(why);
    // Turns the submission and task numbers into units of the plan. The message repeats both as
    // they were typed.
    if (!slurm_task_items(plan, options.submission, options.task, items))
        return fail("submission " + options.submission_text + " has no task " + options.task_text);
    forward_end_signals_to_children();
    int status = 0;
    for (int unit : items) {
        // A task that is started a second time passes over what it finished before.
        if (read_unit_status(plan, unit).state == item_state::done)
            continue;
        const item_status s = run_unit(plan, unit);
        // A failed unit does not stop the ones after it; it only turns the task's exit status into
        // 2.
        if (s.state != item_state::done) {
            std::cerr << "vell-batch: " << describe_unit(plan, unit) << ": exit status " << s.exit_status << ": "
                      << s.reason << "\n";
            status = 2;
        }
    }
    return status;
}

// Builds a new batch from a manifest and runs it. Whatever can be checked without writing comes
// first (manifest, program, outputs), so a refused batch leaves no folder behind.
int start(batch_options& options)
{
    const batch_mode mode = options.mode;
    batch_plan& plan = options.plan;
    const std::string& manifest_path = options.manifest_path;
    const std::string& out = options.out;
    std::vector<std::string> errors;
    if (!read_manifest(manifest_path, mode, plan.rows, errors)) {
        for (const std::string& e : errors)
            std::cerr << "vell-batch: " << e << "\n";
        return 1;
    }
    plan.items = group_rows(plan.rows);
    // One base's tracks are shared out when there are fewer bases than
    // processes (or tasks) to keep busy.
    plan.parts = mode == batch_mode::align
                     ? share_items(plan.items, plan.slurm.enabled ? plan.slurm.max_tasks : plan.jobs)
                     : std::vector<int>(plan.items.size(), 1);
    const std::string tool = mode == batch_mode::align ? "varnow" : mode == batch_mode::sync ? "vell-sync" : "tamsic";
    // A reference into the plan, so the name found below is stored by save_plan and used again by
    // resume and by the tasks.
    std::string& program = mode == batch_mode::align  ? plan.varnow
                           : mode == batch_mode::sync ? plan.vell_sync
                                                      : plan.tamsic;
    program = absolute_program(tool, mode == batch_mode::sync ? "sync" : tool);
    if (program.empty())
        return fail(tool + " not found beside vell-batch or on PATH");

    std::error_code ec;
    // The path is made absolute because tasks may run elsewhere. Normalising keeps a final slash,
    // which is cut off here: "out/" given in /w becomes "/w/out/" and then "/w/out". The root "/"
    // is left as it is.
    plan.folder = fs::absolute(out).lexically_normal().string();
    if (plan.folder.size() > 1 && plan.folder.back() == '/')
        plan.folder.pop_back();
    errors = outputs_inside(plan.rows, manifest_path, plan.folder);
    if (!errors.empty()) {
        for (const std::string& e : errors)
            std::cerr << "vell-batch: " << e << "\n";
        return 1;
    }
    // A folder that exists already is no error here; what marks it as taken is job.json, looked
    // for below.
    fs::create_directories(plan.folder, ec);
    if (ec)
        return fail("cannot make " + out + ": " + ec.message());
    std::string why;
    // The lock must come before the test for job.json. Otherwise two starts with the same --out
    // could both find none and both save a plan.
    if (!lock_folder(plan.folder, why))
        return fail(why);
    if (fs::exists(plan.folder + "/job.json"))
        return fail(out + " already holds a batch: resume it (vell-batch resume " + out + ") or give another --out");
    if (!save_plan(plan, why))
        return fail(why);
    forward_end_signals_to_children();
    // A new batch runs every unit, numbered from 0 up to unit_count.
    std::vector<int> all;
    for (int u = 0; u < unit_count(plan); ++u)
        all.push_back(u);
    return execute(plan, all, options.wait);
}

// Both commands work from the saved plan, not from the manifest. They share the lock as well,
// because gather also writes to the folder: it joins parts and replaces the report.
int resume_or_gather(const batch_options& options)
{
    const bool resume = options.command == batch_command::resume;
    const std::string& folder = options.folder;
    const int jobs = options.jobs;
    const bool wait = options.wait;
    batch_plan plan;
    std::string why;
    if (!load_plan(fs::absolute(folder).lexically_normal().string(), plan, why))
        return fail(why);
    if (!plan.folder.empty() && plan.folder.back() == '/')
        plan.folder.pop_back();
    if (!lock_folder(plan.folder, why))
        return fail(why);
    // A job still queued is only worth a remark to gather, which reports what there is. For resume
    // it is an error, since two runs would work on the same units.
    const std::string queued = plan.slurm.enabled ? slurm_job_still_queued(plan) : "";
    if (!resume) {
        if (!queued.empty())
            std::cerr << "vell-batch: Slurm job " << queued
                      << " is still queued or running: this is what is done so far\n";
        return gather(plan);
    }
    if (!queued.empty())
        return fail("Slurm job " + queued + " is still queued or running: wait for it, or cancel it (scancel " +
                    queued + ")");
    // This can only be checked now: whether the batch goes through Slurm is known from the saved
    // plan, not from the arguments.
    if (!wait && !plan.slurm.enabled)
        return refuse("--no-wait goes with a batch run through Slurm");
    // 0 means that no -j was given, as the option takes numbers from 1; the plan's own number then
    // stands.
    if (jobs)
        plan.jobs = jobs;
    // Holds units, not items: of an item in three parts whose second one failed, only that part
    // runs again.
    std::vector<int> todo;
    // A shared item whose parts are all done but not yet joined runs
    // nothing; gather joins it.
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        if (read_item_status(plan, static_cast<int>(i)).state == item_state::done)
            continue;
        for (int unit : units_of_item(plan, static_cast<int>(i)))
            if (read_unit_status(plan, unit).state != item_state::done)
                todo.push_back(unit);
    }
    // Still gathers, so that parts are joined and the report is written even when nothing is left
    // to run.
    if (todo.empty()) {
        std::cerr << "vell-batch: every item is done already\n";
        return gather(plan);
    }
    forward_end_signals_to_children();
    return execute(plan, todo, wait);
}

} // namespace

int main(int argc, char** argv)
{
    batch_options options;
    int status = 0;
    // Anything but run means that the arguments were answered already, by help, the version or a
    // refusal, and status is the exit status to give.
    if (parse_batch_options(std::vector<std::string>(argv + 1, argv + argc), std::thread::hardware_concurrency(),
                            options, std::cout, std::cerr, status) != batch_start::run)
        return status;
    switch (options.command) {
    case batch_command::start:
        return start(options);
    case batch_command::gather:
    case batch_command::resume:
        return resume_or_gather(options);
    case batch_command::run_task:
        return run_task(options);
    }
    return 1;
}
