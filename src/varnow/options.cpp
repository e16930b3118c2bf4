/*
 * Turns the command line into Options in two stages, and holds the help and version texts.
 * parse_options seeds the thread count and runs a Parser, which walks the arguments once from left
 * to right behind a single index and stores each setting as it meets it, so some options depend on
 * what came before them. The first rejection writes its text to the error stream and ends the walk
 * with false, leaving the settings made so far in place. validate_options then makes the checks
 * that need the whole line read.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace varnow {

namespace {

// Leading base-10 integer, as atoi reads it; text without one reads as 0.
int32_t leading_integer(const std::string& text) {
    // strtol stops at the first character that is not a digit, so "12abc" reads as 12. On overflow
    // it returns the limit of long, which may be wider than 32 bits; the clamps below keep the
    // cast from wrapping, so "3000000000" becomes 2147483647 and not a negative number.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// As lenient as leading_integer: trailing text is ignored and text without a number reads as 0.
// strtod also accepts "nan" and "inf", which the range checks of the callers have to allow for.
double leading_real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Walks one argument list once. It keeps references to the arguments, the Options and the stream,
// so all three must outlive it; parse_options uses it as a temporary within a single call.
class Parser {
public:
    Parser(const std::vector<std::string>& args, Options& options, std::ostream& err)
        : args_(args), o_(options), err_(err) {}

    // True when the walk reached the end or met an option that ends it early; false as soon as
    // option() refuses something.
    bool run() {
        while (i_ < args_.size()) {
            const std::string& arg = args_[i_++];
            // Ends the walk at once, so nothing after it is looked at, not even an unknown option.
            // An error earlier on the line has already failed the parse by then.
            if (arg == "-r" || arg == "--varnow-return-only") {
                o_.return_only = true;
                return true;
            }
            if (arg == "-h" || arg == "--help") {
                o_.help = true;
                return true;
            }
            if (!option(arg)) return false;
        }
        return true;
    }

private:
    // The value after `option`; a line naming it when there is none.
    bool next(const std::string& option, std::string& value) {
        // Only the end of the list counts as a missing value. An argument that looks like an
        // option is taken as the value: "-b -q" sets the base name to "-q" and leaves quiet off.
        if (i_ >= args_.size()) {
            err_ << "varnow: " << option << " needs a value\n";
            return false;
        }
        value = args_[i_++];
        return true;
    }

    // Returns false in every case, so that a caller can print the text and fail in one return
    // statement.
    bool reject(const char* message) {
        err_ << message;
        return false;
    }

    // Takes exactly num_files names, whatever they look like, and appends them to the list.
    // Nothing is taken when too few are left, so a list is either complete or untouched.
    bool read_list(const std::string& option, std::vector<std::string>& list) {
        // The first list fixes the count at 1 when -n was not given. From then on -n is refused,
        // which keeps the input and output lists the same length.
        if (o_.num_files == 0) o_.num_files = 1;
        // i_ never passes args_.size(), so this unsigned subtraction cannot wrap.
        const std::size_t left = args_.size() - i_;
        // num_files is at least 1 here, as -n refuses anything lower, so the cast keeps its value.
        // With "-n 3 -i a b" left is 2 and the option is refused.
        if (left < static_cast<std::size_t>(o_.num_files)) {
            err_ << "varnow: " << option << " needs " << o_.num_files << " file name" << (o_.num_files == 1 ? "" : "s")
                 << ", " << left << " given\n";
            return false;
        }
        for (int32_t k = 0; k < o_.num_files; ++k) list.push_back(args_[i_++]);
        return true;
    }

    // Handles one option and takes its values through next or read_list, which move the shared
    // index. Names are compared whole: "-nt" is an option of its own and not -n with -t, and
    // "--fps=25" is unknown because the value must be a separate argument. Returns false once a
    // text has been written.
    bool option(const std::string& arg) {
        std::string value;
        if (arg == "-q" || arg == "--quiet") {
            o_.quiet = true;
        } else if (arg == "-T" || arg == "--num-threads") {
            if (!next(arg, value)) return false;
            o_.num_threads = leading_integer(value);
            // Catches text without a number as well, since that reads as 0. The message quotes the
            // value as it was typed, not the number read from it.
            if (o_.num_threads <= 0) {
                err_ << "varnow: " << arg << " needs a number of threads above 0, \"" << value << "\" given\n";
                return false;
            }
        } else if (arg == "-t" || arg == "--test") {
            o_.test = true;
        } else if (arg == "-v" || arg == "--verbose") {
            o_.verbose = true;
        } else if (arg == "-V" || arg == "--version") {
            // Unlike -r and -h this does not end the walk, so a bad option after it still fails
            // the parse.
            o_.version = true;
        } else if (arg == "-n" || arg == "--number-tracks") {
            // A count other than 0 comes from an earlier -n or from a list already read. "-i a.wav
            // -n 2" therefore fails: the list was read with a count of 1, and a new count would no
            // longer fit it.
            if (o_.num_files != 0)
                return reject(
                    "ERROR: Number of tracks already defined.\n"
                    "Note: If set, it must be set before any input our output tracks.\n");
            if (!next(arg, value)) return false;
            o_.num_files = leading_integer(value);
            if (o_.num_files <= 0) return reject("ERROR: Invalid number of tracks!\n");
        } else if (arg == "-b" || arg == "--base") {
            // A second base is refused, not allowed to replace the first. The flag is tested
            // instead of the name because an empty name also counts as set.
            if (o_.base_set) {
                err_ << "varnow: " << arg << ": the base is already set\n";
                return false;
            }
            if (!next(arg, value)) return false;
            o_.base_filename = value;
            o_.base_set = true;
        } else if (arg == "-i" || arg == "--input") {
            // A list that was read holds at least one name, so a non-empty list means the option
            // was given before.
            if (!o_.in_tracks.empty()) return reject("ERROR: Input tracks already set.\n");
            return read_list(arg, o_.in_tracks);
        } else if (arg == "-o" || arg == "--output") {
            // -o and -d exclude each other in whichever order they come; the branch for -d makes
            // the mirrored check. output_name relies on this when it picks the kind of name by
            // default_output alone.
            if (o_.default_output) return reject("ERROR: Cannot set both default output and output track names.\n");
            if (!o_.out_tracks.empty()) return reject("ERROR: Output tracks already set.\n");
            return read_list(arg, o_.out_tracks);
        } else if (arg == "-d" || arg == "--default-output") {
            if (!o_.out_tracks.empty())
                return reject("ERROR: Cannot set both default output and output track names.\n");
            o_.default_output = true;
        } else if (arg == "-m" || arg == "--send-messages" || arg == "--send_messages") {
            o_.send_messages = true;
        } else if (arg == "-s" || arg == "--sample-rate") {
            if (!next(arg, value)) return false;
            o_.sample_rate = leading_real(value);
            // Written as a negated range so that NaN, for which every comparison is false, is
            // refused too. Both ends are allowed.
            if (!(o_.sample_rate >= 1000 && o_.sample_rate <= 48000))
                return reject(
                    "ERROR: Invalid sample rate. Number between 1000 and 48000 required (1000 is "
                    "enough for most cases).\n");
        } else if (arg == "-nt" || arg == "--num-tries") {
            if (!next(arg, value)) return false;
            o_.num_tries = leading_integer(value);
            if (o_.num_tries <= 0) return reject("ERROR: Invalid number of tries!\n");
        } else if (arg == "-rq" || arg == "--resampling-quality") {
            if (!next(arg, value)) return false;
            int32_t quality = leading_integer(value);
            // This check keeps the table index in converter_for_quality within its five entries.
            if (quality < 0 || quality > 4) return reject("ERROR: Invalid quality. Range is from 0 to 4.!\n");
            o_.src_converter = converter_for_quality(quality);
        } else if (arg == "-tt" || arg == "--test-threshold") {
            if (!next(arg, value)) return false;
            o_.threshold = leading_real(value);
            // The bound itself is refused, and so is NaN, because the comparison is negated.
            if (!(o_.threshold > 0.000001)) return reject("ERROR: Invalid or too small threshold.\n");
        } else if (arg == "-ts" || arg == "--test-track-size") {
            if (!next(arg, value)) return false;
            o_.size_test_track = leading_real(value);
            if (!(o_.size_test_track > 0)) return reject("ERROR: Invalid test track size.\n");
        } else if (arg == "-M" || arg == "--match-info") {
            o_.match_info = true;
        } else if (arg == "-c" || arg == "--can-open-base") {
            o_.can_open_mode = true;
        } else if (arg == "--all-matches") {
            o_.all_matches = true;
        } else if (arg == "--correct-drift") {
            o_.correct_drift = true;
        } else if (arg == "--timeline" || arg == "--edl" || arg == "--kdenlive" || arg == "--xmeml" ||
                   arg == "--fcpxml" || arg == "--otio") {
            if (!next(arg, value)) return false;
            // These files need a real name, so "-" is refused here, while --report below accepts
            // it for standard output.
            if (value.empty() || value == "-") {
                err_ << "varnow: " << arg << " needs a file name\n";
                return false;
            }
            // The chain of conditions picks one member as an lvalue and the value is assigned to
            // it. The last arm stands for --timeline, so a name added to the condition above needs
            // an arm of its own or it would overwrite the timeline's path. Giving the same option
            // again replaces its earlier name.
            editors::EditorsFiles& files = o_.editors_files;
            (arg == "--edl"        ? files.edl
             : arg == "--kdenlive" ? files.kdenlive
             : arg == "--xmeml"    ? files.xmeml
             : arg == "--fcpxml"   ? files.fcpxml
             : arg == "--otio"     ? files.otio
                                   : files.timeline) = value;
        } else if (arg == "--fps") {
            if (!next(arg, value)) return false;
            if (!editors::parse_frame_rate(value, o_.fps)) {
                err_ << "varnow: --fps needs a frame rate: a whole number of frames per second from 1 to 1000, or "
                        "23.976, 29.97, 29.97DF, 59.94 or 59.94DF (drop-frame timecode); \""
                     << value << "\" given\n";
                return false;
            }
            // Set only after the rate was parsed. It tells a rate that was asked for from the
            // default one, which a camera's rate may replace.
            o_.fps_given = true;
        } else if (arg == "--report") {
            if (!next(arg, value)) return false;
            if (value.empty()) {
                err_ << "varnow: --report needs a file name, or - for standard output\n";
                return false;
            }
            o_.report_path = value;
        } else {
            err_ << "varnow: unknown option \"" << arg << "\"\n";
            return false;
        }
        return true;
    }

    const std::vector<std::string>& args_;
    Options& o_;
    std::ostream& err_;
    // Index of the next unread argument. It grows by one per argument read, and only after a check
    // that one is left.
    std::size_t i_ = 0;
};

}  // namespace

bool validate_options(Options& o, std::ostream& err) {
    // Test mode and -c count as output and as input, so either needs only a base. -M is not an
    // output by itself: "-b base -i track -M" is refused until something like -m or -d is added.
    const bool output_wanted = o.test || o.send_messages || o.outputs_wanted() || o.can_open_mode ||
                               !o.report_path.empty() || o.editors_wanted();
    const bool input_given = o.test || !o.in_tracks.empty() || o.can_open_mode;
    // Settled before the checks, so it holds even when one of them fails.
    if (o.quiet && o.verbose) o.verbose = false;
    if (!o.base_set) {
        err << "ERROR: A base file is required.\n";
        return false;
    }
    if (!output_wanted) {
        err << "ERROR: No output. One of [-o, -d, -t, -m, -c] is required.\n";
        return false;
    }
    if (!input_given) {
        err << "ERROR: No input. One of [-t, -i, -c] is required.\n";
        return false;
    }
    return true;
}

// The quality must be within 0 to 4, as the table is indexed without a check. Quality 3 gives
// converter 1, and quality 2 gives converter 2, which is also the default in Options.
int32_t converter_for_quality(int32_t quality) {
    static const int32_t converters[] = {3, 4, 2, 1, 0};
    return converters[quality];
}

bool parse_options(const std::vector<std::string>& args, unsigned hardware_threads, Options& options,
                   std::ostream& err) {
    // Set before the walk so that -T can override it. An unknown count of 0 becomes 1, which keeps
    // num_threads positive.
    options.num_threads = hardware_threads > 0 ? static_cast<int32_t>(hardware_threads) : 1;
    return Parser(args, options, err).run();
}

// This text is kept apart from the branches in Parser::option, so an option added or changed there
// has to be changed here by hand.
void usage(std::ostream& err) {
    err << "USAGE: varnow [params]\n"
           "Options:\n"
           "\t-n integer\n"
           "\t--number-tracks integer\n"
           "\t\tNumber of tracks to match to the base (default 1).\n"
           "If set, it must be set before the list of (input or output) tracks.\n"
           "\n"
           "\t-q\t--quiet\n"
           "\t\tsuppress messages\n"
           "\n"
           "\t-v\t--verbose\n"
           "\t\tverbose mode\n"
           "\n"
           "\t-b track_filename\n"
           "\t--base track_filename\n"
           "\t\tset the base track\t-i\t--input [filename_1 .. filename_n]\n"
           "\t\tset the n input tracks\n"
           "\n"
           "\t-o\t--output [filename_1 .. filename_n]\n"
           "\t\tset the n output tracks\n"
           "\n"
           "\t-d\t--default-output [filename_1 .. filename_n]\n"
           "\t\tset the n output tracks\n"
           "\n"
           "\t-m\t--send_messages [filename_1 .. filename_n]\n"
           "\t\tSend messages/events to standard output\n"
           "\n"
           "\t-rq\t--resampling-quality [0-4]\n"
           "\t\tResampling quality (higher takes longer and is more precise. Default is 2.)\n"
           "\n"
           "\t-s\t--sample-rate real\n"
           "\t\tSample rate for audio processing (default and minimum is 1000, more means more memory and cpu "
           "cycles and potentially more precise calculation).\n"
           "\n"
           "\t-t\t--test\n"
           "\t\ttest mode (requires only base). Tests critical noise boundary according to number of tries and "
           "threshold.\n"
           "\n"
           "\t-nt\t--num-tries integer\n"
           "\t\tNumber of tries for test mode (default 5). More means more precise boundary and processing "
           "time.\n"
           "\n"
           "\t-tt\t--test-threshold real\n"
           "\t\tThreshold for determining a correct match in test mode (Default 1 second)\n"
           "\n"
           "\t-ts\t--test-track-size real\n"
           "\t\tSize in seconds of generated track for test mode (Default 120s, needs to be less than the audio "
           "signal's length.)\n"
           "\n"
           "\t-c\t--can-open-base\n"
           "\t\tTest to see if the base can be opened (and return a non-zero value if not)\n"
           "\n"
           "\t-V\t--version\n"
           "\t\tPrint varnow version and return success\n"
           "\n"
           "\t-h\t--help\n"
           "\t\tPrint this text on standard output and return success\n"
           "\n"
           "\t-r\t--varnow-return-only\n"
           "\t\tDo nothing and return success (check and see if the executable works)\n"
           "\n"
           "\t-T\t--num-threads integer\n"
           "\t\tNumber of threads for fourier transform (default is number of cores) \n"
           "\n"
           "\t-M\t--match-info\n"
           "\t\tAfter each track's position, send a track-match message: how well it matches (yes, ambiguous or "
           "no), its polarity and its clock drift. Outputs are then written only for tracks that match.\n"
           "\n"
           "\t--all-matches\n"
           "\t\tAlso report every other place where a track lies in the base (a track's length apart, matching "
           "strongly): in the report, and with -M as a track-match message each. Outputs are written for the best "
           "place only.\n"
           "\n"
           "\t--correct-drift\n"
           "\t\tWhere a track's clock drift is known (tracks of 60 s or more; 30 s for camera sound), write its output "
           "at the track's pace, so that it stays aligned with the track over its whole length.\n"
           "\n"
           "\t--timeline FILE.mlt\n"
           "\t\tWrite an MLT XML project that Shotcut opens: the base on an audio track, each matching track's "
           "picture and sound on tracks of their own at its place, the recorder's sound beside it (with "
           "--correct-drift, its corrected output).\n"
           "\n"
           "\t--kdenlive FILE.kdenlive\n"
           "\t\tWrite the same tracks as a Kdenlive project.\n"
           "\n"
           "\t--xmeml FILE.xml\n"
           "\t\tWrite the same tracks as a Final Cut Pro 7 XML sequence, which Premiere Pro, DaVinci Resolve and "
           "OpenShot import.\n"
           "\n"
           "\t--fcpxml FILE.fcpxml\n"
           "\t\tWrite the same tracks as an FCPXML 1.9 document (Final Cut Pro, DaVinci Resolve), with a multicam "
           "clip of them.\n"
           "\n"
           "\t--otio FILE.otio\n"
           "\t\tWrite the same tracks as an OpenTimelineIO timeline (DaVinci Resolve, Kdenlive).\n"
           "\n"
           "\t--edl FILE\n"
           "\t\tWrite the same placements as CMX 3600 edit decision lists (FILE, then FILE.2 and on where "
           "events would overlap).\n"
           "\n"
           "\t--fps RATE\n"
           "\t\tFrames per second of the timeline and the EDL: 1 to 1000, 23.976, 29.97, 29.97DF, 59.94 or "
           "59.94DF (default: the first camera's, else 25).\n"
           "\n"
           "\t--report FILE\n"
           "\t\tWrite every track's placement, match and output as one JSON document to FILE (- for standard "
           "output).\n"
           "\n";
}

void print_version(std::ostream& out) {
    out << "Varnow Version : varnow-1.1\n"
           "Compiled with threading support for FFTW.\n";
}

}  // namespace varnow
