#include "pair_matching.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>

#include "engine/varnow.h"
#include "run_parts.h"

namespace vellsync {

namespace {

// How far from the whole clip's place an overlap placed on its own may
// land.
constexpr double agreeing_part_seconds = 0.1;
// The most two devices' clocks drift apart.
constexpr double most_drift_ppm = 500.0;
// The opening or end of a long clip placed on its own where the whole is
// not: this share of it, and at least this long.
constexpr double end_piece_share = 0.4;
constexpr double end_piece_seconds = 20.0;
// A clip the waves tied to nothing is looked for once more by pieces as
// short as an overlap may be: 10 s of its opening or end, then 5 s, each
// in the stretch of the other clip it may hang over. Such a piece must
// stand out clearly: short pieces of camera sound found other passages of
// the same music at significances of 0.4 to 5.9, where the pieces of the
// bench's phone and cameras that lie there stood 7.8 to 17.
constexpr double short_piece_seconds[] = {10.0, 5.0};
constexpr double least_significance = 1.0;
constexpr double short_piece_significance = 7.0;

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

// What an engine holds for a base of `samples` at `rate`: its copy at that
// rate, and what the engine says the rest takes (a long base is correlated
// in blocks).
double engine_bytes(std::size_t samples, double rate, double working_rate) {
    return 4.0 * static_cast<double>(samples) +
           static_cast<double>(varnow_base_reader_bytes(working_rate, samples, rate));
}

// b placed in a's engine, its part [from, from + count) giving the place;
// nothing when the engine is not certain. `best`, when given, is where the
// part fitted best, certain or not (a's samples).
std::optional<PairMatch> place_part(varnow_t* engine, const ClipSound& sound_a, const ClipSound& sound_b, std::size_t a,
                                    std::size_t b, int64_t from, int64_t count, int64_t* best = nullptr) {
    int64_t start = 0;
    uint64_t length = 0;
    varnow_match_quality q{};
    if (varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, sound_b.samples.data() + from, static_cast<uint64_t>(count),
                               sound_b.rate, &start, &length) != VARNOW_OK)
        return std::nullopt;
    if (best) *best = start;
    if (varnow_get_match_quality(engine, &q) != VARNOW_OK || q.verdict != VARNOW_MATCH_YES) return std::nullopt;
    // Two clocks of one shoot drift apart by a few hundred ppm at most; a
    // match that needs more is music heard again at another tempo.
    if (q.drift_known && std::fabs(q.drift_ppm) > most_drift_ppm) return std::nullopt;
    PairMatch m;
    m.a = a;
    m.b = b;
    const double rate_a = sound_a.rate, rate_b = sound_b.rate;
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
    // A place that hardly stands out is no match, whatever the verdict: a
    // clip of another piece was called yes in a camera's clip at 0.07,
    // where the bench's true matches stand 3.9 and more.
    if (m.significance < least_significance) return std::nullopt;
    // A delay measured over T seconds at a normalised score r varies as
    // 1 / (T r^2 / (1 - r^2)).
    const double r = std::clamp(std::fabs(q.ncc), 0.01, 0.99);
    m.weight = static_cast<double>(count) / rate_b * r * r / (1 - r * r);
    m.drift_known = q.drift_known != 0;
    m.drift_ppm = q.drift_known ? q.drift_ppm : 0.0;
    return m;
}

// b placed in a's engine; nothing when the engine is not certain.
std::optional<PairMatch> place(varnow_t* engine, const std::vector<ClipSound>& clips, std::size_t a, std::size_t b) {
    const int64_t la = static_cast<int64_t>(clips[a].samples.size());
    const int64_t lb = static_cast<int64_t>(clips[b].samples.size());
    int64_t best = 0;
    std::optional<PairMatch> m = place_part(engine, clips[a], clips[b], a, b, 0, lb, &best);
    if (!m) {
        // A clip that runs on past the other's end (or starts before it) by
        // more than half its length has too little of itself there for the
        // whole to be placed: its opening, or its end, lies inside. Where
        // the whole fitted best tells which, if any: a clip that is not
        // there fits best anywhere, most often inside.
        // Long enough to be found in camera sound, short enough to lie
        // inside where the whole could not be placed.
        const int64_t piece = std::max(static_cast<int64_t>(end_piece_seconds * clips[b].rate),
                                       static_cast<int64_t>(end_piece_share * static_cast<double>(lb)));
        if (lb < 2 * piece || (best >= 0 && best + lb <= la)) return std::nullopt;
        const int64_t from = best < 0 ? lb - piece : 0;
        m = place_part(engine, clips[a], clips[b], a, b, from, piece);
        if (!m) return std::nullopt;
        const int64_t at = static_cast<int64_t>(std::llround(m->offset * clips[a].rate)) + from;
        if (at < 0 || at + piece > la) return std::nullopt;  // the piece must lie inside
    }
    // A clip that starts before the other or runs on past its end is placed
    // again by the part that overlaps: the search at the base's rate and the
    // verdict read the part that is not there as noise.
    const int64_t start = static_cast<int64_t>(std::llround(m->offset * clips[a].rate));
    const int64_t from = std::max<int64_t>(0, -start), to = std::min<int64_t>(lb, la - start);
    if ((from > 0 || to < lb) && to - from >= static_cast<int64_t>(least_overlap_seconds * clips[b].rate)) {
        const std::optional<PairMatch> part = place_part(engine, clips[a], clips[b], a, b, from, to - from);
        // The part must land where the whole clip put it.
        if (!part || std::fabs(part->offset - m->offset) > agreeing_part_seconds) return std::nullopt;
        m = part;
    }
    return m;
}

// b placed by a short piece of it in the stretch of a it may hang over:
// its opening in a's last stretch as long as b (b runs on past a's end),
// or its end in a's first (b starts before a). The piece must overlap a by
// the shortest piece's length at least, and the part of b that overlaps a,
// placed again, must land there too when the engine is certain of it.
std::optional<PairMatch> place_at_an_edge(const std::vector<ClipSound>& clips, std::size_t a, std::size_t b,
                                          double working_rate) {
    const ClipSound &whole = clips[a], &sound_b = clips[b];
    const int64_t la = static_cast<int64_t>(whole.samples.size());
    const int64_t lb = static_cast<int64_t>(sound_b.samples.size());
    const int64_t least = static_cast<int64_t>(short_piece_seconds[std::size(short_piece_seconds) - 1] * sound_b.rate);
    for (bool opening : {true, false}) {
        // The stretch of a the piece may lie in, as an engine's base.
        // In whole minutes, so that the engines' transforms come in few sizes.
        const int64_t minute = static_cast<int64_t>(60 * whole.rate);
        const int64_t count = std::min(la, (lb + minute - 1) / minute * minute);
        const int64_t first = opening ? la - count : 0;
        ClipSound stretch;
        stretch.rate = whole.rate;
        stretch.samples.assign(whole.samples.begin() + first, whole.samples.begin() + first + count);
        Engine engine(varnow_create(working_rate, 1));
        if (!engine || varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, stretch.samples.data(),
                                             stretch.samples.size(), stretch.rate) != VARNOW_OK)
            continue;
        const int64_t ls = static_cast<int64_t>(stretch.samples.size());
        for (double seconds : short_piece_seconds) {
            const int64_t piece = static_cast<int64_t>(seconds * sound_b.rate);
            if (lb <= piece || ls <= piece) continue;
            const int64_t from = opening ? 0 : lb - piece;
            std::optional<PairMatch> m = place_part(engine.get(), stretch, sound_b, a, b, from, piece);
            if (!m || m->significance < short_piece_significance) continue;
            const int64_t start = static_cast<int64_t>(std::llround(m->offset * stretch.rate));
            if (std::min(start + from + piece, ls) - std::max<int64_t>(start + from, 0) < least) continue;
            const int64_t part_from = std::max<int64_t>(0, -start), part_to = std::min<int64_t>(lb, ls - start);
            if (part_to - part_from >= static_cast<int64_t>(least_overlap_seconds * sound_b.rate)) {
                const std::optional<PairMatch> part =
                    place_part(engine.get(), stretch, sound_b, a, b, part_from, part_to - part_from);
                if (part && std::fabs(part->offset - m->offset) > agreeing_part_seconds) continue;
                if (part) m = part;
            }
            m->offset += static_cast<double>(first) / whole.rate;
            return m;
        }
    }
    return std::nullopt;
}

