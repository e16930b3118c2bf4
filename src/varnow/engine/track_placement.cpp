#include "track_placement.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "coarse_peaks.h"
#include "coarse_stage.h"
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

// How far either side of the chosen start the phase-transformed search at
// the base's rate reaches: a few bass periods, where a camera's low cut
// moved the plain correlation's peak.
constexpr double refine_seconds = 0.01;

// A track too short to drift is at its place all along: each half of it
// stands out of the phase-transformed correlation within refine_seconds of
// where it lies. Halves of camera clips (5 s at 0 dB, 20 s at -10 dB) stood
// 8.3 times the RMS around them and more; of a clip in another voice of the
// same synthesiser, whose one shared word made it significant over the
// whole base at high working rates, the half without it stood at most 4.2
// (chance over those 961 lags is near 3.7).
constexpr double least_half_peak = 6.0;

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

// A lag on the working-rate grid as a start at the base's rate, and back.
int64_t start_of_lag(const varnow_t* v, int64_t lag) {
    return round_signed(static_cast<double>(lag) * v->base_rate / v->working_rate);
}
int64_t lag_of_start(const varnow_t* v, int64_t start) {
    return round_signed(static_cast<double>(start) * v->working_rate / v->base_rate);
}

// The search at the base's rate that places a track that is not a clean
// copy: from its loudest stretch, within refine_seconds of a start.
NeighbourhoodSearch refining_search(const varnow_t* v, const SampleBuffer& full) {
    return NeighbourhoodSearch(v->base_full, full.data(), static_cast<int64_t>(full.size()),
                               static_cast<int64_t>(std::ceil(refine_seconds * v->base_rate)),
                               static_cast<int64_t>(std::llround(neighbourhood_track_seconds * v->base_rate)),
                               v->fft_threads);
}

// The wider search (see near_one): every candidate searched so far and the
// candidates by normalised and by whitened coarse score, each searched over
// a neighbourhood at the base's rate and then by the fine search; more of
// them when the best is still weak. Appends what it searched and moves
// `chosen` to the best.
void look_wider(varnow_t* v, CoarseStage& stage, const SampleBuffer& full, std::vector<Candidate>& candidates,
                std::size_t& chosen) {
    const int64_t full_length = static_cast<int64_t>(full.size());
    const int64_t reach = static_cast<int64_t>(std::ceil(neighbourhood_seconds * v->base_rate));
    const int64_t w = fine_half_width(v);
    const NeighbourhoodSearch search(v->base_full, full.data(), full_length, reach,
                                     static_cast<int64_t>(std::llround(neighbourhood_track_seconds * v->base_rate)),
                                     v->fft_threads);

    std::vector<int64_t> centres;  // starts searched around
    double hit_coarse = -1;        // coarse score of a place that scored near 1
    auto search_around = [&](int64_t lag, float score_at_lag, int64_t around) {
        for (int64_t c : centres)
            if (std::llabs(c - around) * 2 <= reach) return;
        const double coarse_score = std::fabs(score_at_lag);
        if (hit_coarse >= 0 && coarse_score < repeat_share * hit_coarse) return;
        centres.push_back(around);
        Candidate c;
        c.lag = lag;
        c.coarse_score = score_at_lag;
        const NeighbourhoodSearch::Found found = search.best_near(around, 0);
        c.polarity = found.score < 0 ? -1 : 1;
        c.start = found.start;
        c.score = v->base_full.fine_place(full.data(), full_length, c.start, w, c.polarity, v->fft_threads);
        c.searched = true;
        candidates.push_back(c);
        if (std::fabs(c.score) > std::fabs(candidates[chosen].score)) chosen = candidates.size() - 1;
        if (std::fabs(c.score) >= near_one && hit_coarse < 0) hit_coarse = coarse_score;
    };

    // Where the search has looked already, strongest first.
    std::vector<Candidate> searched;
    for (const Candidate& c : candidates)
        if (c.searched) searched.push_back(c);
    std::stable_sort(searched.begin(), searched.end(),
                     [](const Candidate& a, const Candidate& b) { return std::fabs(a.score) > std::fabs(b.score); });
    for (const Candidate& c : searched) search_around(c.lag, stage.at(CoarseField::normalized, c.lag), c.start);

    for (int round = 0; round < 2; ++round) {
        if (round == 1 && std::fabs(candidates[chosen].score) >= weak_score) break;
        std::vector<int64_t> lags =
            stage.peaks_of(CoarseField::normalized, round ? weak_normalized_candidates : normalized_candidates);
        for (int64_t lag :
             stage.peaks_of(CoarseField::whitened, round ? weak_whitened_candidates : whitened_candidates))
            lags.push_back(lag);
        // Each lag's score read once: a long base's stage works a value out again.
        struct Scored {
            int64_t lag;
            float score;
        };
        std::vector<Scored> scored;
        for (int64_t lag : lags) scored.push_back({lag, stage.at(CoarseField::normalized, lag)});
        std::stable_sort(scored.begin(), scored.end(),
                         [](const Scored& a, const Scored& b) { return std::fabs(a.score) > std::fabs(b.score); });
        for (const Scored& l : scored) search_around(l.lag, l.score, start_of_lag(v, l.lag));
    }
}

