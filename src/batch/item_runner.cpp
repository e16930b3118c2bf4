/*
 * Builds the command line for one unit according to the plan's mode, runs it and settles the
 * unit's folder by the result. Reports, timelines, projects and printed results are first written
 * under part names, and are renamed to their final names only when the program exits with 0 and
 * its output parses. The status file comes last, and it is all that the two readers at the end
 * look at, so the text run_unit writes there and the parsing in read_status must change together.
 * The old status is removed before the program starts, so a folder whose run is still going reads
 * as not run.
 */
#include "item_runner.h"
#include "shoot_projects.h"

#include "running_children.h"
#include "spawned_program.h"

#include <boost/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace batch {

namespace fs = std::filesystem;

namespace {

    // Trailing carriage returns are dropped and blank lines passed over, so "error\r\n\n" gives
    // "error". A line over 300 bytes is cut there and marked with dots. Text with no other lines
    // gives an empty string, which tells run_unit to try its next source for a reason.
    std::string last_line(const std::string& text)
    {
        std::istringstream in(text);
        std::string line, last;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos)
                last = line;
        }
        if (last.size() > 300)
            last = last.substr(0, 300) + "...";
        return last;
    }

    // Runs argv with standard output and error into files; the exit status, or
    // 128 + the signal that ended it, or 127 when it cannot be started.
    int run_program(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path,
                    std::string& why)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With /dev/null as its input the program cannot stop to wait for a terminal. O_TRUNC on
        // the two outputs clears what an earlier run left, so old text is not taken for this
        // run's.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int error = spawn_program(args, &actions, false, pid);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            why = "cannot run " + args[0] + ": " + std::strerror(error);
            return 127;
        }
        // Registered only after a successful spawn, since a failed one leaves no pid to signal. It
        // is taken off again after the wait, because the system may give an ended pid to another
        // process.
        child_started(pid);
        const int status = wait_for_program(pid);
        child_ended(pid);
        return status;
    }

    // tamsic's three lines, each a name and a JSON array.
    bool levels_complete(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        int seen = 0;
        // The names must come in this order, each with its space. Output cut short fails on a
        // missing line or on JSON that ends midway; lines after the third are not looked at.
        for (const char* name : {"Slices ", "Maxmin ", "Vells "}) {
            if (!std::getline(in, line) || line.rfind(name, 0) != 0)
                return false;
            boost::system::error_code ec;
            boost::json::parse(line.substr(std::strlen(name)), ec);
            if (ec)
                return false;
            ++seen;
        }
        return seen == 3;
    }

    // A shell pattern that matches `path` alone.
    std::string literal_pattern(const std::string& path)
    {
        // A backslash goes before each special character: "a[1].wav" becomes "a\[1\].wav".
        std::string p;
        for (char c : path) {
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
                p += '\\';
            p += c;
        }
        return p;
    }

    // Empty text is not JSON, so an empty report counts as no report.
    bool parses_as_json(const std::string& text)
    {
        boost::system::error_code ec;
        boost::json::parse(text, ec);
        return !ec;
    }

} // namespace

