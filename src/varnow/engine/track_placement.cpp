#include "track_placement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "coarse_peaks.h"
#include "drift_estimate.h"
#include "fine_search.h"
#include "match_verdict.h"
#include "neighbourhood_search.h"
#include "resampler.h"
#include "signal_ops.h"
#include "transforms.h"

namespace varnow {

namespace {

// Candidates on the coarse grid: the highest correlation (where the search
// has always looked, so a clear match lands exactly where it always did)
// and the strongest other peaks in absolute value, far enough apart to be
// different places (a repeat, an inverted copy).
constexpr std::size_t other_candidates = 6;
constexpr double candidate_separation_seconds = 0.1;
// Candidates whose normalised coarse score is below this share of the best
// one's are not worth a fine search.
constexpr double searched_share = 0.5;
// Nor is any when even the best is this weak: the track is then buried in
// noise (or not in the base), where the base's full band adds more noise
// than it tells apart, and the highest coarse peak stays the answer.
constexpr double least_searched_score = 0.2;
constexpr double largest_best_over_second = 1000.0;

// A track whose best candidate scores less than this at the base's rate may
// be misplaced: the highest coarse peaks belong to the loudest passages, and
// each was searched only within one working-rate period. It is looked for
// again: candidates by the coarse score normalised by the base's energy
// under the track (a quiet passage counts as much as a loud one) and by the
// spectrally whitened correlation (a bar's bass alike everywhere counts for
// nothing), each searched over a neighbourhood at the base's rate.
constexpr double near_one = 0.95;
constexpr double neighbourhood_seconds = 0.1;
// The searched stretch of a long track: enough to tell places apart, short
// enough for one transform per candidate to stay cheap.
constexpr double neighbourhood_track_seconds = 20.0;
// Candidates of each kind, and more of them when no candidate is even
// moderately good, where a true place may rank far down on the coarse grid.
constexpr std::size_t normalized_candidates = 8;
constexpr std::size_t whitened_candidates = 4;
constexpr std::size_t weak_normalized_candidates = 24;
constexpr std::size_t weak_whitened_candidates = 12;
constexpr double weak_score = 0.5;
// Once a place scores near 1, only candidates almost as strong on the
// coarse grid (an exact repeat) are still worth a search.
constexpr double repeat_share = 0.9;
// Lags where the track overlaps the base by less than this share are not
// candidates by normalised score: a few samples' overlap scores high by chance.
constexpr double least_overlap_share = 0.5;

// How far either side of the chosen start the phase-transformed search at
// the base's rate reaches: a few bass periods, where a camera's low cut
// moved the plain correlation's peak.
constexpr double refine_seconds = 0.01;

// A track is placed again with its drift taken out once the drift moves its
// ends apart by more than this share of a working-rate period.
constexpr double smearing_periods = 0.5;
constexpr int steadying_passes = 3;
constexpr double opening_seconds = 10.0;
// A drift smears the coarse peak but leaves it standing out of the spread;
// below this the track is buried in noise or not in the base, and no drift
// is looked for elsewhere.
constexpr double least_drifting_peak = 8.0;

// The track at the working rate and at the base's rate.
struct TrackCopies {
    SampleBuffer working_scratch;
    SampleBuffer full_scratch;
    const SampleBuffer* working = nullptr;
    const SampleBuffer* full = nullptr;