// Whether both halves of the track at the base's rate stand out where the
// track is placed at `start` (see least_half_peak).
bool halves_stand_out(const varnow_t* v, const SampleBuffer& full, int64_t start) {
    const int64_t half = static_cast<int64_t>(full.size()) / 2;
    const int64_t reach = static_cast<int64_t>(std::ceil(refine_seconds * v->base_rate));
    for (int64_t offset : {int64_t{0}, half}) {
        const NeighbourhoodSearch search(v->base_full, full.data() + offset, half, reach, half, v->fft_threads);
        if (search.whitened_peak_near(start + offset).over_rest < least_half_peak) return false;
    }
    return true;
}

// The places worth a look on the coarse grid (see other_candidates), each
// with its normalised coarse score.
std::vector<Candidate> gather_candidates(CoarseStage& stage) {
    const int64_t highest = stage.highest_lag();
    std::vector<Candidate> candidates(1);
    candidates[0].lag = highest;
    for (int64_t lag : stage.strongest_peaks(CoarseField::plain, highest, other_candidates)) {
        Candidate c;
        c.lag = lag;
        c.polarity = stage.at(CoarseField::plain, lag) < 0 ? -1 : 1;
        candidates.push_back(c);
    }
    for (Candidate& c : candidates) c.coarse_score = stage.normalized_score(c.lag);
    return candidates;
}

// The fine search at the base's rate of the highest candidate and of those
// strong enough beside the strongest (see searched_share); the index of the
// best.
std::size_t search_finely(varnow_t* v, const SampleBuffer& full, std::vector<Candidate>& candidates) {
    double strongest = 0;
    for (const Candidate& c : candidates) strongest = std::max(strongest, std::fabs(c.coarse_score));
    const int64_t w = fine_half_width(v);
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Candidate& c = candidates[i];
        if (i > 0 && (strongest < least_searched_score || std::fabs(c.coarse_score) < searched_share * strongest))
            continue;
        c.searched = true;
        c.start = start_of_lag(v, c.lag);
        c.score = v->base_full.fine_place(full.data(), static_cast<int64_t>(full.size()), c.start, w, c.polarity,
                                          v->fft_threads);
        if (std::fabs(c.score) > std::fabs(candidates[chosen].score)) chosen = i;
    }
    return chosen;
}

// How far the best place stands above the next best: by the fine scores
// where another place was searched (searches that met at the best's place,
// after widening, are that place), else by the coarse scores.
double best_over_runner_up(const varnow_t* v, const std::vector<Candidate>& candidates, std::size_t chosen,
                           bool widened) {
    const Candidate& best = candidates[chosen];
    const int64_t w = fine_half_width(v);
    double runner_up = -1;
    bool runner_up_searched = false;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != chosen && candidates[i].searched) {
            if (widened && std::llabs(candidates[i].start - best.start) <= std::max<int64_t>(1, w)) continue;
            runner_up = std::max(runner_up, std::fabs(candidates[i].score));
            runner_up_searched = true;
        }
    if (runner_up_searched) return runner_up > 0 ? std::fabs(best.score) / runner_up : largest_best_over_second;
    // Every other place fell short already on the coarse grid.
    for (const Candidate& c : candidates)
        if (!c.searched) runner_up = std::max(runner_up, std::fabs(c.coarse_score));
    return runner_up > 0 ? std::fabs(best.coarse_score) / runner_up : largest_best_over_second;
}

// The best place and its quality as the scores judge it: the fine score,
// the runner-up ratio, how far the coarse peak stands out of the spread.
Placement judge_best(CoarseStage& stage, const Candidate& best, double psr, Verdict& verdict) {
    Placement placed;
    placed.start = best.start;
    varnow_match_quality& q = placed.quality;
    const Spread spread = stage.spread();
    q.ncc = best.score;
    q.psr = std::min(psr, largest_best_over_second);
    q.z =
        spread.deviation > 0 ? std::fabs(stage.at(CoarseField::plain, best.lag) - spread.mean) / spread.deviation : 0.0;
    q.polarity = best.score < 0 ? -1 : 1;
    verdict = match_verdict(q.ncc, q.psr, q.z);
    return placed;
}

