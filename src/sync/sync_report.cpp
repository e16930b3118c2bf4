#include "sync_report.h"

#include <boost/json.hpp>

#include <cmath>

namespace vellsync {

namespace {

// Microseconds are more than any editor's frame needs.
double rounded(double value, double unit = 1e-6) { return std::round(value / unit) * unit; }

}  // namespace

std::string sync_report(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                        const Solution& solution) {
    // read_index[k] is the clip that solver entry k stands for.
    std::vector<long> entry_of(clips.size(), -1);
    for (std::size_t k = 0; k < read_index.size(); ++k) entry_of[read_index[k]] = static_cast<long>(k);
    boost::json::array list;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const ReportedClip& c = clips[i];
        boost::json::object o;
        o["file"] = c.file.path;
        o["device"] = c.file.device;
        const SolvedClip* s = entry_of[i] >= 0 ? &solution.clips[static_cast<std::size_t>(entry_of[i])] : nullptr;
        const bool placed = s && s->placed;
        o["placed"] = placed;
        o["start_seconds"] = placed ? boost::json::value(rounded(s->start)) : boost::json::value(nullptr);
        o["length_seconds"] = rounded(c.seconds);
        o["drift_ppm"] =
            placed && s->drift_known ? boost::json::value(rounded(s->drift_ppm, 1e-3)) : boost::json::value(nullptr);
        boost::json::array with;
        if (s)
            for (std::size_t other : s->matched_with) with.emplace_back(clips[read_index[other]].file.path);
        o["matched_with"] = std::move(with);
        o["significance"] = s ? rounded(s->significance, 1e-3) : 0.0;
        if (!c.unreadable.empty()) o["reason"] = c.unreadable;
        list.emplace_back(std::move(o));
    }
    boost::json::array dropped;
    for (const PairMatch& m : solution.dropped) {
        boost::json::object o;
        o["file"] = clips[read_index[m.a]].file.path;
        o["other"] = clips[read_index[m.b]].file.path;
        o["offset_seconds"] = rounded(m.offset);
        o["significance"] = rounded(m.significance, 1e-3);
        dropped.emplace_back(std::move(o));
    }
    boost::json::object report;
    report["clips"] = std::move(list);
    report["dropped_matches"] = std::move(dropped);
    return boost::json::serialize(report) + "\n";
}

}  // namespace vellsync
