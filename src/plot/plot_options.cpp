/*
 * Turns the command line into a PlotOptions, or answers the run on the spot with help, the version
 * or a refusal. The first argument picks the picture, and each picture has its own loop over the
 * remaining arguments, so an option of one is unknown to the other. Whenever the result is
 * PlotStart::answered, status has been set and the caller has only to return it; on
 * PlotStart::run, status is left untouched. Options may be partly filled when a refusal comes, so
 * they count only after PlotStart::run.
 */
#include "plot_options.h"

#include <cmath>

#include "number_argument.h"

namespace plot {

namespace {

const char* const usage_text =
    "Usage: vell-plot levels [-s SLICE_SECONDS | --tamsic-args \"S P\"] [--db] [FILE...] < tamsic-output > levels.svg\n"
    "       vell-plot levels FILE.wav... -s SLICE_SECONDS -p TOP_PERCENT [--db] > levels.svg\n"
    "       vell-plot timeline [-b BASE_FILE | -l BASE_SECONDS] < varnow-messages > timeline.svg\n"
    "       vell-plot --help | --version\n"
    "levels: each file's slice levels over time (tamsic's slices, SLICE_SECONDS long, default 5, or\n"
    "  the S that tamsic was given; FILE names label the files in order), the loudest slices (the Vells\n"
    "  line) in red; --db for dBFS. With -p, vell-plot runs tamsic on the files itself.\n"
    "timeline: the base as a grey bar and each track of varnow -m where it was placed, coloured by its\n"
    "  -M verdict (green yes, orange ambiguous, red no); parts before or past the base are crossed out.\n";

// A year: beyond it no axis could show a second.
constexpr double max_seconds = 365.0 * 24 * 3600;

// The seconds after `option`; false, with a line saying why, when they are
// not a number above 0 and at most max_seconds.
bool read_seconds(const std::string& option, const std::string& text, double& value, std::ostream& err) {
    // The range passed to real_argument starts at 0, so zero itself is turned away by the second
    // test.
    if (vell::real_argument(text, 0, max_seconds, value) && value > 0) return true;
    err << "vell-plot: " << option << " needs a number of seconds above 0 and at most a year, \"" << text
        << "\" given\n";
    return false;
}

}  // namespace

int usage(std::ostream& out, int status) {
    out << usage_text;
    return status;
}

PlotStart parse_plot_options(const std::vector<std::string>& args, PlotOptions& options, std::ostream& out,
                             std::ostream& err, int& status) {
    // Setting status and returning the enum in one expression lets every early exit be a single
    // return, with no way to answer and forget the status.
    auto answer = [&](int given) {
        status = given;
        return PlotStart::answered;
    };
    // The reason goes out before the usage text, both on err, so a redirected picture file never
    // receives them.
    auto refuse = [&](const std::string& why) {
        err << "vell-plot: " << why << "\n";
        return answer(usage(err, 2));
    };
    if (args.empty()) return answer(usage(err, 2));
    // Help and version are recognised only as the first argument: "levels --help" reaches the loop
    // below and is refused as an unknown option.
    if (args[0] == "--help" || args[0] == "-h") return answer(usage(out, 0));
    if (args[0] == "--version") {
        out << "vell-plot " << VELL_VERSION << "\n";
        return answer(0);
    }
    const std::string& mode = args[0];
    if (mode == "levels") {
        options.picture = PlotOptions::Picture::levels;
        LevelsSettings& settings = options.levels;
        for (std::size_t i = 1; i < args.size(); ++i) {
            // An option matches here only when something follows it; a trailing "-s" falls through
            // to the "needs a value" branch. Whatever follows is taken as the value, even if it
            // looks like an option, so "-s --db" fails as a bad number.
            if (args[i] == "-s" && i + 1 < args.size()) {
                // read_seconds has already printed its own line, so this exit adds no usage text.
                if (!read_seconds("-s", args[++i], settings.slice_seconds, err)) return answer(2);
                // After the increment args[i] is the value. It is kept as typed, so that tamsic
                // gets the same characters rather than a number printed back.
                settings.slice_text = args[i];
            } else if (args[i] == "-p" && i + 1 < args.size()) {
                options.percent = args[++i];
            } else if (args[i] == "--tamsic-args" && i + 1 < args.size()) {
                // "S P" as tamsic was given them: the slice length is S.
                const std::string given = args[++i];
                // "2.5 10" yields "2.5". Without a space find returns npos and substr keeps the
                // whole text. The second value is dropped and percent stays unset, so this option
                // alone never starts tamsic.
                const std::string first = given.substr(0, given.find(' '));
                if (!read_seconds("--tamsic-args", first, settings.slice_seconds, err)) return answer(2);
                settings.slice_text = first;
            } else if (args[i] == "--db") {
                settings.decibels = true;
            } else if (args[i] == "-s" || args[i] == "-p" || args[i] == "--tamsic-args") {
                return refuse(args[i] + " needs a value");
            } else if (!args[i].empty() && args[i][0] == '-') {
                // The emptiness test must come before looking at the first character. A lone "-"
                // is refused here too, while an empty argument goes on to the file names.
                return refuse("unknown option \"" + args[i] + "\"");
            } else {
                // Both lists grow together, so names[k] labels files[k]; "takes/a.wav" is labelled
                // "a.wav". Without -p the files are never opened by this program and serve as
                // labels only.
                options.files.push_back(args[i]);
                settings.names.push_back(args[i].substr(args[i].find_last_of('/') + 1));
            }
        }
        // This can be checked only after the loop, since files may follow -p.
        if (!options.percent.empty() && options.files.empty()) return refuse("-p needs the WAV files to analyse");
        return PlotStart::run;
    }
    if (mode == "timeline") {
        options.picture = PlotOptions::Picture::timeline;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "-l" && i + 1 < args.size()) {
                BaseGiven base;
                if (!read_seconds("-l", args[++i], base.seconds, err)) return answer(2);
                options.bases.push_back(base);
            } else if (args[i] == "-b" && i + 1 < args.size()) {
                BaseGiven base;
                base.from_file = true;
                base.file = args[++i];
                options.bases.push_back(base);
            } else if (args[i] == "-l" || args[i] == "-b") {
                return refuse(args[i] + " needs a value");
            } else {
                // A bare word lands here as well: a base file has to come through -b.
                return refuse("unknown option \"" + args[i] + "\"");
            }
        }
        return PlotStart::run;
    }
    return refuse("unknown picture \"" + mode + "\"");
}

}  // namespace plot