// A track that is not a clean copy (a camera's sound, or chance): placed
// where every frequency agrees, moved where the whole track stands out
// clearly instead, and judged by how far its place stands out of the whole
// base.
void place_weak_match(varnow_t* v, CoarseStage& stage, const SampleBuffer& full, Verdict& verdict, Placement& placed) {
    const int64_t full_length = static_cast<int64_t>(full.size());
    varnow_match_quality& q = placed.quality;
    const NeighbourhoodSearch search = refining_search(v, full);
    NeighbourhoodSearch::Peak peak = search.whitened_peak_near(placed.start);
    Significance significance = stage.significance_at(lag_of_start(v, peak.start));
    const double needed = significance_needed(significance.lags);
    const int64_t base_length = static_cast<int64_t>(v->base_length);
    auto inside = [&](int64_t start) { return start >= 0 && start + full_length <= base_length; };
    const int64_t elsewhere_start = start_of_lag(v, significance.elsewhere_lag);
    // A place hanging over the base's edge matches only the part of the
    // track that overlaps, and where the base repeats that part, it can
    // outscore the whole track smeared by a drift. A place inside where
    // the whole track stands highest outweighs it; one that still falls
    // short of another place does not.
    const bool partial = !inside(peak.start) && inside(elsewhere_start);
    if (significance.highest_elsewhere && significance.elsewhere_over_rest >= needed &&
        (significance.peak_over_rest < needed || partial)) {
        // The plain correlation was drawn to a louder passage (or one
        // that a drift smeared less), while every frequency and every
        // passage point elsewhere, clearly: the track lies there.
        const NeighbourhoodSearch::Peak moved = search.whitened_peak_near(elsewhere_start);
        const Significance there = stage.significance_at(lag_of_start(v, moved.start));
        if (significance.peak_over_rest < needed || !there.highest_elsewhere) {
            peak = moved;
            significance = there;
            verdict = Verdict::no;
        }
    }
    placed.significance = significance;
    placed.weak = true;
    placed.start = peak.start;
    q.ncc = v->base_full.score(full.data(), full_length, placed.start, v->fft_threads);
    q.polarity = peak.value < 0 ? -1 : 1;
    const Verdict significant = significant_verdict(verdict, significance);
    const bool steady = static_cast<double>(full_length) < shortest_drifting_weak_track_seconds * v->base_rate;
    if (significant == verdict || !steady || halves_stand_out(v, full, placed.start)) verdict = significant;
}

// The other places, strongest on the coarse grid first; where one was not
// searched, its coarse start.
std::vector<int64_t> alternatives_of(const varnow_t* v, const std::vector<Candidate>& candidates, std::size_t chosen) {
    std::vector<const Candidate*> others;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != chosen) others.push_back(&candidates[i]);
    std::stable_sort(others.begin(), others.end(), [](const Candidate* a, const Candidate* b) {
        return std::fabs(a->coarse_score) > std::fabs(b->coarse_score);
    });
    std::vector<int64_t> alternatives;
    for (const Candidate* c : others) alternatives.push_back(c->searched ? c->start : start_of_lag(v, c->lag));
    return alternatives;
}

