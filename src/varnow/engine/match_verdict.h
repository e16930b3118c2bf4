#pragma once

namespace varnow {

// Thresholds of the match verdict, measured on programme material with
// repeats, unrelated clips, noise and drift (see bench/varnow_accuracy.py).
// A match below either floor is not in the base at all; above them, a
// runner-up almost as good as the best makes the position a guess between
// repeats.
constexpr double least_peak_over_spread = 12.0;
constexpr double least_normalized_score = 0.15;
constexpr double least_best_over_second = 1.05;

enum class Verdict { no = 0, yes = 1, ambiguous = 2 };

inline Verdict match_verdict(double normalized_score, double best_over_second, double peak_over_spread) {
    const double score = normalized_score < 0 ? -normalized_score : normalized_score;
    if (!(peak_over_spread >= least_peak_over_spread && score >= least_normalized_score)) return Verdict::no;
    return best_over_second < least_best_over_second ? Verdict::ambiguous : Verdict::yes;
}

}  // namespace varnow