    TrackCopies(const varnow_t* v, const SampleBuffer& prepared, double rate)
        : working(&track_at_ratio(v, prepared, v->working_rate / rate, working_scratch)),
          full(&track_at_ratio(v, prepared, v->base_rate / rate, full_scratch)) {}
    TrackCopies(const TrackCopies&) = delete;
    TrackCopies& operator=(const TrackCopies&) = delete;
};

struct Candidate {
    int64_t lag = 0;  // working samples
    int polarity = 1;
    double coarse_score = 0;  // normalised
    bool searched = false;
    int64_t start = 0;  // base samples, after the fine search
    double score = 0;   // normalised, at the base's rate
};

// Cross-correlation of the working-rate track with the working-rate base,
// index j holding lag j (or j - n past the limit).
// The cross-spectrum is kept for a whitened correlation later.
struct CoarseResult {
    SampleBuffer correlation;
    ScratchBuffer<float> product;
};

// The cross-spectrum of a working-rate track zero-padded to n with a base
// spectrum of that size.
ScratchBuffer<float> cross_product(const varnow_t* v, const float* track, std::size_t length, const SampleBuffer& base,
                                   std::size_t n) {
    const SampleBuffer track_spectrum = fft_padded(track, length, n, v->fft_threads);
    const std::size_t bins = n / 2 + 1;
    ScratchBuffer<float> product(2 * bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const float a = track_spectrum[2 * k], b = -track_spectrum[2 * k + 1];
        const float c = base[2 * k], d = base[2 * k + 1];
        const float ac = a * c, bd = b * d, ad = a * d, bc = b * c;
        product[2 * k] = ac - bd;
        product[2 * k + 1] = ad + bc;
    }
    return product;
}

CoarseResult coarse_correlation(varnow_t* v, const SampleBuffer& working, std::size_t n) {
    CoarseResult r;
    r.product = cross_product(v, working.data(), working.size(), base_spectrum(v, n), n);
    r.correlation = ifft(r.product.data(), n, v->fft_threads);
    return r;
}

// The phase-transformed correlation of the levelled track with the levelled
// base: every frequency and every passage counted alike, so that a quiet
// passage's match stands out of the base as a loud one's does.
SampleBuffer levelled_whitened_correlation(varnow_t* v, const SampleBuffer& working,
                                           const RunningEnergy& track_energy, std::size_t n) {
    const SampleBuffer level = levelled(working.data(), working.size(), track_energy, levelling_window(v));
    ScratchBuffer<float> product = cross_product(v, level.data(), level.size(), levelled_base_spectrum(v, n), n);
    whiten(product, n);
    return ifft(product.data(), n, v->fft_threads);
}

// The phase-transformed coarse correlation, laid out like the coarse one.
SampleBuffer whitened_correlation(const ScratchBuffer<float>& product, std::size_t n, int threads) {
    ScratchBuffer<float> white(product.size());
    std::copy(product.data(), product.data() + product.size(), white.data());
    whiten(white, n);
    return ifft(white.data(), n, threads);
}

// The coarse correlation divided by the norms of the track and of the base
// stretch at every lag (laid out like the correlation), 0 where they overlap
// too little.
SampleBuffer normalized_correlation(const CoarseCorrelation& coarse, const RunningEnergy& base_energy,
                                    const RunningEnergy& track_energy) {
    SampleBuffer scores(coarse.n);
    const double least_overlap = least_overlap_share * static_cast<double>(coarse.track_length);
    for (std::size_t j = 0; j < coarse.n; ++j) {
        const int64_t lag = coarse.lag(j);
        const int64_t overlap =
            std::min<int64_t>(coarse.base_length, lag + coarse.track_length) - std::max<int64_t>(0, lag);
        scores[j] = static_cast<double>(overlap) >= least_overlap
                        ? static_cast<float>(normalized_coarse_score(coarse, lag, base_energy, track_energy))
                        : 0.0f;
    }
    return scores;
}

// Whether a place away from `lag` has a higher normalised coarse score: a
// quieter passage that fits better than the loud near repeat found (music
// repeats a bar almost exactly, so that repeat may score near 1 too).
bool better_elsewhere(const CoarseCorrelation& coarse, const SampleBuffer& normalized, int64_t lag,
                      int64_t separation) {
    constexpr double margin = 1e-4;  // an exact repeat is no better
    CoarseCorrelation scores = coarse;
    scores.values = normalized.data();
    const double here = std::fabs(scores.at(lag)) + margin;
    for (int64_t other = -coarse.track_length + 1; other < coarse.base_length; ++other)
        if (std::llabs(other - lag) > separation && std::fabs(scores.at(other)) > here) return true;
    return false;
}

// How far the phase-transformed coarse correlation at `lag` stands out of
// its values at every other overlapping lag of the base (more than
// `separation` away), and the highest of those against it.
Significance significance_at(const CoarseCorrelation& coarse, const SampleBuffer& whitened, int64_t lag,
                             int64_t separation) {
    CoarseCorrelation white = coarse;
    white.values = whitened.data();
    double peak = 0;
    for (int64_t k = lag - 1; k <= lag + 1; ++k)
        if (white.overlaps(k)) peak = std::max(peak, static_cast<double>(std::fabs(white.at(k))));
    double squares = 0, second = 0;
    int64_t count = 0;
    Significance s;
    for (int64_t k = -coarse.track_length + 1; k < coarse.base_length; ++k) {
        if (std::llabs(k - lag) <= separation) continue;
        const double value = std::fabs(white.at(k));
        squares += value * value;
        if (value > second) {
            second = value;
            s.elsewhere_lag = k;
        }
        ++count;
    }
    const double rest = count > 0 ? std::sqrt(squares / static_cast<double>(count)) : 0.0;
    s.peak_over_rest = rest > 0 ? peak / rest : 0.0;
    s.elsewhere_over_rest = rest > 0 ? second / rest : 0.0;
    s.second_share = peak > 0 ? second / peak : 1.0;
    s.highest_elsewhere = second > peak;
    s.lags = count;
    return s;
}

// The search at the base's rate that places a track that is not a clean
// copy: from its loudest stretch, within refine_seconds of a start.
NeighbourhoodSearch refining_search(const varnow_t* v, const SampleBuffer& full) {
    return NeighbourhoodSearch(v->base_full, full.data(), static_cast<int64_t>(full.size()),
                               static_cast<int64_t>(std::ceil(refine_seconds * v->base_rate)),
                               static_cast<int64_t>(std::llround(neighbourhood_track_seconds * v->base_rate)),
                               v->fft_threads);
}

// Lag of the value largest in absolute value, among lags that overlap.
int64_t strongest_lag(const CoarseCorrelation& c) {
    int64_t chosen = 0;
    float best = -1.0f;
    for (int64_t lag = -c.track_length + 1; lag < c.base_length; ++lag) {
        const float value = std::fabs(c.at(lag));
        if (value > best) {
            best = value;
            chosen = lag;
        }
    }
    return chosen;
}

// Peaks of a score laid out like the coarse correlation: its strongest lag
// and up to `count` others.
std::vector<int64_t> peaks_of(const CoarseCorrelation& c, std::size_t count, int64_t separation) {
    const int64_t first = strongest_lag(c);
    std::vector<int64_t> lags{first};
    for (int64_t lag : strongest_peaks(c, first, count, separation)) lags.push_back(lag);
    return lags;
}

// The wider search (see near_one): every candidate searched so far and the
// candidates by normalised and by whitened coarse score, each searched over
// a neighbourhood at the base's rate and then by the fine search; more of
// them when the best is still weak. Appends what it searched and moves
// `chosen` to the best.
void look_wider(varnow_t* v, const CoarseCorrelation& coarse, const ScratchBuffer<float>& product,
                const SampleBuffer& normalized, const SampleBuffer& full, int64_t separation,
                std::vector<Candidate>& candidates, std::size_t& chosen) {
    const int64_t full_length = static_cast<int64_t>(full.size());
    const int64_t reach = static_cast<int64_t>(std::ceil(neighbourhood_seconds * v->base_rate));
    const int64_t w = fine_half_width(v);
    const NeighbourhoodSearch search(v->base_full, full.data(), full_length, reach,
                                     static_cast<int64_t>(std::llround(neighbourhood_track_seconds * v->base_rate)),
                                     v->fft_threads);
    const SampleBuffer whitened = whitened_correlation(product, coarse.n, v->fft_threads);
    CoarseCorrelation by_score = coarse;
    by_score.values = normalized.data();
    CoarseCorrelation by_white = coarse;
    by_white.values = whitened.data();

    std::vector<int64_t> centres;  // starts searched around
    double hit_coarse = -1;        // coarse score of a place that scored near 1
    auto search_around = [&](int64_t lag, int64_t around) {
        for (int64_t c : centres)
            if (std::llabs(c - around) * 2 <= reach) return;
        const double coarse_score = std::fabs(by_score.at(lag));
        if (hit_coarse >= 0 && coarse_score < repeat_share * hit_coarse) return;
        centres.push_back(around);
        Candidate c;
        c.lag = lag;
        c.coarse_score = by_score.at(lag);
        const NeighbourhoodSearch::Found found = search.best_near(around, 0);
        c.polarity = found.score < 0 ? -1 : 1;
        c.start = found.start;
        c.score = v->base_full.fine_place(full.data(), full_length, c.start, w, c.polarity, v->fft_threads);
        c.searched = true;
        candidates.push_back(c);
        if (std::fabs(c.score) > std::fabs(candidates[chosen].score)) chosen = candidates.size() - 1;
        if (std::fabs(c.score) >= near_one && hit_coarse < 0) hit_coarse = coarse_score;
    };
    auto to_start = [&](int64_t lag) { return round_signed(static_cast<double>(lag) * v->base_rate / v->working_rate); };

    // Where the search has looked already, strongest first.
    std::vector<Candidate> searched;
    for (const Candidate& c : candidates)
        if (c.searched) searched.push_back(c);
    std::stable_sort(searched.begin(), searched.end(),
                     [](const Candidate& a, const Candidate& b) { return std::fabs(a.score) > std::fabs(b.score); });
    for (const Candidate& c : searched) search_around(c.lag, c.start);

    for (int round = 0; round < 2; ++round) {
        if (round == 1 && std::fabs(candidates[chosen].score) >= weak_score) break;
        std::vector<int64_t> lags = peaks_of(by_score, round ? weak_normalized_candidates : normalized_candidates,
                                             separation);
        for (int64_t lag : peaks_of(by_white, round ? weak_whitened_candidates : whitened_candidates, separation))
            lags.push_back(lag);
        std::stable_sort(lags.begin(), lags.end(), [&](int64_t a, int64_t b) {
            return std::fabs(by_score.at(a)) > std::fabs(by_score.at(b));
        });
        for (int64_t lag : lags) search_around(lag, to_start(lag));
    }
}

Placement place_once(varnow_t* v, const TrackCopies& copies) {
    const SampleBuffer& working = *copies.working;
    const SampleBuffer& full = *copies.full;
    const uint64_t t = working.size();
    const std::size_t n = static_cast<std::size_t>(get_common_size(t + v->base_working_length));
    const CoarseResult coarse_result = coarse_correlation(v, working, n);
    const SampleBuffer& correlation = coarse_result.correlation;
    const uint64_t limit = t < v->base_working_length ? n - t : v->base_working_length;
    const CoarseCorrelation coarse{correlation.data(), n, static_cast<int64_t>(limit), static_cast<int64_t>(t),
                                   static_cast<int64_t>(v->base_working_length)};

    const int64_t highest = coarse.lag(highest_index(coarse));
    const int64_t separation =
        std::max<int64_t>(2, static_cast<int64_t>(std::ceil(candidate_separation_seconds * v->working_rate)));
    std::vector<Candidate> candidates(1);
    candidates[0].lag = highest;
    for (int64_t lag : strongest_peaks(coarse, highest, other_candidates, separation)) {
        Candidate c;
        c.lag = lag;
        c.polarity = coarse.at(lag) < 0 ? -1 : 1;
        candidates.push_back(c);
    }
    const RunningEnergy track_energy = running_energy(working.data(), working.size());
    double strongest = 0;
    for (Candidate& c : candidates) {
        c.coarse_score = normalized_coarse_score(coarse, c.lag, v->base_working_energy, track_energy);
        strongest = std::max(strongest, std::fabs(c.coarse_score));
    }

    const int64_t w = fine_half_width(v);
    const int64_t full_length = static_cast<int64_t>(full.size());
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Candidate& c = candidates[i];
        if (i > 0 && (strongest < least_searched_score || std::fabs(c.coarse_score) < searched_share * strongest))
            continue;
        c.searched = true;
        c.start = round_signed(static_cast<double>(c.lag) * v->base_rate / v->working_rate);
        c.score = v->base_full.fine_place(full.data(), full_length, c.start, w, c.polarity, v->fft_threads);
        if (std::fabs(c.score) > std::fabs(candidates[chosen].score)) chosen = i;
    }

