#include "pair_matching.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

#include "engine/varnow.h"

namespace vellsync {

namespace {

// The shortest overlap placed on its own, and how far from the whole
// clip's place it may land.
constexpr double least_overlap_seconds = 3.0;
constexpr double agreeing_part_seconds = 0.1;
// The most two devices' clocks drift apart.
constexpr double most_drift_ppm = 500.0;
// The opening or end of a long clip placed on its own where the whole is
// not: this share of it, and at least this long.
constexpr double end_piece_share = 0.4;
constexpr double end_piece_seconds = 20.0;

struct Destroy {
    void operator()(varnow_t* v) const { varnow_destroy(v); }
};
using Engine = std::unique_ptr<varnow_t, Destroy>;

// Which of two clips serves as the other's base: the longer, the first of
// equals, so the pairs are the same whatever order the files came in.
bool is_base_of(const std::vector<ClipSound>& clips, std::size_t a, std::size_t b) {
    const std::size_t la = clips[a].samples.size(), lb = clips[b].samples.size();
    return la != lb ? la > lb : a < b;
}

// About what an engine holds for a base of `samples` at `rate`: its copy at
// that rate, the working-rate copy with its correlations, its spectra.
double engine_bytes(std::size_t samples, double rate, double working_rate) {
    const double working = static_cast<double>(samples) * working_rate / rate;
    return 8.0 * static_cast<double>(samples) + 96.0 * working + 64.0 * 1024 * 1024;
}

// b placed in a's engine, its part [from, from + count) giving the place;
// nothing when the engine is not certain.
std::optional<PairMatch> place_part(varnow_t* engine, const std::vector<ClipSound>& clips, std::size_t a, std::size_t b,
                                    int64_t from, int64_t count) {
    int64_t start = 0;
    uint64_t length = 0;
    varnow_match_quality q{};
    if (varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, clips[b].samples.data() + from,
                               static_cast<uint64_t>(count), clips[b].rate, &start, &length) != VARNOW_OK ||
        varnow_get_match_quality(engine, &q) != VARNOW_OK || q.verdict != VARNOW_MATCH_YES)
        return std::nullopt;
    // Two clocks of one shoot drift apart by a few hundred ppm at most; a
    // match that needs more is music heard again at another tempo.
    if (q.drift_known && std::fabs(q.drift_ppm) > most_drift_ppm) return std::nullopt;
    PairMatch m;
    m.a = a;
    m.b = b;
    const double rate_a = clips[a].rate, rate_b = clips[b].rate;
    if (q.drift_known) {
        // The part's first sample, placed at the pace the drift gives.
        m.at_b = static_cast<double>(from) / rate_b;
        m.offset = static_cast<double>(q.first_sample) / rate_a - m.at_b;
    } else {
        // At one pace the best place fits the part's middle: where a drift
        // the engine did not measure has moved it least.
        const double half = static_cast<double>(count) / 2 / rate_b;
        m.at_b = static_cast<double>(from) / rate_b + half;
        m.offset = static_cast<double>(start) / rate_a - static_cast<double>(from) / rate_b;
    }
    // How far the place stood out, by how well the sound fits there.
    m.significance = q.z * std::fabs(q.ncc);
    m.fit = std::fabs(q.ncc);
    // A delay measured over T seconds at a normalised score r varies as
    // 1 / (T r^2 / (1 - r^2)).
    const double r = std::clamp(m.fit, 0.01, 0.99);
    m.weight = static_cast<double>(count) / rate_b * r * r / (1 - r * r);
    m.drift_known = q.drift_known != 0;
    m.drift_ppm = q.drift_known ? q.drift_ppm : 0.0;
    return m;
}

// b placed in a's engine; nothing when the engine is not certain.
std::optional<PairMatch> place(varnow_t* engine, const std::vector<ClipSound>& clips, std::size_t a, std::size_t b) {
    const int64_t la = static_cast<int64_t>(clips[a].samples.size());
    const int64_t lb = static_cast<int64_t>(clips[b].samples.size());
    std::optional<PairMatch> m = place_part(engine, clips, a, b, 0, lb);
    if (!m) {
        // A clip that runs on past the other's end (or starts before it) by
        // more than half its length has too little of itself there for the
        // whole to be placed: its opening, or its end, lies inside.
        // Long enough to be found in camera sound, short enough to lie
        // inside where the whole could not be placed.
        const int64_t piece = std::max(static_cast<int64_t>(end_piece_seconds * clips[b].rate),
                                       static_cast<int64_t>(end_piece_share * static_cast<double>(lb)));
        if (lb < 2 * piece) return std::nullopt;
        for (const int64_t from : {int64_t{0}, lb - piece}) {
            m = place_part(engine, clips, a, b, from, piece);
            if (!m) continue;
            const int64_t at = static_cast<int64_t>(std::llround(m->offset * clips[a].rate)) + from;
            if (at >= 0 && at + piece <= la) break;  // the piece lies inside
            m.reset();
        }
        if (!m) return std::nullopt;
    }
    // A clip that starts before the other or runs on past its end is placed
    // again by the part that overlaps: the search at the base's rate and the
    // verdict read the part that is not there as noise.
    const int64_t start = static_cast<int64_t>(std::llround(m->offset * clips[a].rate));
    const int64_t from = std::max<int64_t>(0, -start), to = std::min<int64_t>(lb, la - start);
    if ((from > 0 || to < lb) && to - from >= static_cast<int64_t>(least_overlap_seconds * clips[b].rate)) {
        const std::optional<PairMatch> part = place_part(engine, clips, a, b, from, to - from);
        // The part must land where the whole clip put it.
        if (!part || std::fabs(part->offset - m->offset) > agreeing_part_seconds) return std::nullopt;
        m = part;
    }
    return m;
}

}  // namespace

