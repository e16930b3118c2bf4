// vell-plot: pictures (SVG on standard output) of what tamsic and varnow
// print, read from standard input.
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "charts.h"
#include "program_output.h"
#include "tamsic_run.h"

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

// The caller picks stream and status together: standard output and 0 for requested help, standard
// error and 2 for a mistake, so that an error text does not end up in a redirected picture.
int usage(std::ostream& out, int status) {
    out << usage_text;
    return status;
}

// A year: beyond it no axis could show a second.
constexpr double max_seconds = 365.0 * 24 * 3600;

// The seconds after `option`; false, with a line saying why, when they are
// not a finite number above 0 and at most max_seconds.
bool read_seconds(const std::string& option, const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The first test refuses text with no number at all, the second anything left after it, such
    // as "5x". strtod also accepts "inf" and "nan", which isfinite turns away.
    if (end != text.c_str() && *end == '\0' && std::isfinite(value) && value > 0 && value <= max_seconds) return true;
    std::cerr << "vell-plot: " << option << " needs a number of seconds above 0 and at most a year, \"" << text
              << "\" given\n";
    return false;
}

}  // namespace

// Picks the picture by the first argument, reads that mode's options, then parses the input and
// writes the chart. The status is 0 on success, 2 for wrong usage or input that cannot be read as
// expected, and 1 when a file, the tamsic run or the output fails.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage(std::cerr, 2);
    if (args[0] == "--help" || args[0] == "-h") return usage(std::cout, 0);
    if (args[0] == "--version") {
        std::cout << "vell-plot " << VELL_VERSION << "\n";
        return 0;
    }
    const std::string mode = args[0];
    if (mode == "levels") {
        plot::LevelsSettings settings;
        std::vector<std::string> files;
        std::string percent;
        for (std::size_t i = 1; i < args.size(); ++i) {
            // An option that takes a value matches here only if another argument follows; as the
            // last argument it falls through to the "needs a value" branch, which therefore has to
            // come before the one for unknown options.
            if (args[i] == "-s" && i + 1 < args.size()) {
                if (!read_seconds("-s", args[++i], settings.slice_seconds)) return 2;
                // The text is kept as typed as well as parsed, so that tamsic gets the very length
                // the user wrote and not a reformatted number.
                settings.slice_text = args[i];
            } else if (args[i] == "-p" && i + 1 < args.size()) {
                percent = args[++i];
            } else if (args[i] == "--tamsic-args" && i + 1 < args.size()) {
                // "S P" as tamsic was given them: the slice length is S.
                const std::string given = args[++i];
                // "0.5 10" gives "0.5"; without a space the whole text is taken. -s sets the same
                // two fields, so the later of the options wins.
                const std::string first = given.substr(0, given.find(' '));
                if (!read_seconds("--tamsic-args", first, settings.slice_seconds)) return 2;
                settings.slice_text = first;
            } else if (args[i] == "--db") {
                settings.decibels = true;
            } else if (args[i] == "-s" || args[i] == "-p" || args[i] == "--tamsic-args") {
                std::cerr << "vell-plot: " << args[i] << " needs a value\n";
                return usage(std::cerr, 2);
            } else if (!args[i].empty() && args[i][0] == '-') {
                std::cerr << "vell-plot: unknown option \"" << args[i] << "\"\n";
                return usage(std::cerr, 2);
            } else {
                files.push_back(args[i]);
                // Grows in step with files, so names[f] is the label for files[f]; the full path
                // stays in files for running tamsic.
                settings.names.push_back(args[i].substr(args[i].find_last_of('/') + 1));
            }
        }
        try {
            plot::TamsicOutput output;
            // A percentage decides where the data comes from: with one, standard input is not read
            // and the file names are analysed; without one they serve as labels.
            if (!percent.empty()) {
                // tamsic is run here on the files, with the slice length shown.
                std::string why;
                std::string text;
                if (files.empty()) {
                    std::cerr << "vell-plot: -p needs the WAV files to analyse\n";
                    return usage(std::cerr, 2);
                }
                // The fallback "5" has to match the default of slice_seconds, or the time axis
                // would not fit the slices tamsic made.
                if (!plot::run_tamsic(settings.slice_text.empty() ? "5" : settings.slice_text, percent, files,
                                      text, why)) {
                    std::cerr << "vell-plot: " << why << "\n";
                    return 1;
                }
                std::istringstream in(text);
                output = plot::read_tamsic_output(in);
            } else {
                output = plot::read_tamsic_output(std::cin);
            }
            // The chart is complete as a string before the first byte is written, so input refused
            // with BadInput leaves standard output empty.
            std::cout << plot::levels_chart(output, settings);
        } catch (const plot::BadInput& e) {
            std::cerr << "vell-plot: " << (percent.empty() ? "standard input" : "tamsic's output") << " holds "
                      << e.what() << "\n";
            return 2;
        }
    } else if (mode == "timeline") {
        plot::TimelineSettings settings;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "-l" && i + 1 < args.size()) {
                if (!read_seconds("-l", args[++i], settings.base_seconds)) return 2;
            } else if (args[i] == "-b" && i + 1 < args.size()) {
                // libsndfile wants the format field to be 0 when opening for reading, which the
                // empty braces see to.
                SF_INFO info{};
                SNDFILE* f = sf_open(args[++i].c_str(), SFM_READ, &info);
                if (!f) {
                    std::cerr << "vell-plot: cannot open " << args[i] << ": " << sf_strerror(nullptr) << "\n";
                    return 1;
                }
                // The cast makes this a floating division: 66150 frames at 44100 Hz are 1.5 s, not
                // 1. If neither -b nor -l is given, base_seconds stays negative and timeline_chart
                // takes the latest track end.
                settings.base_seconds = static_cast<double>(info.frames) / info.samplerate;
                settings.base_name = args[i].substr(args[i].find_last_of('/') + 1);
                sf_close(f);
            } else if (args[i] == "-l" || args[i] == "-b") {
                std::cerr << "vell-plot: " << args[i] << " needs a value\n";
                return usage(std::cerr, 2);
            } else {
                std::cerr << "vell-plot: unknown option \"" << args[i] << "\"\n";
                return usage(std::cerr, 2);
            }
        }
        try {
            std::cout << plot::timeline_chart(plot::read_varnow_messages(std::cin), settings);
        } catch (const plot::BadInput& e) {
            std::cerr << "vell-plot: standard input holds " << e.what() << "\n";
            return 2;
        }
    } else {
        std::cerr << "vell-plot: unknown picture \"" << mode << "\"\n";
        return usage(std::cerr, 2);
    }
    // Output is buffered, so a full disk or closed pipe may show up only at the flush; the stream
    // is tested after it, so that a cut-off picture does not end with status 0.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "vell-plot: cannot write standard output\n";
        return 1;
    }
    return 0;
}
