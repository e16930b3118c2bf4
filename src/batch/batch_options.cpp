/*
 * Turns the command line's words into batch_options, touching no file. parse_batch_options picks
 * the command from the first word and leaves the rest to parse_start, which writes settings
 * straight into a new plan, or to parse_resume_or_gather, which keeps them beside the folder
 * because that plan is still to be loaded. The result says whether to go on (run) or whether the
 * user has been answered, in which case status is the exit status. Refusals go through
 * refuse_arguments, so a wrong argument is followed by the usage text.
 */
#include "batch_options.h"

#include "number_argument.h"

#include <algorithm>
#include <regex>
#include <set>

namespace batch {

namespace {

    // Printed to the output stream for --help and to the error stream after a refusal. The sets in
    // parse_start decide what is passed through, so a change there has to be made here too; they
    // also take long spellings that this text leaves out.
    const char* const usage_text =
        "Usage: vell-batch align MANIFEST --out DIR [RUN_OPTIONS] [-- VARNOW_OPTION...]\n"
        "       vell-batch levels MANIFEST --seconds S --percent P --out DIR [RUN_OPTIONS]\n"
        "       vell-batch sync MANIFEST --out DIR [RUN_OPTIONS] [-- VELL_SYNC_OPTION...]\n"
        "       vell-batch gather DIR\n"
        "       vell-batch resume DIR [-j N] [--no-wait]\n"
        "       vell-batch --help | --version\n"
        "align: MANIFEST is a CSV file with a header and rows base,track[,output]; the tracks of one base\n"
        "  are aligned in one varnow run, or shared among several when there are fewer bases than\n"
        "  processes (-j) or tasks (--max-tasks). VARNOW_OPTIONs passed through: -M, --all-matches,\n"
        "  --correct-drift, -m, -q, -v, -s RATE, -rq Q, -T THREADS, --fps RATE.\n"
        "levels: MANIFEST has a header and rows file; each file goes through tamsic S P.\n"
        "sync: MANIFEST has a header and rows shoot,file[,device]; the files of one shoot go through one\n"
        "  vell-sync run (devices by folder where no device is named). VELL_SYNC_OPTIONs passed through:\n"
        "  -s RATE, -T THREADS, --fps RATE, and --kdenlive, --xmeml, --fcpxml, --otio, --edl,\n"
        "  --out [--correct-drift] without a value: each shoot's projects, EDL and recorder's sound\n"
        "  under each clip go into DIR.\n"
        "Results go to DIR (a new folder): DIR/report.json, and for align and sync\n"
        "  DIR/timelines/N-BASE.mlt (N-SHOOT.mlt; with --kdenlive, --xmeml, --fcpxml, --otio and --edl\n"
        "  N-SHOOT.kdenlive, .xml, .fcpxml, .otio and .edl too, with --out the sounds in\n"
        "  DIR/items/N/sounds/).\n"
        "RUN_OPTIONS:\n"
        "  -j N              run N programs at a time here (default: the number of processors)\n"
        "  --slurm           submit one Slurm job array instead, wait for it and gather its results\n"
        "  --max-tasks N     at most N array tasks (default 1000); the items are shared among them\n"
        "  --partition P, --account A, --time T   passed to sbatch\n"
        "  --no-wait         with --slurm: print the job id and return; gather later\n"
        "gather DIR: write DIR/report.json from what is done. resume DIR: run again only what failed or\n"
        "  never ran, as it was run before (here or through Slurm).\n"
        "vell-batch run-task DIR SUBMISSION TASK is what each Slurm task runs.\n"
        "Exit status: 0 every item done; 1 bad arguments, manifest or folder, or Slurm refused the job;\n"
        "  2 some items failed or did not run (listed on standard error; the report says which).\n";

    // A whole number as typed: digits only.
    bool whole_number(const std::string& text, int min, int max, int& value)
    {
        // The digit test turns away signs, spaces and points, such as "+5" or "2.0". An empty text
        // holds no wrong character and is left to whole_argument. `value` changes only on success.
        long long read = 0;
        if (text.find_first_not_of("0123456789") != std::string::npos || !vell::whole_argument(text, min, max, read))
            return false;
        value = static_cast<int>(read);
        return true;
    }

    // A plain decimal number, as JSON writes one.
    bool decimal(const std::string& text, double min, double max, bool min_allowed)
    {
        // Takes "0", "12" and "0.25", but not ".5", "05", "1e3" or "-1". Callers keep the text
        // itself in the plan, so its form matters and not only its value.
        static const std::regex pattern("(0|[1-9][0-9]{0,8})(\\.[0-9]{1,9})?");
        double v = 0;
        if (!std::regex_match(text, pattern) || !vell::real_argument(text, min, max, v))
            return false;
        // Decides about the lower bound itself: "0" is fine for --percent, while --seconds refuses
        // both "0" and "0.0".
        return min_allowed || v > min;
    }

