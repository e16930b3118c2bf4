#include "pair_matching.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/varnow.h"

namespace vellsync {

namespace {

// The shortest overlap placed on its own, and how far from the whole
// clip's place it may land.
constexpr double least_overlap_seconds = 3.0;
constexpr double agreeing_part_seconds = 0.1;

struct Destroy {
    void operator()(varnow_t* v) const { varnow_destroy(v); }
};

// Which of two clips serves as the other's base: the longer, the first of
// equals, so the pairs are the same whatever order the files came in.
bool is_base_of(const std::vector<ClipSound>& clips, std::size_t a, std::size_t b) {
    const std::size_t la = clips[a].samples.size(), lb = clips[b].samples.size();
    return la != lb ? la > lb : a < b;
}

}  // namespace

std::vector<PairMatch> match_pairs(const std::vector<ClipSound>& clips, const std::vector<int>& device_of,
                                   double working_rate, int threads) {
    std::vector<PairMatch> matches;
    for (std::size_t a = 0; a < clips.size(); ++a) {
        std::unique_ptr<varnow_t, Destroy> engine;
        for (std::size_t b = 0; b < clips.size(); ++b) {
            if (device_of[a] == device_of[b] || !is_base_of(clips, a, b)) continue;
            if (clips[a].samples.empty() || clips[b].samples.empty()) continue;
            if (!engine) {
                engine.reset(varnow_create(working_rate, threads));
                if (!engine || varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, clips[a].samples.data(),
                                                     clips[a].samples.size(), clips[a].rate) != VARNOW_OK)
                    break;
            }
            int64_t start = 0;
            uint64_t length = 0;
            varnow_match_quality q{};
            if (varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, clips[b].samples.data(),
                                       clips[b].samples.size(), clips[b].rate, &start, &length) != VARNOW_OK ||
                varnow_get_match_quality(engine.get(), &q) != VARNOW_OK)
                continue;
            if (q.verdict != VARNOW_MATCH_YES) continue;
            if (q.drift_known) start = q.first_sample;
            // A clip that starts before the other or runs on past its end is
            // placed again by the part that overlaps: the search at the
            // base's rate and the verdict read the part that is not there
            // as noise.
            const int64_t la = static_cast<int64_t>(clips[a].samples.size());
            const int64_t lb = static_cast<int64_t>(clips[b].samples.size());
            const int64_t from = std::max<int64_t>(0, -start), to = std::min<int64_t>(lb, la - start);
            if ((from > 0 || to < lb) && to - from >= static_cast<int64_t>(least_overlap_seconds * clips[b].rate)) {
                int64_t again = 0;
                varnow_match_quality part{};
                if (varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, clips[b].samples.data() + from,
                                           static_cast<uint64_t>(to - from), clips[b].rate, &again,
                                           &length) != VARNOW_OK ||
                    varnow_get_match_quality(engine.get(), &part) != VARNOW_OK || part.verdict != VARNOW_MATCH_YES)
                    continue;
                // The part must land where the whole clip put it.
                const int64_t moved = again - (start + from);
                if (std::llabs(moved) > static_cast<int64_t>(agreeing_part_seconds * clips[a].rate)) continue;
                start = again - from;
                q.z = part.z;
                q.drift_known = 0;
            }
            PairMatch m;
            m.a = a;
            m.b = b;
            m.offset = static_cast<double>(start) / clips[a].rate;
            m.significance = q.z;
            m.drift_known = q.drift_known != 0;
            m.drift_ppm = q.drift_known ? q.drift_ppm : 0.0;
            matches.push_back(m);
        }
    }
    return matches;
}

}  // namespace vellsync