// One placement of the track: candidates gathered on the coarse grid,
// searched finely, widened for a short track that found no clean copy,
// judged against the runner-up, rescued where the match is weak.
Placement place_once(varnow_t* v, const TrackCopies& copies) {
    const SampleBuffer& working = *copies.working;
    const SampleBuffer& full = *copies.full;
    const bool short_track = static_cast<double>(full.size()) < shortest_drifting_track_seconds * v->base_rate;
    const int64_t separation =
        std::max<int64_t>(2, static_cast<int64_t>(std::ceil(candidate_separation_seconds * v->working_rate)));
    const std::unique_ptr<CoarseStage> stage = coarse_stage(v, working, separation, short_track);

    std::vector<Candidate> candidates = gather_candidates(*stage);
    std::size_t chosen = search_finely(v, full, candidates);
    bool widened = false;
    if (short_track) {
        widened = std::fabs(candidates[chosen].score) < near_one || stage->better_elsewhere(candidates[chosen].lag);
        if (widened) look_wider(v, *stage, full, candidates, chosen);
        stage->drop(CoarseField::whitened);
        stage->drop(CoarseField::normalized);
    }
    const Candidate& best = candidates[chosen];
    Verdict verdict;
    Placement placed = judge_best(*stage, best, best_over_runner_up(v, candidates, chosen, widened), verdict);
    if (std::fabs(best.score) < near_one) place_weak_match(v, *stage, full, verdict, placed);
    placed.quality.verdict = static_cast<int32_t>(verdict);
    placed.alternatives = alternatives_of(v, candidates, chosen);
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
    const int64_t t = static_cast<int64_t>(working.size());
    const std::unique_ptr<CoarseStage> stage = coarse_stage(v, working, std::max<int64_t>(2, t), true);
    const int64_t full_length = static_cast<int64_t>(full.size());
    const int64_t base_length = static_cast<int64_t>(v->base_length);
    const int64_t w = fine_half_width(v);
    std::vector<varnow_occurrence> found;
    for (int64_t lag : stage->peaks_of(CoarseField::normalized, most_places)) {
        const float coarse_score = stage->at(CoarseField::normalized, lag);
        if (std::fabs(coarse_score) < strong_normalized_score * 0.8) continue;
        int64_t start = start_of_lag(v, lag);
        const int polarity = coarse_score < 0 ? -1 : 1;
        const int64_t first = std::max<int64_t>(0, start);
        const int64_t end = std::min<int64_t>(base_length, start + full_length);
        if (w > 1 && end >= first)
            start -= v->base_full.fine_lag(full.data(), start, first, end, w, polarity, v->fft_threads);
        if (std::llabs(start - best_start) < full_length) continue;
        bool apart = true;
        for (const varnow_occurrence& o : found) apart = apart && std::llabs(o.first_sample - start) >= full_length;
        if (!apart) continue;
        const double score = v->base_full.score(full.data(), full_length, start, v->fft_threads);
        if (std::fabs(score) < strong_normalized_score) continue;
        found.push_back({start, score, score < 0 ? -1 : 1});
    }
    std::sort(found.begin(), found.end(),
              [](const varnow_occurrence& a, const varnow_occurrence& b) { return a.first_sample < b.first_sample; });
    return found;
}

Placement find_placement(varnow_t* v, const SampleBuffer& prepared, double rate) {
    const double seconds = static_cast<double>(prepared.size()) / rate;
    Placement placed;
    DriftEstimate drift;
    int64_t drift_from = 0;  // where the drift so far was read
    {
        const TrackCopies copies(v, prepared, rate);
        placed = place_once(v, copies);
        if (seconds < (placed.weak ? shortest_drifting_weak_track_seconds : shortest_drifting_track_seconds))
            return placed;
        drift = drift_of(v, copies, placed);
        drift_from = placed.start;
        if (!drift.known && placed.quality.z >= least_drifting_peak) {
            // A drift smears the whole track's correlation until it may be
            // placed on a repeat, where the windows disagree: look for the
            // drift from the other candidates, then from where the track's
            // opening alone (short enough to be placed) lies.
            std::vector<int64_t> starts(placed.alternatives.begin(),
                                        placed.alternatives.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                                          placed.alternatives.size(), 3)));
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
                if (drift.known) {
                    drift_from = other;
                    break;
                }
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
        const SampleBuffer steady = resample(
            prepared.data(), prepared.size(), ratio,
            static_cast<std::size_t>(std::ceil(static_cast<double>(prepared.size()) * ratio)), v->resampling_quality);
        const TrackCopies copies(v, steady, rate);
        const Placement again = place_once(v, copies);
        DriftEstimate left = drift_of(v, copies, again);
        // The steadied track went to another place (a stretch the base
        // repeats): its drift is read where the track was placed, or else
        // where the drift so far was read (a place hanging over the base's
        // edge leaves too few windows inside it).
        const int64_t starts[] = {again.start, placed.start, drift_from};
        int64_t left_from = again.start;
        for (std::size_t k = 1; k < 3 && !left.known; ++k) {
            if (std::find(starts, starts + k, starts[k]) != starts + k) continue;
            Placement guess = again;
            guess.start = starts[k];
            left = drift_of(v, copies, guess);
            if (left.known) left_from = starts[k];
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
            placed.quality.polarity =
                refining_search(v, *copies.full).whitened_peak_near(placed.start).value < 0 ? -1 : 1;
        }
        if (!left.known) break;
        // The steadied track starts where the track does.
        total = ((1.0 + total * 1e-6) * (1.0 + left.ppm * 1e-6) - 1.0) * 1e6;
        drift.ppm = left.ppm;
        drift.first_sample = left.first_sample;
        drift.rough = left.rough;
        drift_from = left_from;
    }
    drift.ppm = total;
    record_drift(drift, placed);
    return placed;
}

}  // namespace varnow