    // align, levels, sync: the run's settings and what it passes through.
    batch_start parse_start(const std::vector<std::string>& args, batch_options& o, std::ostream& err, int& status)
    {
        // Prints the reason, sets the exit status and gives the value to return, so that each
        // check below is a single return statement.
        auto refuse = [&](const std::string& why) {
            status = refuse_arguments(why, err);
            return batch_start::answered;
        };
        const batch_mode mode = o.mode;
        batch_plan& plan = o.plan;
        // Flags stand alone, and valued options take the next word with them. A word in neither
        // set is refused, which keeps out file names and options that would clash with what the
        // batch sets itself.
        static const std::set<std::string> varnow_flags{
            "-M",      "--match-info", "--all-matches", "--correct-drift", "-m", "--send_messages", "-q",
            "--quiet", "-v",           "--verbose"};
        static const std::set<std::string> varnow_valued{"-s", "--sample-rate", "-rq",  "--resampling-quality",
                                                         "-T", "--num-threads", "--fps"};
        // vell-sync's outputs as flags: each shoot's go into the batch folder.
        static const std::set<std::string> sync_flags{"--kdenlive", "--xmeml", "--fcpxml",       "--otio",
                                                      "--edl",      "--out",   "--correct-drift"},
            sync_valued{"-s", "-T", "--fps"};
        // Starts at 1 because args[0] is the command. Branches that take a value move i on
        // themselves.
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            // False for the last word, so an option there passes by its own branch and ends at the
            // one for words with a dash, where the lack of a value is reported.
            const bool has_value = i + 1 < args.size();
            if (a == "--") {
                if (mode == batch_mode::levels)
                    return refuse("levels takes no options after --");
                // What goes to every run of the program the mode runs.
                const bool sync = mode == batch_mode::sync;
                const std::set<std::string>& flags = sync ? sync_flags : varnow_flags;
                const std::set<std::string>& valued = sync ? sync_valued : varnow_valued;
                std::vector<std::string>& options = sync ? plan.sync_options : plan.varnow_options;
                const std::string program = sync ? "vell-sync" : "varnow";
                // Goes on with the outer loop's counter and uses up all remaining words, so
                // vell-batch's own options and the manifest must stand before "--". In sync mode
                // "--out DIR -- --out" is therefore no repetition: the first names the batch
                // folder, the second is a flag for vell-sync.
                for (++i; i < args.size(); ++i) {
                    if (flags.count(args[i])) {
                        options.push_back(args[i]);
                    } else if (valued.count(args[i]) && i + 1 < args.size()) {
                        options.push_back(args[i]);
                        // The value is passed on as typed; only its presence is checked here.
                        options.push_back(args[++i]);
                    } else if (valued.count(args[i])) {
                        return refuse(program + "'s " + args[i] + " needs a value");
                    } else {
                        return refuse(program + "'s \"" + args[i] +
                                      "\" cannot be passed through (the manifest gives the files; see the list below)");
                    }
                }
                const auto given = [&](const char* flag) {
                    return std::find(options.begin(), options.end(), flag) != options.end();
                };
                // Tested after the last word, so the two flags may come in either order.
                if (sync && given("--correct-drift") && !given("--out"))
                    return refuse("vell-sync's --correct-drift goes with --out");
            } else if (a == "--out" && has_value) {
                o.out = args[++i];
            } else if (a == "-j" && has_value) {
                // i moves to the value within the call, so the message below shows the value and
                // not "-j".
                if (!whole_number(args[++i], 1, 256, plan.jobs))
                    return refuse("-j needs a number from 1 to 256, \"" + args[i] + "\" given");
            } else if (a == "--seconds" && has_value && mode == batch_mode::levels) {
                // Kept as text, not as a number, so the plan holds exactly what was typed. In
                // other modes this branch does not match, and the option ends up as unknown.
                plan.seconds = args[++i];
                if (!decimal(plan.seconds, 0, 1e9, false))
                    return refuse("--seconds needs a number of seconds above 0, \"" + plan.seconds + "\" given");
            } else if (a == "--percent" && has_value && mode == batch_mode::levels) {
                plan.percent = args[++i];
                if (!decimal(plan.percent, 0, 100, true))
                    return refuse("--percent needs a number from 0 to 100, \"" + plan.percent + "\" given");
            } else if (a == "--slurm") {
                plan.slurm.enabled = true;
            } else if (a == "--max-tasks" && has_value) {
                if (!whole_number(args[++i], 1, 1000000, plan.slurm.max_tasks))
                    return refuse("--max-tasks needs a number from 1 to 1000000, \"" + args[i] + "\" given");
            } else if (a == "--partition" && has_value) {
                plan.slurm.partition = args[++i];
            } else if (a == "--account" && has_value) {
                plan.slurm.account = args[++i];
            } else if (a == "--time" && has_value) {
                plan.slurm.time = args[++i];
            } else if (a == "--no-wait") {
                // Whether --slurm was given too is asked after the loop, since it may still
                // follow.
                o.wait = false;
            } else if (!a.empty() && a[0] == '-' && a != "-") {
                // Only words with a dash that matched nothing above get here. "--seconds" as the
                // last word of a levels command needs a value; "--seconds 5" in an align command
                // is an unknown option. A lone "-" is not caught and counts as the manifest's
                // name.
                static const std::set<std::string> valued{"--out",       "-j",          "--seconds", "--percent",
                                                          "--max-tasks", "--partition", "--account", "--time"};
                // Given here with a value, an option of another mode is unknown to this one.
                const bool of_this_mode = mode == batch_mode::levels || (a != "--seconds" && a != "--percent");
                return refuse(valued.count(a) && of_this_mode ? a + " needs a value" : "unknown option \"" + a + "\"");
            } else if (o.manifest_path.empty()) {
                o.manifest_path = a;
            } else {
                return refuse("one manifest only, \"" + a + "\" given too");
            }
        }
        // What is missing can be judged only once all words are read. An empty manifest or folder
        // name counts as not given.
        if (o.manifest_path.empty())
            return refuse("no MANIFEST given");
        if (o.out.empty())
            return refuse("no --out DIR given");
        if (mode == batch_mode::levels && (plan.seconds.empty() || plan.percent.empty()))
            return refuse("levels needs --seconds S and --percent P");
        if (!o.wait && !plan.slurm.enabled)
            return refuse("--no-wait goes with --slurm");
        return batch_start::run;
    }

