#pragma once

#include "editors_files.h"
#include "frame_rate.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnow {

// Process-wide settings filled by parse_options and read by the modes.
struct Options {
    std::string base_filename;
    bool base_set = false;
    std::vector<std::string> in_tracks;
    std::vector<std::string> out_tracks;
    int32_t num_files = 0;
    bool default_output = false;
    bool send_messages = false;
    double sample_rate = 1000.0;
    int32_t src_converter = 2;
    int32_t num_threads = 1;
    int32_t num_tries = 5;
    double threshold = 1.0;
    double size_test_track = 300.0;
    bool test = false;
    bool can_open_mode = false;
    bool quiet = false;
    bool verbose = false;
    bool version = false;
    bool return_only = false;
    bool match_info = false;     // -M: a track-match line per track; outputs only for matches
    bool help = false;           // -h, --help: the usage text on standard output
    bool all_matches = false;    // --all-matches: every other place a track lies, besides the best
    bool correct_drift = false;  // --correct-drift: outputs follow a track's drifting clock
    std::string report_path;     // --report: every placement as JSON ("-": standard output)
    // --timeline (an MLT XML project), --kdenlive, --edl (CMX 3600 lists),
    // --xmeml, --fcpxml and --otio: the placements as editors open them.
    editors::EditorsFiles editors_files;
    editors::FrameRate fps;  // --fps: frames per second of the timeline and the EDL
    bool fps_given = false;  // else the first camera's rate (25 without one)

    // An output per track (-o or -d).
    bool outputs_wanted() const { return default_output || !out_tracks.empty(); }
    // A file for editors: the timeline, the Kdenlive project or the EDLs.
    bool editors_wanted() const { return editors_files.any(); }
};

// Walks args (without the program name). Rejection texts go to err; the
// caller prints the usage text after a failure. hardware_threads is what the
// system reports (0 for unknown).
bool parse_options(const std::vector<std::string>& args, unsigned hardware_threads, Options& options,
                   std::ostream& err);

// Checks that span several options, after a successful parse_options: a
// base, some output and some input are required (their texts go to err; the
// caller prints the usage text after a failure). Also settles -q with -v:
// quiet wins. Not needed for -r and -V, which end the run first.
bool validate_options(Options& options, std::ostream& err);

// libsamplerate converter type for a -rq quality (0..4, higher is better).
int32_t converter_for_quality(int32_t quality);

void usage(std::ostream& err);
void print_version(std::ostream& out);

}  // namespace varnow