    bool widened = false;
    if (static_cast<double>(full_length) < shortest_drifting_track_seconds * v->base_rate) {
        const SampleBuffer normalized = normalized_correlation(coarse, v->base_working_energy, track_energy);
        widened = std::fabs(candidates[chosen].score) < near_one ||
                  better_elsewhere(coarse, normalized, candidates[chosen].lag, separation);
        if (widened)
            look_wider(v, coarse, coarse_result.product, normalized, full, separation, candidates, chosen);
    }

    const Candidate& best = candidates[chosen];
    double runner_up = -1;
    bool runner_up_searched = false;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != chosen && candidates[i].searched) {
            // Searches that met at the same place are one place.
            if (widened && std::llabs(candidates[i].start - best.start) <= std::max<int64_t>(1, w)) continue;
            runner_up = std::max(runner_up, std::fabs(candidates[i].score));
            runner_up_searched = true;
        }
    double psr;
    if (runner_up_searched) {
        psr = runner_up > 0 ? std::fabs(best.score) / runner_up : largest_best_over_second;
    } else {
        // Every other place fell short already on the coarse grid.
        for (const Candidate& c : candidates)
            if (!c.searched) runner_up = std::max(runner_up, std::fabs(c.coarse_score));
        psr = runner_up > 0 ? std::fabs(best.coarse_score) / runner_up : largest_best_over_second;
    }

