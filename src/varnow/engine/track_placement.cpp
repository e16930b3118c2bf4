#include "track_placement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "coarse_peaks.h"
#include "drift_estimate.h"
#include "fine_search.h"
#include "match_verdict.h"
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
SampleBuffer coarse_correlation(varnow_t* v, const SampleBuffer& working, std::size_t n) {
    SampleBuffer track_spectrum;
    {
        SampleBuffer padded = resize(working.data(), working.size(), n);
        track_spectrum = fft(padded.data(), n, v->fft_threads);
    }
    const SampleBuffer& base = base_spectrum(v, n);
    const std::size_t bins = n / 2 + 1;
    ScratchBuffer<float> product(2 * bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const float a = track_spectrum[2 * k], b = -track_spectrum[2 * k + 1];
        const float c = base[2 * k], d = base[2 * k + 1];
        const float ac = a * c, bd = b * d, ad = a * d, bc = b * c;
        product[2 * k] = ac - bd;
        product[2 * k + 1] = ad + bc;
    }
    return ifft(product.data(), n, v->fft_threads);
}

Placement place_once(varnow_t* v, const TrackCopies& copies) {
    const SampleBuffer& working = *copies.working;
    const SampleBuffer& full = *copies.full;
    const uint64_t t = working.size();
    const std::size_t n = static_cast<std::size_t>(get_common_size(t + v->base_working_length));
    const SampleBuffer correlation = coarse_correlation(v, working, n);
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
    const std::vector<double> track_energy = running_energy(working.data(), working.size());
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
        const int64_t first = std::max<int64_t>(0, c.start);
        const int64_t end = std::min<int64_t>(static_cast<int64_t>(v->base_length), c.start + full_length);
        if (w > 1 && end >= first)
            c.start -= best_fine_lag(v->base_samples.data(), full.data(), c.start, first, end, w, c.polarity,
                                     v->fft_threads);
        c.score = normalized_score(v->base_samples.data(), static_cast<int64_t>(v->base_length), full.data(),
                                   full_length, c.start, v->fft_threads);
        if (std::fabs(c.score) > std::fabs(candidates[chosen].score)) chosen = i;
    }

    const Candidate& best = candidates[chosen];
    double runner_up = -1;
    bool runner_up_searched = false;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != chosen && candidates[i].searched) {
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
    varnow_match_quality& q = placed.quality;
    const Spread spread = correlation_spread(coarse);
    q.ncc = best.score;
    q.psr = std::min(psr, largest_best_over_second);
    q.z = spread.deviation > 0 ? std::fabs(coarse.at(best.lag) - spread.mean) / spread.deviation : 0.0;
    q.polarity = best.score < 0 ? -1 : 1;
    q.verdict = static_cast<int32_t>(match_verdict(q.ncc, q.psr, q.z));
    return placed;
}

DriftEstimate drift_of(const varnow_t* v, const TrackCopies& copies, const Placement& placed) {
    const DriftInput in{{v->base_working.data(), static_cast<int64_t>(v->base_working_length), v->base_samples.data(),
                         static_cast<int64_t>(v->base_length)},
                        {copies.working->data(), static_cast<int64_t>(copies.working->size()), copies.full->data(),
                         static_cast<int64_t>(copies.full->size())},
                        v->working_rate,
                        v->base_rate,
                        placed.start,
                        fine_half_width(v)};
    return estimate_drift(in);
}

void record_drift(const DriftEstimate& drift, Placement& placed) {
    placed.quality.drift_known = drift.known ? 1 : 0;
    placed.quality.drift_ppm = drift.known ? drift.ppm : 0.0;
    placed.quality.first_sample = drift.known ? drift.first_sample : 0;
}

}  // namespace

Placement place_track(varnow_t* v, const SampleBuffer& prepared, double rate) {
    const double seconds = static_cast<double>(prepared.size()) / rate;
    Placement placed;
    DriftEstimate drift;
    {
        const TrackCopies copies(v, prepared, rate);
        placed = place_once(v, copies);
        if (seconds < shortest_drifting_track_seconds) return placed;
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
        if (std::fabs(drift.ppm) * 1e-6 * seconds * v->working_rate <= smearing_periods) break;
        const double ratio = 1.0 / (1.0 + total * 1e-6);
        const SampleBuffer steady =
            resample(prepared.data(), prepared.size(), ratio,
                     static_cast<std::size_t>(std::ceil(static_cast<double>(prepared.size()) * ratio)),
                     v->resampling_quality);
        const TrackCopies copies(v, steady, rate);
        const Placement again = place_once(v, copies);
        const DriftEstimate left = drift_of(v, copies, again);
        if (std::fabs(again.quality.ncc) > std::fabs(placed.quality.ncc)) placed = again;
        if (!left.known) break;
        // The steadied track starts where the track does.
        total = ((1.0 + total * 1e-6) * (1.0 + left.ppm * 1e-6) - 1.0) * 1e6;
        drift.ppm = left.ppm;
        drift.first_sample = left.first_sample;
    }
    drift.ppm = total;
    record_drift(drift, placed);
    return placed;
}

}  // namespace varnow
