#include "part_joining.h"

#include "item_runner.h"

#include "editors_files.h"
#include "report_timeline.h"

#include <boost/json.hpp>

#include <iostream>
#include <sstream>
#include <unistd.h>

namespace batch {

namespace json = boost::json;

namespace {

// One part's report: the text before its tracks, each track's line as
// varnow wrote it, and its base as a value. The text is kept so that the
// joined report is byte for byte what one run over all tracks writes.
struct PartReport {
    std::string head;
    std::vector<std::string> tracks;
    json::value base;
};

// Reads a report as JSON, then finds each of its values in its lines: the
// base before `"tracks":[`, then one track per line. False with `why` when
// the text is not such a report.
bool read_part(const std::string& text, PartReport& part, std::string& why)
{
    boost::system::error_code error;
    const json::value parsed = json::parse(text, error);
    const json::object* report = error ? nullptr : parsed.if_object();
    const json::value* base = report ? report->if_contains("base") : nullptr;
    const json::value* tracks_value = report ? report->if_contains("tracks") : nullptr;
    const json::array* tracks = tracks_value ? tracks_value->if_array() : nullptr;
    if (!report || report->size() != 2 || !base || !base->is_object() || !tracks) {
        why = error ? "is not JSON" : "is not a report";
        return false;
    }
    // A name in the base's object cannot hold this: its quotes are escaped.
    const std::string marker = "},\"tracks\":[";
    const std::string tail = "]}\n";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos || text.size() < at + marker.size() + tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        why = "is not laid out as a report";
        return false;
    }
    part.head = text.substr(0, at + marker.size());
    part.base = *base;
    part.tracks.clear();
    std::istringstream lines(text.substr(at + marker.size(), text.size() - tail.size() - at - marker.size()));
    std::string line;
    std::getline(lines, line); // the rest of the head's line
    while (std::getline(lines, line)) {
        if (part.tracks.size() + 1 < tracks->size() && !line.empty() && line.back() == ',')
            line.pop_back();
        const std::size_t k = part.tracks.size();
        if (k >= tracks->size() || json::parse(line, error) != (*tracks)[k] || error) {
            why = "has a track that is not on a line of its own";
            return false;
        }
        part.tracks.push_back(line);
    }
    if (part.tracks.size() != tracks->size() || part.tracks.empty()) {
        why = tracks->empty() ? "has no tracks" : "has a track that is not on a line of its own";
        return false;
    }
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
    PartReport first;
    std::string joined;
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
        PartReport part;
        std::string wrong;
        if (!read_part(read_file_whole(unit_folder(plan, units[k]) + "/report.json"), part, wrong))
            wrong = "wrote a report that cannot be joined: it " + wrong;
        else if (k > 0 && part.base != first.base)
            wrong = "wrote a report of another base than part 1's";
        if (!wrong.empty()) {
            write_file_whole(folder + "/status", "failed 0\nits part " + std::to_string(k + 1) + " " + wrong + "\n",
                             why);
            return;
        }
        for (const std::string& track : part.tracks)
            joined += (joined.empty() ? "\n" : ",\n") + track;
        if (k == 0)
            first = std::move(part);
    }
    const std::string report = first.head + joined + "]}\n";
    std::string failed;
    if (!write_file_whole(folder + "/report.json", report, failed) ||
        !write_timeline(plan, report, folder + "/timeline.mlt", failed)) {
        write_file_whole(folder + "/status", "failed 0\n" + failed + "\n", why);
        return;
    }
    write_file_whole(folder + "/status", "done\n", why);
}

} // namespace batch