item_status run_unit(const batch_plan& plan, int unit)
{
    const std::string folder = unit_folder(plan, unit);
    const work_unit share = unit_of(plan, unit);
    std::error_code ec;
    fs::create_directories(folder, ec);
    item_status result;
    // Failed is the starting state, and only the complete case near the end changes it. The early
    // return below therefore has just the cause to fill in, and it writes no status file.
    result.state = item_state::failed;
    if (ec) {
        result.exit_status = 127;
        result.reason = "cannot make " + folder + ": " + ec.message();
        return result;
    }
    ::unlink((folder + "/status").c_str());
    const auto& rows = plan.rows.rows;
    const std::vector<int>& members = share.rows;
    std::vector<std::string> args;
    std::string out_part, why;
    if (plan.rows.mode == batch_mode::align) {
        out_part = folder + "/stdout.part.txt";
        args.push_back(plan.varnow);
        args.insert(args.end(), plan.varnow_options.begin(), plan.varnow_options.end());
        // The rows of a unit share one base, so the first row's is used, and a unit needs at least
        // one row. Three tracks give "-n 3 -b BASE -i T1 T2 T3".
        args.insert(args.end(), {"-n", std::to_string(members.size()), "-b", rows[members[0]].base, "-i"});
        for (int r : members)
            args.push_back(rows[r].track);
        // The first row decides for the whole unit whether outputs are named. They follow in the
        // same order as the tracks, which pairs each output with its track.
        if (!rows[members[0]].output.empty()) {
            args.push_back("-o");
            for (int r : members)
                args.push_back(rows[r].output);
        }
        args.insert(args.end(),
                    {"--report", folder + "/report.part.json", "--timeline", folder + "/timeline.part.mlt"});
    } else if (plan.rows.mode == batch_mode::sync) {
        out_part = folder + "/stdout.part.txt";
        args.push_back(plan.vell_sync);
        // Each shoot's outputs in its folder: the project and the EDLs
        // written aside until the run is done; the sounds, large, where
        // they stay (vell-sync stages each file itself).
        std::error_code ec;
        for (const std::string& o : plan.sync_options) {
            args.push_back(o);
            // Flags that name an output get their path added here. Other strings in the options, a
            // flag's own value included, go through unchanged.
            if (const shoot_project* project = shoot_project_for(o)) {
                args.push_back(folder + "/" + project->part);
            } else if (o == "--edl") {
                // Emptied first, so that the folder renamed after the run holds only this run's
                // lists.
                fs::remove_all(folder + "/edl.part", ec);
                fs::create_directories(folder + "/edl.part", ec);
                args.push_back(folder + "/edl.part/shoot.edl");
            } else if (o == "--out") {
                // This folder has no part name, so an earlier run's sounds are cleared before the
                // program starts.
                fs::remove_all(folder + "/sounds", ec);
                args.push_back(folder + "/sounds");
            }
        }
        // As vell-sync names them, so that a device's pattern matches.
        std::vector<std::string> files;
        // Normalizing turns "a/./b.wav" into "a/b.wav". files keeps the order of members, so that
        // files[k] below belongs to the row members[k].
        for (int r : members)
            files.push_back(fs::path(rows[r].file).lexically_normal().string());
        args.insert(args.end(), files.begin(), files.end());
        // A device the manifest names, by the file's whole path.
        for (std::size_t k = 0; k < members.size(); ++k)
            if (!rows[members[k]].device.empty())
                args.insert(args.end(), {"--device", rows[members[k]].device + "=" + literal_pattern(files[k])});
        args.insert(args.end(),
                    {"--report", folder + "/report.part.json", "--timeline", folder + "/timeline.part.mlt"});
    } else {
        // Here the program's standard output is itself the result, so it is checked and then
        // renamed to levels.txt.
        out_part = folder + "/levels.part.txt";
        // Recorders' 24-bit and float files too, in the same units.
        args = {plan.tamsic, "--any-depth", plan.seconds, plan.percent, rows[members[0]].file};
    }
    const std::string err_path = folder + "/stderr.txt";
    result.exit_status = run_program(args, out_part, err_path, why);
    // Read before any renaming, while the part name still exists. The text serves both the levels
    // check and, on failure, the search for a reason.
    const std::string out = read_file_whole(out_part);
    bool complete = false;
    if (result.exit_status == 0) {
        if (plan.rows.mode != batch_mode::levels) {
            // An exit status of 0 is not enough: the report must also parse. Otherwise the part
            // files keep their names and the unit is recorded as failed with status 0.
            complete = parses_as_json(read_file_whole(folder + "/report.part.json"));
            if (complete) {
                std::rename((folder + "/report.part.json").c_str(), (folder + "/report.json").c_str());
                std::rename((folder + "/timeline.part.mlt").c_str(), (folder + "/timeline.mlt").c_str());
                std::error_code ec;
                // Only the projects that were asked for have a part file, hence the test before
                // each rename.
                for (const shoot_project& project : shoot_projects())
                    if (fs::exists(folder + "/" + project.part, ec))
                        std::rename((folder + "/" + project.part).c_str(), (folder + "/" + project.done).c_str());
                if (fs::exists(folder + "/edl.part", ec)) {
                    // A rename cannot replace a folder that has files in it, so the earlier one
                    // goes first.
                    fs::remove_all(folder + "/edl", ec);
                    fs::rename(folder + "/edl.part", folder + "/edl", ec);
                }
                std::rename(out_part.c_str(), (folder + "/stdout.txt").c_str());
            } else {
                why = plan.rows.mode == batch_mode::align ? "varnow wrote no report" : "vell-sync wrote no report";
            }
        } else {
            complete = levels_complete(out);
            if (complete)
                std::rename(out_part.c_str(), (folder + "/levels.txt").c_str());
            else
                why = "tamsic printed no levels";
        }
    }
    if (complete) {
        result.state = item_state::done;
        result.reason.clear();
    } else {
        // The reason comes from the first source that has one: our own message, the last line of
        // standard error, the last line of standard output, then the exit status. A silent program
        // that ends with 139 gives "ended by signal 11", as 139 - 128 is 11.
        result.reason = !why.empty() ? why : last_line(read_file_whole(err_path));
        if (result.reason.empty())
            result.reason = last_line(out);
        if (result.reason.empty())
            result.reason = result.exit_status > 128 ? "ended by signal " + std::to_string(result.exit_status - 128)
                                                     : "exit status " + std::to_string(result.exit_status);
    }
    std::string ignored;
    // Written after the renames, so "done" means the results are already under their final names.
    // A failure takes two lines, for example "failed 2" and then the reason.
    write_file_whole(folder + "/status",
                     complete ? "done\n" : "failed " + std::to_string(result.exit_status) + "\n" + result.reason + "\n",
                     ignored);
    return result;
}

namespace {

    item_status read_status(const std::string& folder)
    {
        item_status s;
        std::ifstream in(folder + "/status");
        std::string word;
        // A missing or empty file leaves the default state, not_run, which is how a unit that was
        // interrupted shows up.
        if (!(in >> word))
            return s;
        if (word == "done") {
            s.state = item_state::done;
            return s;
        }
        s.state = item_state::failed;
        in >> s.exit_status;
        // Skips the line end after the number; without this getline would stop at once and give an
        // empty reason.
        in.ignore(1);
        std::getline(in, s.reason);
        return s;
    }

} // namespace

item_status read_item_status(const batch_plan& plan, int item)
{
    return read_status(item_folder(plan, item));
}

item_status read_unit_status(const batch_plan& plan, int unit)
{
    return read_status(unit_folder(plan, unit));
}

} // namespace batch