// How long two clips that the matches so far tie together overlap there
// (0 when they are not tied).
double tied_overlap(const std::vector<SolverClip>& clips, const Solution& known, std::size_t a, std::size_t b) {
    const SolvedClip &x = known.clips[a], &y = known.clips[b];
    if (x.group != y.group) return 0;
    return std::min(x.group_start + clips[a].seconds, y.group_start + clips[b].seconds) -
           std::max(x.group_start, y.group_start);
}

// What each device's clips, tied to a clip by the matches so far, already
// hear of it: what they hear, no other clip of that device can (one
// device's clips never overlap). Worked out once for all of a wave's pairs.
class Coverage {
public:
    Coverage(const std::vector<SolverClip>& clips, const Solution& known) : devices_(0) {
        for (const SolverClip& c : clips) devices_ = std::max(devices_, static_cast<std::size_t>(c.device) + 1);
        seconds_.assign(clips.size() * devices_, 0.0);
        for (std::size_t b = 0; b < clips.size(); ++b)
            for (std::size_t c = 0; c < clips.size(); ++c)
                if (c != b)
                    seconds_[b * devices_ + static_cast<std::size_t>(clips[c].device)] +=
                        std::max(0.0, tied_overlap(clips, known, c, b));
    }
    // Of clip b, by the clips of `device`.
    double of(std::size_t b, int device) const { return seconds_[b * devices_ + static_cast<std::size_t>(device)]; }

private:
    std::size_t devices_;
    std::vector<double> seconds_;
};

