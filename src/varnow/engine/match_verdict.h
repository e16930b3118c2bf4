#pragma once

namespace varnow {

// Thresholds of the match verdict, measured on real recordings (soundtracks
// and speech, quiet passages, codec round trips, noise, repeats and clips of
// other pieces: bench/varnow_real_accuracy.py) and on generated music
// (bench/varnow_accuracy.cpp). A copy scores near 1 at its place whatever its
// level or length, while a clip that is not in the base scored at most 0.3
// there: a strong score decides alone, a runner-up almost as good making the
// position a guess between repeats. Almost as good means within 5 % and
// nearly as close to a perfect fit: an exact copy (shortfall from 1 under
// 0.0001) beside a near repeat that falls 0.008 short is no guess, while two
// exact repeats, or two copies under the same noise, are. The coarse peak's height over its spread
// depends on the passage's level and on how periodic the music is, so it
// does not count against a strong score. A weak score (a copy under heavy
// noise, or chance) counts only when it clearly beats every other place
// searched and its coarse peak stands well out of the spread too: chance
// alike in timbre passed either test alone.
constexpr double strong_normalized_score = 0.5;
constexpr double least_normalized_score = 0.15;
constexpr double least_best_over_second = 1.05;
constexpr double least_shortfall_over_best = 4.0;
constexpr double least_shortfall = 1e-4;  // below it, rounding
constexpr double least_weak_best_over_second = 1.4;
constexpr double least_weak_peak_over_spread = 12.0;

enum class Verdict { no = 0, yes = 1, ambiguous = 2 };

inline Verdict match_verdict(double normalized_score, double best_over_second, double peak_over_spread) {
    const double score = normalized_score < 0 ? -normalized_score : normalized_score;
    if (score >= strong_normalized_score) {
        if (best_over_second >= least_best_over_second) return Verdict::yes;
        const double second = score / best_over_second;
        const double shortfall = 1.0 - score > least_shortfall ? 1.0 - score : least_shortfall;
        const double second_shortfall = 1.0 - second > least_shortfall ? 1.0 - second : least_shortfall;
        return second_shortfall >= least_shortfall_over_best * shortfall ? Verdict::yes : Verdict::ambiguous;
    }
    if (score >= least_normalized_score && best_over_second >= least_weak_best_over_second &&
        peak_over_spread >= least_weak_peak_over_spread)
        return Verdict::yes;
    return Verdict::no;
}

}  // namespace varnow