    Placement placed;
    placed.start = best.start;
    varnow_match_quality& q = placed.quality;
    const Spread spread = correlation_spread(coarse);
    q.ncc = best.score;
    q.psr = std::min(psr, largest_best_over_second);
    q.z = spread.deviation > 0 ? std::fabs(coarse.at(best.lag) - spread.mean) / spread.deviation : 0.0;
    q.polarity = best.score < 0 ? -1 : 1;
    Verdict verdict = match_verdict(q.ncc, q.psr, q.z);
    if (std::fabs(best.score) < near_one) {
        // Not a clean copy: a camera's sound, or chance. Placed where every
        // frequency agrees, and judged by how far its place stands out of
        // the whole base.
        const NeighbourhoodSearch search = refining_search(v, full);
        const SampleBuffer levelled_white = levelled_whitened_correlation(v, working, track_energy, coarse.n);
        auto to_lag = [&](int64_t start) {
            return round_signed(static_cast<double>(start) * v->working_rate / v->base_rate);
        };
        NeighbourhoodSearch::Peak peak = search.whitened_peak_near(best.start);
        Significance significance = significance_at(coarse, levelled_white, to_lag(peak.start), separation);
        const double needed = significance_needed(significance.lags);
        if (significance.highest_elsewhere && significance.peak_over_rest < needed &&
            significance.elsewhere_over_rest >= needed) {
            // The plain correlation was drawn to a louder passage (or one
            // that a drift smeared less), while every frequency and every
            // passage point elsewhere, clearly: the track lies there.
            peak = search.whitened_peak_near(
                round_signed(static_cast<double>(significance.elsewhere_lag) * v->base_rate / v->working_rate));
            significance = significance_at(coarse, levelled_white, to_lag(peak.start), separation);
            verdict = Verdict::no;
        }
        placed.significance = significance;
        placed.weak = true;
        placed.start = peak.start;
        q.ncc = v->base_full.score(full.data(),
                                 full_length, placed.start, v->fft_threads);
        q.polarity = peak.value < 0 ? -1 : 1;
        verdict = significant_verdict(verdict, significance);
    }
    q.verdict = static_cast<int32_t>(verdict);
    // Other places, strongest on the coarse grid first; where one was not
    // searched, its coarse start.
    std::vector<const Candidate*> others;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != chosen) others.push_back(&candidates[i]);
    std::stable_sort(others.begin(), others.end(), [](const Candidate* a, const Candidate* b) {
        return std::fabs(a->coarse_score) > std::fabs(b->coarse_score);
    });
    for (const Candidate* c : others)
        placed.alternatives.push_back(
            c->searched ? c->start : round_signed(static_cast<double>(c->lag) * v->base_rate / v->working_rate));
    return placed;
}

