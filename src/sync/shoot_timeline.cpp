/*
 * Turns solved placements into what the editors' files are written from: tracks counted in frames,
 * and a timeline in seconds for the edit decision lists. The caller first moves the separate
 * groups behind the shoot, then hands that one shifted solution to both builders, so they work
 * from the same starts. In both, solution entry k belongs to clips[read_index[k]], since clips
 * also holds files that could not be read.
 */
#include "shoot_timeline.h"

#include <algorithm>
#include <map>

#include "media_facts.h"
#include "xml_escape.h"

namespace vellsync {

editors::TimelineLayout lay_out_shoot(const std::vector<ReportedClip>& clips,
                                      const std::vector<std::size_t>& read_index, const Solution& solution,
                                      const editors::FrameRate& rate, std::vector<std::string>& left_out) {
    left_out.clear();
    editors::TimelineLayout layout;
    std::vector<std::string> devices;  // in order of first appearance
    std::map<std::string, std::pair<editors::LayoutTrack, editors::LayoutTrack>> tracks;
    for (std::size_t k = 0; k < read_index.size(); ++k) {
        const SolvedClip& s = solution.clips[k];
        if (!s.placed) continue;
        const ReportedClip& c = clips[read_index[k]];
        if (!vell::xml_can_carry(c.file.path) || !vell::xml_can_carry(c.file.device)) {
            // Skipped before anything is added, so files, lengths and facts stay parallel, and a
            // device with no other clip gets no track.
            left_out.push_back(c.file.path);
            continue;
        }
        const long long length = std::max(1LL, rate.frames_at(c.seconds));
        layout.files.push_back(c.file.path);
        layout.lengths.push_back(length);
        editors::MediaFacts facts = c.facts;
        facts.video = c.video;
        if (c.channels > 0) facts.channels = c.channels;
        layout.facts.push_back(facts);
        // The map sorts devices by name, so their order of appearance is kept apart in `devices`.
        if (!tracks.count(c.file.device)) {
            devices.push_back(c.file.device);
            tracks[c.file.device] = {{c.file.device, true, false, {}}, {c.file.device, false, false, {}}};
        }
        // One entry serves picture and sound alike: k, its last value, is the same on both tracks
        // and differs between clips.
        const editors::LayoutEntry e{
            layout.files.size() - 1, {rate.frames_at(s.start), 0, length}, static_cast<int>(k)};
        auto& both = tracks[c.file.device];
        if (c.video) both.first.entries.push_back(e);
        both.second.entries.push_back(e);
    }
    for (auto& [device, both] : tracks)
        for (editors::LayoutTrack* t : {&both.first, &both.second}) {
            std::stable_sort(
                t->entries.begin(), t->entries.end(),
                [](const editors::LayoutEntry& a, const editors::LayoutEntry& b) { return a.span.at < b.span.at; });
            // Rounding to frames may make a clip begin a frame before the
            // one before it ends: it then starts that much into itself.
            long long cursor = 0;
            // With frames 0 to 100 taken, a clip at 99 of length 50 becomes at 100, in 1, length
            // 49, and so stays in sync. One wholly inside what is taken stays listed with length
            // 0.
            for (editors::LayoutEntry& e : t->entries) {
                const long long overlap = std::max(0LL, cursor - e.span.at);
                e.span.in += overlap;
                e.span.at += overlap;
                e.span.length = std::max(0LL, e.span.length - overlap);
                cursor = std::max(cursor, e.span.at + e.span.length);
                layout.end = std::max(layout.end, cursor);
            }
        }
    for (const std::string& d : devices)
        if (!tracks[d].first.entries.empty()) layout.video.push_back(tracks[d].first);
    for (const std::string& d : devices) layout.audio.push_back(tracks[d].second);
    return layout;
}

// Starts count from each group's own zero. If group 1 ends at 600 s, a group 2 clip at 5 s lasting
// 20 s moves to 615 and ends at 635; group 3 is then shifted by 645.
Solution groups_after_the_shoot(const std::vector<SolverClip>& clips, const Solution& solution) {
    Solution laid_out = solution;
    int groups = 0;
    for (const SolvedClip& c : solution.clips) groups = std::max(groups, c.shoot_group);
    double end = 0;  // of what is laid out so far
    for (int g = 1; g <= groups; ++g) {
        // Fixed before the group's clips move, so they keep their distances while `end` grows.
        const double from = g == 1 ? 0 : end + gap_seconds;
        for (std::size_t k = 0; k < clips.size(); ++k) {
            SolvedClip& c = laid_out.clips[k];
            if (c.shoot_group != g) continue;
            c.start += from;
            end = std::max(end, c.start + clips[k].seconds);
        }
    }
    return laid_out;
}

editors::Timeline shoot_edl_timeline(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                                     const Solution& solution, const editors::TimelineProfile& profile) {
    editors::Timeline timeline;
    timeline.profile = profile;
    std::vector<std::size_t> placed;
    for (std::size_t k = 0; k < read_index.size(); ++k)
        if (solution.clips[k].placed) placed.push_back(k);
    // The first in this order becomes the base, and equal starts keep the report's order. No clip
    // is dropped for its name here, unlike in the layout.
    std::stable_sort(placed.begin(), placed.end(),
                     [&](std::size_t a, std::size_t b) { return solution.clips[a].start < solution.clips[b].start; });
    for (std::size_t n = 0; n < placed.size(); ++n) {
        const ReportedClip& c = clips[read_index[placed[n]]];
        editors::TimelineClip t;
        t.file = c.file.path;
        t.start = solution.clips[placed[n]].start;
        t.length = c.seconds;
        t.video = c.video;
        t.channels = c.channels;
        t.timecode_seconds = c.facts.timecode_seconds;
        t.facts = c.facts;
        if (n == 0)
            timeline.base = t;
        else
            timeline.clips.push_back(t);
    }
    return timeline;
}

}  // namespace vellsync
