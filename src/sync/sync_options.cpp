/*
 * Reads the command line from left to right into SyncOptions, and answers --help, --version and
 * bad arguments itself. The first argument that gets an answer ends the parsing, so what follows
 * it is not looked at. Checks that involve two options wait until the whole line is read. Paths
 * are only stored here; whether they exist or would overwrite an input is for the caller to find
 * out.
 */
#include "sync_options.h"

#include <algorithm>

#include "number_argument.h"

namespace vellsync {

namespace {

// Printed by --help and after every refusal. The defaults and limits it names are plain text, so
// they must be changed along with the code that sets them.
const char* const usage_text =
    "Usage: vell-sync FILE_OR_FOLDER... [--report FILE|-] [--timeline FILE.mlt] [--kdenlive FILE.kdenlive]\n"
    "                 [--edl FILE.edl|-] [--xmeml FILE.xml] [--fcpxml FILE.fcpxml] [--otio FILE.otio]\n"
    "                 [--device NAME=PATTERN]...\n"
    "                 [--fps RATE] [--out DIR [--correct-drift]] [-s WORKING_RATE] [-T THREADS]\n"
    "       vell-sync --help | --version\n"
    "Places every clip of a shoot on one timeline: each folder is one device's card (or --device puts\n"
    "the files whose name matches the shell PATTERN on device NAME), and every clip is matched against\n"
    "the other devices' clips, the offsets solved as one consistent set. A clip that overlaps nothing\n"
    "is not placed. --report (default -, standard output): one JSON document; --timeline: an MLT\n"
    "project Shotcut opens, --kdenlive: a Kdenlive project, each with a video and an audio track per\n"
    "device; --edl: CMX 3600 edit decision lists (FILE, FILE.2.edl, ... as channels need); --xmeml:\n"
    "a Final Cut Pro 7 XML sequence (Premiere Pro, Resolve, OpenShot), --fcpxml: an FCPXML 1.9\n"
    "document with a multicam clip (Final Cut Pro, Resolve), --otio: an OpenTimelineIO timeline; --fps:\n"
    "their frame rate (default the first camera's, else 25); --out: the sound of the device with the\n"
    "most (the recorder) under each other device's clip, written to DIR/DEVICE/NAME.wav, with\n"
    "--correct-drift at the clip's own clock's pace; -s: the engine's working rate (default 1000);\n"
    "-T: threads.\n"
    "Exit status: 0 done (clips that overlap nothing or cannot be read are in the report, not placed);\n"
    "  1 bad arguments, no files, or a report, timeline or sound that cannot be written.\n";

}  // namespace

// Returns the exit status for bad arguments. main calls it too, for names that turn out to be no
// file or folder once parsing is done.
int refuse_arguments(const std::string& why, std::ostream& err) {
    err << "vell-sync: " << why << "\n" << usage_text;
    return 1;
}

// `status` is set only when the result is `answered`; with `run` it is left as it was. Options are
// filled in along the way, so after a refusal they may be half set. A repeated option replaces its
// earlier value, while --device rules and names add up.
SyncStart parse_sync_options(const std::vector<std::string>& args, unsigned hardware_threads, SyncOptions& options,
                             std::ostream& out, std::ostream& err, int& status) {
    // The hardware count is 0 where the system cannot tell, hence at least one thread; -T replaces
    // this.
    options.threads = static_cast<int>(std::max(1u, hardware_threads));
    editors::EditorsFiles& editors_files = options.editors_files;
    auto refuse = [&](const std::string& why) {
        status = refuse_arguments(why, err);
        return SyncStart::answered;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument whatever it looks like, which is how `--report -` gets its dash,
        // and moves `i` past it so that the loop does not read it again as an option or a name.
        auto value = [&](std::string& given) {
            if (i + 1 >= args.size()) return false;
            given = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            out << usage_text;
            status = 0;
            return SyncStart::answered;
        } else if (arg == "--version") {
            out << "vell-sync " << VELL_VERSION << "\n";
            status = 0;
            return SyncStart::answered;
        } else if (arg == "--report") {
            if (!value(options.report_path)) return refuse("--report needs a file name (or -)");
        } else if (arg == "--timeline") {
            if (!value(editors_files.timeline) || editors_files.timeline == "-")
                return refuse("--timeline needs a file name");
        } else if (arg == "--kdenlive") {
            if (!value(editors_files.kdenlive) || editors_files.kdenlive == "-")
                return refuse("--kdenlive needs a file name");
        } else if (arg == "--xmeml" || arg == "--fcpxml" || arg == "--otio") {
            std::string& path = arg == "--xmeml"    ? editors_files.xmeml
                                : arg == "--fcpxml" ? editors_files.fcpxml
                                                    : editors_files.otio;
            // A dash is refused because these documents go to files only; the report and the EDL
            // may go to standard output.
            if (!value(path) || path == "-") return refuse(arg + " needs a file name");
        } else if (arg == "--edl") {
            if (!value(editors_files.edl)) return refuse("--edl needs a file name (or -)");
        } else if (arg == "--out") {
            // An empty folder name is refused since an empty out_folder means that --out was not
            // given.
            if (!value(options.out_folder) || options.out_folder.empty()) return refuse("--out needs a folder");
        } else if (arg == "--correct-drift") {
            options.correct_drift = true;
        } else if (arg == "--device") {
            DeviceRule rule;
            if (!value(v) || !parse_device_rule(v, rule))
                return refuse("--device needs NAME=PATTERN, \"" + v + "\" given");
            // Order matters: a file takes the first rule it matches.
            options.rules.push_back(rule);
        } else if (arg == "--fps") {
            if (!value(v) || !editors::parse_frame_rate(v, options.fps))
                return refuse("--fps needs a frame rate (1 to 1000, 23.976, 29.97, 29.97DF, 59.94 or 59.94DF), \"" + v +
                              "\" given");
            // Tells the caller to keep this rate instead of taking the first camera's.
            options.fps_given = true;
        } else if (arg == "-s") {
            if (!value(v)) return refuse("-s needs a working rate");
            // The upper limit is sync_rate, the rate the sounds are read at; the message spells it
            // out as 8000, so the two must change together.
            if (!vell::real_argument(v, 1000, sync_rate, options.working_rate))
                return refuse("-s needs a working rate from 1000 to 8000, \"" + v + "\" given");
        } else if (arg == "-T") {
            long long n = 0;
            if (!value(v)) return refuse("-T needs a number of threads");
            if (!vell::whole_argument(v, 1, 1024, n))
                return refuse("-T needs a number of threads from 1 to 1024, \"" + v + "\" given");
            options.threads = static_cast<int>(n);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return refuse("unknown option " + arg);
        } else {
            // A lone dash also lands here, as a name.
            options.names.push_back(arg);
        }
    }
    if (options.names.empty()) return refuse("no files or folders given");
    // Checked after the loop, so that --correct-drift may come before --out.
    if (options.correct_drift && options.out_folder.empty()) return refuse("--correct-drift needs --out DIR");
    return SyncStart::run;
}

}  // namespace vellsync