DriftEstimate drift_of(const varnow_t* v, const TrackCopies& copies, const Placement& placed) {
    const DriftInput in{{v->base_working.data(), static_cast<int64_t>(v->base_working_length), &v->base_full},
                        {copies.working->data(), static_cast<int64_t>(copies.working->size()), copies.full->data(),
                         static_cast<int64_t>(copies.full->size())},
                        v->working_rate,
                        v->base_rate,
                        placed.start,
                        fine_half_width(v),
                        placed.weak};
    return estimate_drift(in);
}

void record_drift(const DriftEstimate& drift, Placement& placed) {
    placed.quality.drift_known = drift.known ? 1 : 0;
    placed.quality.drift_ppm = drift.known ? drift.ppm : 0.0;
    placed.quality.first_sample = drift.known ? drift.first_sample : 0;
}

}  // namespace

std::vector<varnow_occurrence> other_occurrences(varnow_t* v, const SampleBuffer& prepared, double rate,
                                                 int64_t best_start) {
    // Every place a track's length apart on the normalised coarse grid, so
    // a quiet repeat counts as much as a loud one; each searched at the
    // base's rate like a candidate.
    constexpr std::size_t most_places = 256;
    const TrackCopies copies(v, prepared, rate);
    const SampleBuffer& working = *copies.working;
    const SampleBuffer& full = *copies.full;
    const uint64_t t = working.size();
    const std::size_t n = static_cast<std::size_t>(get_common_size(t + v->base_working_length));
    const CoarseResult coarse_result = coarse_correlation(v, working, n);
    const uint64_t limit = t < v->base_working_length ? n - t : v->base_working_length;
    const CoarseCorrelation coarse{coarse_result.correlation.data(), n, static_cast<int64_t>(limit),
                                   static_cast<int64_t>(t), static_cast<int64_t>(v->base_working_length)};
    const SampleBuffer normalized =
        normalized_correlation(coarse, v->base_working_energy, running_energy(working.data(), working.size()));
    CoarseCorrelation by_score = coarse;
    by_score.values = normalized.data();
    const int64_t full_length = static_cast<int64_t>(full.size());
    const int64_t base_length = static_cast<int64_t>(v->base_length);
    const int64_t w = fine_half_width(v);
    std::vector<varnow_occurrence> found;
    for (int64_t lag : peaks_of(by_score, most_places, std::max<int64_t>(2, static_cast<int64_t>(t)))) {
        if (std::fabs(by_score.at(lag)) < strong_normalized_score * 0.8) continue;
        int64_t start = round_signed(static_cast<double>(lag) * v->base_rate / v->working_rate);
        const int polarity = by_score.at(lag) < 0 ? -1 : 1;
        const int64_t first = std::max<int64_t>(0, start);
        const int64_t end = std::min<int64_t>(base_length, start + full_length);
        if (w > 1 && end >= first)
            start -= v->base_full.fine_lag(full.data(), start, first, end, w, polarity, v->fft_threads);
        if (std::llabs(start - best_start) < full_length) continue;
        bool apart = true;
        for (const varnow_occurrence& o : found) apart = apart && std::llabs(o.first_sample - start) >= full_length;
        if (!apart) continue;
        const double score =
            v->base_full.score(full.data(), full_length, start, v->fft_threads);
        if (std::fabs(score) < strong_normalized_score) continue;
        found.push_back({start, score, score < 0 ? -1 : 1});
    }
    std::sort(found.begin(), found.end(),
              [](const varnow_occurrence& a, const varnow_occurrence& b) { return a.first_sample < b.first_sample; });
    return found;
}