// Whether b, placed in a, could tell anything the matches so far do not.
bool worth_matching(const std::vector<ClipSound>& clips, const std::vector<SolverClip>& solver_clips,
                    const Solution& known, const Coverage& coverage, std::size_t a, std::size_t b) {
    if (solver_clips[a].device == solver_clips[b].device || !is_base_of(clips, a, b) || clips[b].samples.empty())
        return false;
    const double overlap = tied_overlap(solver_clips, known, a, b);
    // Tied together, and not overlapping there.
    if (known.clips[a].group == known.clips[b].group && overlap < least_overlap_seconds) return false;
    // Heard already by a's device elsewhere, all but too little to place.
    const double elsewhere = coverage.of(b, solver_clips[a].device) - std::max(0.0, overlap);
    return solver_clips[b].seconds - elsewhere >= least_overlap_seconds;
}

// Bases that go together: the longest first, no two of one device, so that
// what one of a device's clips finds spares the others' work.
std::vector<std::vector<std::size_t>> waves_of(const std::vector<ClipSound>& clips,
                                               const std::vector<SolverClip>& solver_clips) {
    std::vector<std::size_t> order;
    for (std::size_t a = 0; a < clips.size(); ++a)
        if (!clips[a].samples.empty()) order.push_back(a);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return is_base_of(clips, a, b); });
    std::vector<std::vector<std::size_t>> waves;
    std::vector<int> devices;
    for (std::size_t a : order) {
        if (waves.empty() || std::find(devices.begin(), devices.end(), solver_clips[a].device) != devices.end()) {
            waves.emplace_back();
            devices.clear();
        }
        waves.back().push_back(a);
        devices.push_back(solver_clips[a].device);
    }
    return waves;
}

// Engines started only while what they hold fits the memory given (one at
// least runs, whatever it holds).
class MemoryGate {
public:
    explicit MemoryGate(double bytes) : free_(bytes) {}
    void enter(double bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return running_ == 0 || bytes <= free_; });
        free_ -= bytes;
        ++running_;
    }
    void leave(double bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_ += bytes;
            --running_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    double free_;
    int running_ = 0;
};

}  // namespace

