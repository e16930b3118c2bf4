#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "editors_files.h"
#include "frame_rate.h"
#include "shoot_files.h"

namespace vellsync {

// The rate the clips' sound is held and matched at: eighths of a millisecond.
constexpr double sync_rate = 8000;

// What a vell-sync run is asked to do.
struct SyncOptions {
    std::vector<std::string> names;  // files and folders, in the order given
    std::vector<DeviceRule> rules;
    std::string report_path = "-";
    editors::EditorsFiles editors_files;
    bool fps_given = false;
    editors::FrameRate fps;
    std::string out_folder;
    bool correct_drift = false;
    double working_rate = 1000;
    int threads = 1;
};

// What the arguments ask for: a run, or an answer already given (--help,
// --version, a refusal).
enum class SyncStart { run, answered };

// Reads the arguments (without the program's name). --help and --version
// are answered on `out` (status 0); a refusal is said on `err`, its reason
// then the usage text (status 1). `threads` starts at `hardware_threads`.
SyncStart parse_sync_options(const std::vector<std::string>& args, unsigned hardware_threads, SyncOptions& options,
                             std::ostream& out, std::ostream& err, int& status);

// Says `why` as vell-sync refuses its arguments, then the usage text: 1.
int refuse_arguments(const std::string& why, std::ostream& err);

}  // namespace vellsync
