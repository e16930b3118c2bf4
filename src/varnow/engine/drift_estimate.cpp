#include "drift_estimate.h"

#include <algorithm>
#include <cmath>

#include "fine_search.h"

namespace varnow {

namespace {

// A window is long enough to be placed on programme material alone, short
// enough that drift inside it (10 ms at 500 ppm) keeps its peak sharp; only
// its central part is searched at the base's rate, for speed.
constexpr double window_seconds = 10.0;
constexpr double fine_window_seconds = 3.0;
// The coarse search around the expected place reaches this far, plus the
// most drift a recorder could plausibly show over the track (1000 ppm).
constexpr double reach_seconds = 0.05;
constexpr double largest_drift = 1e-3;
// How closely the drift over each half of the track must agree with the
// drift over the whole for the estimate to count.
constexpr double agreement_ppm = 10.0;
constexpr double agreement_share = 0.1;
constexpr double least_window_score = 0.1;

struct Placed {
    bool ok = false;
    int64_t inner = 0;          // the fine window's first sample in the track at the base's rate
    int64_t base_position = 0;  // where that sample lies in the base
    double score = 0;           // normalised, of the fine window there
};

// Places the window starting at `offset` (working-rate track samples).
Placed place_window(const DriftInput& in, int64_t offset, int64_t window, int64_t reach) {
    Placed placed;
    const double to_base = in.base_rate / in.working_rate;
    const int64_t guess = static_cast<int64_t>(std::llround(static_cast<double>(in.start) / to_base)) + offset;
    // The search loses `reach` samples at each end of what overlaps the base;
    // at least half the window must be left.
    int64_t first = std::max<int64_t>(0, guess);
    int64_t end = std::min<int64_t>(in.base.working_length, guess + window);
    if (end - first - 2 * reach < window / 2) return placed;
    // Either sign: while the whole track drifts, its own polarity is not sure.
    const int64_t coarse =
        guess - best_fine_lag(in.base.working, in.track.working + offset, guess, first, end, reach, 0);

    const int64_t full_window = static_cast<int64_t>(std::llround(static_cast<double>(window) * to_base));
    const int64_t fine = static_cast<int64_t>(std::llround(fine_window_seconds * in.base_rate));
    const int64_t full_offset = static_cast<int64_t>(std::llround(static_cast<double>(offset) * to_base));
    const int64_t inner = full_offset + (full_window - fine) / 2;
    if (inner < 0 || inner + fine > in.track.full_length) return placed;
    int64_t at = static_cast<int64_t>(std::llround(static_cast<double>(coarse) * to_base)) + (inner - full_offset);
    const int64_t w = in.fine_half_width;
    if (w > 1) {
        first = std::max<int64_t>(0, at);
        end = std::min<int64_t>(in.base.full_length, at + fine);
        if (end - first - 2 * w < fine / 2) return placed;
        at -= best_fine_lag(in.base.full, in.track.full + inner, at, first, end, w, 0);
    }
    placed.ok = true;
    placed.score = normalized_score(in.base.full, in.base.full_length, in.track.full + inner, fine, at);
    placed.inner = inner;
    placed.base_position = at;
    return placed;
}

// Drift read from two placed windows: track samples per base sample.
double pace(const Placed& from, const Placed& to) {
    return static_cast<double>(to.inner - from.inner) / static_cast<double>(to.base_position - from.base_position);
}

}  // namespace

DriftEstimate estimate_drift(const DriftInput& in) {
    DriftEstimate estimate;
    const int64_t window = static_cast<int64_t>(std::llround(window_seconds * in.working_rate));
    const int64_t last = in.track.working_length - window;
    if (window <= 0 || last <= window) return estimate;
    const double seconds = static_cast<double>(in.track.working_length) / in.working_rate;
    const int64_t reach = static_cast<int64_t>(std::ceil((reach_seconds + largest_drift * seconds) * in.working_rate));
    const Placed head = place_window(in, 0, window, reach);
    const Placed middle = place_window(in, last / 2, window, reach);
    const Placed tail = place_window(in, last, window, reach);
    if (!head.ok || !middle.ok || !tail.ok) return estimate;
    // Under noise a window lands anywhere and scores near 0 (below 0.01 in
    // the noise test); a drifting track's windows still score 0.25 and more.
    for (const Placed* p : {&head, &middle, &tail})
        if (std::fabs(p->score) < least_window_score) return estimate;
    if (!(head.base_position < middle.base_position && middle.base_position < tail.base_position)) return estimate;

    // Windows placed on noise land anywhere within reach; on the track they
    // agree on one pace.
    const double ratio = pace(head, tail);  // track samples per base sample
    const double ppm = (ratio - 1.0) * 1e6;
    const double first_half = (pace(head, middle) - 1.0) * 1e6;
    const double second_half = (pace(middle, tail) - 1.0) * 1e6;
    const double tolerance = std::max(agreement_ppm, agreement_share * std::fabs(ppm));
    if (std::fabs(first_half - ppm) > tolerance || std::fabs(second_half - ppm) > tolerance) return estimate;
    if (std::fabs(ppm) > largest_drift * 1e6) return estimate;
    estimate.known = true;
    estimate.ppm = ppm;
    // A drifting window matches best where its middle lines up; step back
    // from there to the first sample at the track's true pace.
    const double half = std::round(fine_window_seconds * in.base_rate) / 2;
    estimate.first_sample = static_cast<int64_t>(std::llround(static_cast<double>(head.base_position) + half -
                                                              (static_cast<double>(head.inner) + half) / ratio));
    return estimate;
}

}  // namespace varnow