Placement place_track(varnow_t* v, const SampleBuffer& prepared, double rate) {
    const double seconds = static_cast<double>(prepared.size()) / rate;
    Placement placed;
    DriftEstimate drift;
    {
        const TrackCopies copies(v, prepared, rate);
        placed = place_once(v, copies);
        if (seconds < (placed.weak ? shortest_drifting_weak_track_seconds : shortest_drifting_track_seconds))
            return placed;
        drift = drift_of(v, copies, placed);
        if (!drift.known && placed.quality.z >= least_drifting_peak) {
            // A drift smears the whole track's correlation until it may be
            // placed on a repeat, where the windows disagree: look for the
            // drift from the other candidates, then from where the track's
            // opening alone (short enough to be placed) lies.
            std::vector<int64_t> starts(placed.alternatives.begin(),
                                        placed.alternatives.begin() +
                                            static_cast<std::ptrdiff_t>(
                                                std::min<std::size_t>(placed.alternatives.size(), 3)));
            const std::size_t opening = static_cast<std::size_t>(std::llround(opening_seconds * rate));
            SampleBuffer head(opening);
            std::copy(prepared.data(), prepared.data() + opening, head.data());
            const TrackCopies head_copies(v, head, rate);
            const Placement start = place_once(v, head_copies);
            if (start.quality.verdict != VARNOW_MATCH_NO) starts.push_back(start.start);
            for (int64_t other : starts) {
                Placement guess = placed;
                guess.start = other;
                drift = drift_of(v, copies, guess);
                if (drift.known) break;
            }
        }
    }
    // While the track drifts, its correlation is smeared and both the first
    // placement and the drift read from it are rough: bring the track's pace
    // to the base's by the drift found so far, place it again and read the
    // drift that is left, keeping the placement that fits best.
    double total = drift.ppm;
    for (int pass = 0; pass < steadying_passes && drift.known; ++pass) {
        if (!drift.rough && std::fabs(drift.ppm) * 1e-6 * seconds * v->working_rate <= smearing_periods) break;
        const double ratio = 1.0 / (1.0 + total * 1e-6);
        const SampleBuffer steady =
            resample(prepared.data(), prepared.size(), ratio,
                     static_cast<std::size_t>(std::ceil(static_cast<double>(prepared.size()) * ratio)),
                     v->resampling_quality);
        const TrackCopies copies(v, steady, rate);
        const Placement again = place_once(v, copies);
        DriftEstimate left = drift_of(v, copies, again);
        if (!left.known && again.start != placed.start) {
            // The steadied track went to another place (a stretch the base
            // repeats): its drift is read where the track was placed.
            Placement guess = again;
            guess.start = placed.start;
            left = drift_of(v, copies, guess);
        }
        // A camera's sound is judged by how far its place stands out, its
        // score over the whole band being low at best.
        const bool better = placed.weak && again.weak
                                ? again.significance.peak_over_rest > placed.significance.peak_over_rest
                                : std::fabs(again.quality.ncc) > std::fabs(placed.quality.ncc);
        if (better) {
            placed = again;
        } else if (placed.weak) {
            // A drift smears the unsteadied track's peak, and its sign with
            // it: the steadied track tells the polarity where it lies.
            placed.quality.polarity = refining_search(v, *copies.full).whitened_peak_near(placed.start).value < 0 ? -1 : 1;
        }
        if (!left.known) break;
        // The steadied track starts where the track does.
        total = ((1.0 + total * 1e-6) * (1.0 + left.ppm * 1e-6) - 1.0) * 1e6;
        drift.ppm = left.ppm;
        drift.first_sample = left.first_sample;
        drift.rough = left.rough;
    }
    drift.ppm = total;
    record_drift(drift, placed);
    return placed;
}

}  // namespace varnow
