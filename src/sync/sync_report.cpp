/*
 * Builds one JSON document by appending to a string, from the clips in their given order and the
 * solver's results. The solver numbers its entries separately from the clips, so read_index leads
 * from an entry to its clip, and an inverse table built first leads back. Three arrays follow in
 * fixed order: clips, dropped matches, clocks. Nothing here opens a file or changes its arguments.
 */
#include "sync_report.h"

#include <cmath>

#include "json_string.h"

namespace vellsync {

namespace {

// Drift to a thousandth of a ppm: the engine's 2e-10 for none is none.
double ppm(double value) {
    // For example 12.34567 is scaled to 12345.67, rounded to 12346 and returned as 12.346.
    const double r = std::round(value * 1000) / 1000;
    // A tiny negative value rounds to -0.0, which compares equal to 0, so the plain 0.0 returned
    // here keeps a minus sign out of the report.
    return r == 0 ? 0.0 : r;
}

// The entries are solver indices, so each goes through read_index before its path is taken; an
// empty list gives [].
std::string file_list(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                      const std::vector<std::size_t>& entries) {
    std::string j = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        j += std::string(i ? "," : "") + vell::json_string(clips[read_index[entries[i]]].file.path);
    return j + "]";
}

}  // namespace

std::string sync_report(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                        const Solution& solution, const std::vector<DeviceClock>& clocks,
                        const std::vector<std::string>* outputs) {
    // read_index[k] is the clip that solver entry k stands for.
    std::vector<long> entry_of(clips.size(), -1);
    // A clip absent from read_index keeps -1. With three clips and read_index {0, 2}, entry_of
    // becomes {0, -1, 1}.
    for (std::size_t k = 0; k < read_index.size(); ++k) entry_of[read_index[k]] = static_cast<long>(k);
    std::string j = "{\"clips\":[";
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const ReportedClip& c = clips[i];
        const SolvedClip* s = entry_of[i] >= 0 ? &solution.clips[static_cast<std::size_t>(entry_of[i])] : nullptr;
        // True only when s is not null, so the later reads of start, clock and group need to test
        // nothing but placed.
        const bool placed = s && s->placed;
        j += std::string(i ? "," : "") + "\n{\"file\":" + vell::json_string(c.file.path) +
             ",\"device\":" + vell::json_string(c.file.device) + ",\"placed\":" + (placed ? "true" : "false") +
             ",\"start_seconds\":" + (placed ? vell::json_seconds(s->start) : "null") +
             ",\"length_seconds\":" + vell::json_seconds(c.seconds) +
             ",\"drift_ppm\":" + (placed && s->drift_known ? vell::json_number(ppm(s->drift_ppm)) : "null") +
             ",\"matched_with\":" + (s ? file_list(clips, read_index, s->matched_with) : "[]") +
             ",\"significance\":" + vell::json_number(s ? s->significance : 0.0);
        // Indexed by clip, not by solver entry, so it must hold a string for every clip; an empty
        // one is written as null.
        if (outputs)
            j += ",\"output\":" + ((*outputs)[i].empty() ? std::string("null") : vell::json_string((*outputs)[i]));
        // What placed it, after what the report always held.
        j += ",\"placed_by\":" + (placed ? vell::json_string(s->placed_by) : std::string("null"));
        if (placed && !s->clock.empty()) j += ",\"clock\":" + vell::json_string(s->clock);
        if (placed) j += ",\"group\":" + std::to_string(s->shoot_group);
        // A reading failure takes precedence over the solver's reason, and a clip that was read
        // and placed gets no reason key.
        if (!c.unreadable.empty())
            j += ",\"reason\":" + vell::json_string(c.unreadable);
        else if (s && !s->placed)
            j += ",\"reason\":" + vell::json_string(s->reason);
        j += "}";
    }
    j += "],\n\"dropped_matches\":[";
    for (std::size_t i = 0; i < solution.dropped.size(); ++i) {
        // Both ends of a match are solver entries too.
        const PairMatch& m = solution.dropped[i];
        j += std::string(i ? "," : "") + "\n{\"file\":" + vell::json_string(clips[read_index[m.a]].file.path) +
             ",\"other\":" + vell::json_string(clips[read_index[m.b]].file.path) +
             ",\"offset_seconds\":" + vell::json_seconds(m.offset) +
             ",\"significance\":" + vell::json_number(m.significance) + "}";
    }
    j += "],\n\"clocks\":[";
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        const DeviceClock& c = clocks[i];
        // A negative difference is written as null, and a reason appears only for a clock that was
        // not used.
        j += std::string(i ? "," : "") + "\n{\"device\":" + vell::json_string(c.name) +
             ",\"clock\":" + vell::json_string(c.kind) + ",\"used\":" + (c.trusted ? "true" : "false") +
             ",\"difference_seconds\":" + (c.difference >= 0 ? vell::json_seconds(c.difference) : "null") +
             (c.trusted ? std::string() : ",\"reason\":" + vell::json_string(c.why)) + "}";
    }
    return j + "]}\n";
}

}  // namespace vellsync
