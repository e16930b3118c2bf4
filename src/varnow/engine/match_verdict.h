#pragma once

#include <cmath>
#include <cstdint>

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

// How far a place stands out of the phase-transformed correlation over
// the whole base (every frequency counted alike, so a band-limited,
// reverberant or noisy copy still peaks sharply where it belongs, while a
// clip that is not in the base peaks no higher than chance over that many
// places).
struct Significance {
    double peak_over_rest = 0;  // the place's value over the RMS of every other place's
    double second_share = 1;    // the highest other place's value over the place's
    bool highest_elsewhere = false;
    int64_t elsewhere_lag = 0;       // working samples: the highest other place
    double elsewhere_over_rest = 0;  // its value over the RMS
    int64_t lags = 0;                // places compared
};

// Chance alone over N places peaks near sqrt(2 ln N) times the RMS for
// Gaussian noise; measured on clips of other pieces and other voices made
// to sound like a camera, music's heavier tails reached 1.7 times that
// (8.5 over 600 000 places). A place three times as high is no chance; only
// another place within this share of it makes it a guess.
constexpr double chance_peaks_over = 3.0;
constexpr double ambiguous_share = 0.9;

// How far a place must stand out of `lags` others to be no chance.
inline double significance_needed(int64_t lags) {
    return lags < 2 ? HUGE_VAL : chance_peaks_over * std::sqrt(2.0 * std::log(static_cast<double>(lags)));
}

inline Verdict significant_verdict(Verdict by_score, const Significance& s) {
    if (by_score == Verdict::yes) return by_score;
    if (s.highest_elsewhere || s.peak_over_rest < significance_needed(s.lags)) return by_score;
    return s.second_share >= ambiguous_share ? Verdict::ambiguous : Verdict::yes;
}

}  // namespace varnow