std::vector<PairMatch> match_pairs(const std::vector<ClipSound>& clips, const std::vector<SolverClip>& solver_clips,
                                   std::vector<PairMatch> known, double working_rate, int threads,
                                   double engine_memory) {
    std::vector<PairMatch> matches = std::move(known);
    for (const std::vector<std::size_t>& wave : waves_of(clips, solver_clips)) {
        // What the longer clips' matches already tell.
        const Solution so_far = solve_offsets(solver_clips, matches, false);
        const Coverage coverage(solver_clips, so_far);
        struct Base {
            std::size_t a;
            std::vector<std::size_t> tracks;
            std::vector<std::optional<PairMatch>> found;
            std::atomic<std::size_t> next{0};
            double bytes = 0;
        };
        std::vector<std::unique_ptr<Base>> bases;
        std::size_t total = 0;
        for (std::size_t a : wave) {
            auto base = std::make_unique<Base>();
            base->a = a;
            for (std::size_t b = 0; b < clips.size(); ++b)
                if (worth_matching(clips, solver_clips, so_far, coverage, a, b)) base->tracks.push_back(b);
            if (base->tracks.empty()) continue;
            base->found.resize(base->tracks.size());
            base->bytes = engine_bytes(clips[a].samples.size(), clips[a].rate, working_rate);
            total += base->tracks.size();
            bases.push_back(std::move(base));
        }
        if (bases.empty()) continue;
        // Engines for each base, as many as its share of the pairs gives the
        // threads; each takes the base's next pair until none is left.
        std::vector<Base*> engines;
        for (const auto& base : bases) {
            const std::size_t share = static_cast<std::size_t>(threads) * base->tracks.size() / total;
            const std::size_t count = std::clamp<std::size_t>(share, 1, base->tracks.size());
            for (std::size_t k = 0; k < count; ++k) engines.push_back(base.get());
        }
        // One thread an engine when several share the processors.
        const int engine_threads = engines.size() > 1 ? 1 : threads;
        MemoryGate gate(engine_memory);
        std::atomic<std::size_t> next_engine{0};
        auto work = [&] {
            for (std::size_t e; (e = next_engine++) < engines.size();) {
                Base& base = *engines[e];
                if (base.next >= base.tracks.size()) continue;
                gate.enter(base.bytes);
                // A pair that runs out of memory is left unmatched; nothing
                // may escape a worker thread.
                try {
                    Engine engine(varnow_create(working_rate, engine_threads));
                    const ClipSound& sound = clips[base.a];
                    if (engine && varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, sound.samples.data(),
                                                        sound.samples.size(), sound.rate) == VARNOW_OK)
                        for (std::size_t k; (k = base.next++) < base.tracks.size();) {
                            try {
                                base.found[k] = place(engine.get(), clips, base.a, base.tracks[k]);
                            } catch (const std::bad_alloc&) {
                                base.found[k].reset();
                            }
                        }
                } catch (const std::bad_alloc&) {
                }
                gate.leave(base.bytes);
            }
        };
        vell::run_parts(std::min(threads, static_cast<int>(engines.size())), [&](int) { work(); });
        for (const auto& base : bases)
            for (const std::optional<PairMatch>& m : base->found)
                if (m) matches.push_back(*m);
    }
    // A clip the waves tied to no other (it hangs over the other clips'
    // edges by only a little) is looked for again at the edges of every
    // clip of another device not tied to it yet; or, in the shorter of the
    // two, by their pieces.
    const Solution so_far = solve_offsets(solver_clips, matches, false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t u = 0; u < clips.size(); ++u) {
        if (so_far.clips[u].placed || clips[u].samples.empty()) continue;
        for (std::size_t x = 0; x < clips.size(); ++x) {
            if (clips[x].samples.empty() || solver_clips[x].device == solver_clips[u].device ||
                so_far.clips[x].group == so_far.clips[u].group)
                continue;
            const std::pair<std::size_t, std::size_t> pair =
                is_base_of(clips, u, x) ? std::pair{u, x} : std::pair{x, u};
            if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
        }
    }
    std::vector<std::optional<PairMatch>> found(pairs.size());
    std::atomic<std::size_t> next{0};

    vell::run_parts(std::min(threads, static_cast<int>(pairs.size())), [&](int) {
        for (std::size_t k; (k = next++) < pairs.size();) {
            try {
                found[k] = place_at_an_edge(clips, pairs[k].first, pairs[k].second, working_rate);
            } catch (const std::bad_alloc&) {
                found[k].reset();
            }
        }
    });
    for (const std::optional<PairMatch>& m : found)
        if (m) matches.push_back(*m);
    return matches;
}

}  // namespace vellsync