std::vector<PairMatch> match_pairs(const std::vector<ClipSound>& clips, const std::vector<SolverClip>& solver_clips,
                                   std::vector<PairMatch> known, double working_rate, int threads,
                                   double engine_memory) {
    std::vector<std::size_t> order(clips.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return is_base_of(clips, a, b); });
    std::vector<PairMatch> matches = std::move(known);
    for (std::size_t a : order) {
        if (clips[a].samples.empty()) continue;
        // What the longer clips' matches already tell: two clips tied
        // together that do not overlap there need no match.
        const Solution known = solve_offsets(solver_clips, matches, false);
        std::vector<std::size_t> tracks;
        for (std::size_t b = 0; b < clips.size(); ++b) {
            if (solver_clips[a].device == solver_clips[b].device || !is_base_of(clips, a, b) ||
                clips[b].samples.empty())
                continue;
            const SolvedClip &x = known.clips[a], &y = known.clips[b];
            if (x.group == y.group) {
                const double overlap =
                    std::min(x.group_start + solver_clips[a].seconds, y.group_start + solver_clips[b].seconds) -
                    std::max(x.group_start, y.group_start);
                if (overlap < least_overlap_seconds) continue;
            }
            tracks.push_back(b);
        }
        if (tracks.empty()) continue;
        const int most = static_cast<int>(
            std::max(1.0, engine_memory / engine_bytes(clips[a].samples.size(), clips[a].rate, working_rate)));
        const int workers = std::max(1, std::min({threads, most, static_cast<int>(tracks.size())}));
        // One thread a worker's engine when several share the processors.
        const int engine_threads = workers > 1 ? 1 : threads;
        std::vector<std::optional<PairMatch>> found(tracks.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            Engine engine(varnow_create(working_rate, engine_threads));
            if (!engine || varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, clips[a].samples.data(),
                                                 clips[a].samples.size(), clips[a].rate) != VARNOW_OK)
                return;
            for (std::size_t k; (k = next++) < tracks.size();) found[k] = place(engine.get(), clips, a, tracks[k]);
        };
        std::vector<std::thread> helpers;
        for (int w = 1; w < workers; ++w) {
            try {
                helpers.emplace_back(work);
            } catch (const std::exception&) {
                break;  // the others do the work
            }
        }
        work();
        for (std::thread& t : helpers) t.join();
        for (const std::optional<PairMatch>& m : found)
            if (m) matches.push_back(*m);
    }
    return matches;
}

}  // namespace vellsync