    // gather DIR, resume DIR [-j N] [--no-wait].
    batch_start parse_resume_or_gather(const std::vector<std::string>& args, batch_options& o, std::ostream& err,
                                       int& status)
    {
        auto refuse = [&](const std::string& why) {
            status = refuse_arguments(why, err);
            return batch_start::answered;
        };
        // -j and --no-wait belong to resume alone; with gather they fall through to the unknown
        // options.
        const bool resume = o.command == batch_command::resume;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (resume && args[i] == "-j" && i + 1 < args.size()) {
                // Goes into options and not into options.plan, because the plan is loaded from the
                // folder later and this number then replaces the saved one.
                if (!whole_number(args[++i], 1, 256, o.jobs))
                    return refuse("-j needs a number from 1 to 256, \"" + args[i] + "\" given");
            } else if (resume && args[i] == "--no-wait") {
                o.wait = false;
            } else if (!args[i].empty() && args[i][0] == '-') {
                // For resume, "-j" comes this far only as the last word, hence the separate
                // message.
                return refuse(resume && args[i] == "-j" ? "-j needs a value" : "unknown option \"" + args[i] + "\"");
            } else if (o.folder.empty()) {
                o.folder = args[i];
            } else {
                return refuse("one DIR only, \"" + args[i] + "\" given too");
            }
        }
        if (o.folder.empty())
            return refuse(args[0] + " needs DIR");
        return batch_start::run;
    }

} // namespace

// Gives back 1 so that callers can use it directly as the exit status.
int refuse_arguments(const std::string& why, std::ostream& err)
{
    err << "vell-batch: " << why << "\n" << usage_text;
    return 1;
}

batch_start parse_batch_options(const std::vector<std::string>& args, unsigned hardware_threads, batch_options& options,
                                std::ostream& out, std::ostream& err, int& status)
{
    // Set first, so help and version end with 0 without setting it themselves; refusals overwrite
    // it.
    status = 0;
    if (args.empty()) {
        status = refuse_arguments("no command given", err);
        return batch_start::answered;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        out << usage_text;
        return batch_start::answered;
    }
    if (command == "--version") {
        out << "vell-batch " << VELL_VERSION << "\n";
        return batch_start::answered;
    }
    if (command == "align" || command == "levels" || command == "sync") {
        options.command = batch_command::start;
        options.mode = command == "align"  ? batch_mode::align
                       : command == "sync" ? batch_mode::sync
                                           : batch_mode::levels;
        // The number of processors may be reported as 0 when it is unknown, which becomes 1 here;
        // 12 stays 12 and 400 becomes 256, the limit of -j. It must be set before parse_start,
        // where a -j given by the user replaces it.
        options.plan.jobs = static_cast<int>(std::max(1u, std::min(256u, hardware_threads)));
        return parse_start(args, options, err, status);
    }
    if (command == "gather" || command == "resume") {
        options.command = command == "resume" ? batch_command::resume : batch_command::gather;
        return parse_resume_or_gather(args, options, err, status);
    }
    if (command == "run-task") {
        options.command = batch_command::run_task;
        // The count is tested first, and "||" stops there when it is wrong, so args[2] and args[3]
        // are read only if they exist. Submissions count from 1, tasks from 0.
        if (args.size() != 4 || !whole_number(args[2], 1, 1000000, options.submission) ||
            !whole_number(args[3], 0, 100000000, options.task)) {
            status = refuse_arguments("run-task needs DIR SUBMISSION TASK", err);
            return batch_start::answered;
        }
        options.folder = args[1];
        // The typed texts are kept beside the numbers for run_task's message about a task that the
        // submission does not have.
        options.submission_text = args[2];
        options.task_text = args[3];
        return batch_start::run;
    }
    status = refuse_arguments("unknown command \"" + command + "\"", err);
    return batch_start::answered;
}

} // namespace batch
