#include "part_joining.h"

#include "item_runner.h"

#include "editors_files.h"
#include "report_timeline.h"

#include <iostream>
#include <sstream>
#include <unistd.h>

namespace batch {

namespace {

// A report split at its "tracks":[ into `head` and `tracks` (each track on
// a line of its own, after a comma but the first), without the closing ]}.
// False when the text is not a report.
bool tracks_text(const std::string& report, std::string& head, std::string& tracks)
{
    // A name in the base's object cannot hold this: its quotes are escaped.
    const std::string marker = "},\"tracks\":[";
    const std::size_t at = report.find(marker);
    const std::string tail = "]}\n";
    if (at == std::string::npos || report.size() < at + marker.size() + tail.size() ||
        report.compare(report.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    head = report.substr(0, at + marker.size());
    tracks = report.substr(at + marker.size(), report.size() - tail.size() - at - marker.size());
    return true;
}

// The timeline a run over all the item's tracks writes, from its report.
bool write_timeline(const batch_plan& plan, const std::string& report, const std::string& path, std::string& why)
{
    editors::Timeline timeline;
    if (!editors::timeline_from_report(report, timeline, why))
        return false;
    editors::FrameRate fps;
    bool fps_given = false;
    for (std::size_t i = 0; i + 1 < plan.varnow_options.size(); ++i)
        if (plan.varnow_options[i] == "--fps" && editors::parse_frame_rate(plan.varnow_options[i + 1], fps))
            fps_given = true;
    editors::describe_for_editors(timeline, fps, fps_given);
    editors::EditorsFiles wanted;
    wanted.timeline = path;
    std::ostringstream err;
    editors::StreamEditorsLog log(err);
    if (!editors::write_editors_files(wanted, editors::placements_of(timeline, ""), std::cout, log)) {
        why = err.str();
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        return false;
    }
    return true;
}

} // namespace

void join_parts(const batch_plan& plan, int item)
{
    const std::vector<int> units = units_of_item(plan, item);
    if (units.size() < 2)
        return;
    // Joined once: the parts of an item done are never run again.
    if (read_item_status(plan, item).state == item_state::done)
        return;
    const std::string folder = item_folder(plan, item);
    std::string why;
    std::string head, joined;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const item_status s = read_unit_status(plan, units[k]);
        if (s.state == item_state::not_run) {
            ::unlink((folder + "/status").c_str());
            return;
        }
        if (s.state == item_state::failed) {
            write_file_whole(folder + "/status",
                             "failed " + std::to_string(s.exit_status) + "\n" + s.reason + "\n", why);
            return;
        }
        std::string part_head, tracks;
        if (!tracks_text(read_file_whole(unit_folder(plan, units[k]) + "/report.json"), part_head, tracks)) {
            write_file_whole(folder + "/status", "failed 0\nits part " + std::to_string(k + 1) +
                                                     " wrote a report that cannot be joined\n", why);
            return;
        }
        if (k == 0)
            head = part_head;
        joined += (k ? "," : "") + tracks;
    }
    const std::string report = head + joined + "]}\n";
    std::string failed;
    if (!write_file_whole(folder + "/report.json", report, failed) ||
        !write_timeline(plan, report, folder + "/timeline.mlt", failed)) {
        write_file_whole(folder + "/status", "failed 0\n" + failed + "\n", why);
        return;
    }
    write_file_whole(folder + "/status", "done\n", why);
}

} // namespace batch
