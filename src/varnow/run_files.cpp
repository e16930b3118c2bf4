/*
 * Writes the files that come after the tracks, editors' files first and the report last, and folds
 * their failures into the run's exit status.
 */
#include "run_files.h"

#include <iostream>
#include <string>

#include "editors_files.h"

namespace varnow {

int write_run_files(const Options& options, editors::Timeline& timeline, const RunReport& run_report, int status,
                    std::ostream& err) {
    if (status == 0 && options.editors_wanted()) {
        editors::describe_for_editors(timeline, options.fps, options.fps_given);
        editors::StreamEditorsLog log(err);
        if (!editors::write_editors_files(options.editors_files,
                                          editors::placements_of(timeline, options.base_filename), std::cout, log))
            status = 1;
    }
    std::string why;
    // Not tied to the status: a failed run is reported too, and its status is returned unchanged
    // unless this write fails.
    if (!options.report_path.empty() && !run_report.write(options.report_path, std::cout, why)) {
        err << "ERROR: Cannot write the report: " << why << "\n";
        status = 1;
    }
    return status;
}

}  // namespace varnow
