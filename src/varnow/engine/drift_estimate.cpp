#include "drift_estimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fine_search.h"
#include "neighbourhood_search.h"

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

// Where the window starting at `offset` (working-rate track samples) lies
// in the working-rate base, searched within `reach` of where the whole
// track put it; false where too little of it overlaps the base.
bool coarse_window_place(const DriftInput& in, int64_t offset, int64_t window, int64_t reach, int64_t& coarse) {
    const double to_base = in.base_rate / in.working_rate;
    const int64_t guess = static_cast<int64_t>(std::llround(static_cast<double>(in.start) / to_base)) + offset;
    // The search loses `reach` samples at each end of what overlaps the base;
    // at least half the window must be left.
    const int64_t first = std::max<int64_t>(0, guess);
    const int64_t end = std::min<int64_t>(in.base.working_length, guess + window);
    if (end - first - 2 * reach < window / 2) return false;
    // Either sign: while the whole track drifts, its own polarity is not sure.
    coarse = guess - best_fine_lag(in.base.working, in.track.working + offset, guess, first, end, reach, 0);
    return true;
}

// Places the window starting at `offset` (working-rate track samples).
Placed place_window(const DriftInput& in, int64_t offset, int64_t window, int64_t reach) {
    Placed placed;
    const double to_base = in.base_rate / in.working_rate;
    int64_t coarse = 0;
    if (!coarse_window_place(in, offset, window, reach, coarse)) return placed;

    const int64_t full_window = static_cast<int64_t>(std::llround(static_cast<double>(window) * to_base));
    const int64_t fine = static_cast<int64_t>(std::llround(fine_window_seconds * in.base_rate));
    const int64_t full_offset = static_cast<int64_t>(std::llround(static_cast<double>(offset) * to_base));
    const int64_t inner = full_offset + (full_window - fine) / 2;
    if (inner < 0 || inner + fine > in.track.full_length) return placed;
    int64_t at = static_cast<int64_t>(std::llround(static_cast<double>(coarse) * to_base)) + (inner - full_offset);
    const int64_t w = in.fine_half_width;
    if (w > 1) {
        const int64_t first = std::max<int64_t>(0, at);
        const int64_t end = std::min<int64_t>(in.base.full->length(), at + fine);
        if (end - first - 2 * w < fine / 2) return placed;
        at -= in.base.full->fine_lag(in.track.full + inner, at, first, end, w, 0, 1);
    }
    placed.ok = true;
    placed.score = in.base.full->score(in.track.full + inner, fine, at, 1);
    placed.inner = inner;
    placed.base_position = at;
    return placed;
}

// Drift read from two placed windows: track samples per base sample.
double pace(const Placed& from, const Placed& to) {
    return static_cast<double>(to.inner - from.inner) / static_cast<double>(to.base_position - from.base_position);
}

// A window of the track and where it lies in the base, both at its middle.
struct Landmark {
    double track = 0;  // base-rate track samples
    double base = 0;   // base samples
};

// How far a whitened window's peak must stand out of the correlation
// around it to count, and how far (base samples) a window may lie from the
// fitted pace before it is left out.
constexpr double least_window_peak = 8.0;
constexpr double whitened_step_seconds = 5.0;
constexpr double whitened_reach_seconds = 0.004;
constexpr double outlier_seconds = 0.0005;
constexpr std::size_t fewest_landmarks = 3;
constexpr double coarse_outlier_periods = 1.5;
// At high working rates a period is too tight for windows placed by a
// correlation that a camera's low cut turned: the pace is then also looked
// for within this much of a line, but only where most of the windows lie on
// it (a few of a long track's many windows always line up by chance).
constexpr double coarse_outlier_seconds = 0.0015;
constexpr double least_coarse_share = 0.5;

// The window of the track starting at `offset` (working-rate samples), placed
// coarsely as place_window does, then at the base's rate by the phase
// transform; false when it does not stand out.
bool whitened_landmark(const DriftInput& in, int64_t offset, int64_t window, int64_t reach, Landmark& landmark,
                       Landmark& coarse_landmark, bool& coarse_placed) {
    const double to_base = in.base_rate / in.working_rate;
    int64_t coarse = 0;
    coarse_placed = coarse_window_place(in, offset, window, reach, coarse);
    if (!coarse_placed) return false;
    const double half_window = static_cast<double>(window) * to_base / 2;
    coarse_landmark = {static_cast<double>(offset) * to_base + half_window,
                       static_cast<double>(coarse) * to_base + half_window};
    const int64_t full_window = static_cast<int64_t>(std::llround(static_cast<double>(window) * to_base));
    const int64_t fine = static_cast<int64_t>(std::llround(fine_window_seconds * in.base_rate));
    const int64_t full_offset = static_cast<int64_t>(std::llround(static_cast<double>(offset) * to_base));
    const int64_t inner = full_offset + (full_window - fine) / 2;
    if (inner < 0 || inner + fine > in.track.full_length) return false;
    const int64_t at =
        static_cast<int64_t>(std::llround(static_cast<double>(coarse) * to_base)) + (inner - full_offset);
    const int64_t fine_reach =
        std::max<int64_t>(in.fine_half_width, static_cast<int64_t>(std::ceil(whitened_reach_seconds * in.base_rate)));
    if (at - fine_reach < 0 || at + fine + fine_reach > in.base.full->length()) return false;
    const NeighbourhoodSearch search(*in.base.full, in.track.full + inner, fine, fine_reach, fine, 1);
    const NeighbourhoodSearch::Peak peak = search.whitened_peak_near(at);
    if (peak.over_rest < least_window_peak) return false;
    const double half = static_cast<double>(fine) / 2;
    landmark = {static_cast<double>(inner) + half, static_cast<double>(peak.start) + half};
    return true;
}

// Least-squares line base = a + b x track through the landmarks.
void fit_line(const std::vector<Landmark>& marks, double& a, double& b) {
    double mt = 0, mb = 0;
    for (const Landmark& m : marks) {
        mt += m.track;
        mb += m.base;
    }
    mt /= static_cast<double>(marks.size());
    mb /= static_cast<double>(marks.size());
    double tt = 0, tb = 0;
    for (const Landmark& m : marks) {
        tt += (m.track - mt) * (m.track - mt);
        tb += (m.track - mt) * (m.base - mb);
    }
    b = tt > 0 ? tb / tt : 1.0;
    a = mb - b * mt;
}

// The pace through the landmarks that lie on one line within `allowed`
// base samples (the one farthest off left out until all do) and span most
// of the track; unknown otherwise.
DriftEstimate fitted_drift(std::vector<Landmark> marks, double allowed, int64_t track_length,
                           std::size_t fewest = fewest_landmarks) {
    DriftEstimate estimate;
    double a = 0, b = 1;
    fewest = std::max(fewest, fewest_landmarks);
    while (marks.size() >= fewest) {
        fit_line(marks, a, b);
        std::size_t worst = 0;
        double worst_off = -1;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const double off = std::fabs(marks[i].base - (a + b * marks[i].track));
            if (off > worst_off) {
                worst_off = off;
                worst = i;
            }
        }
        if (worst_off <= allowed) break;
        marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    if (marks.size() < fewest) return estimate;
    if (marks.back().track - marks.front().track < 0.5 * static_cast<double>(track_length)) return estimate;
    const double ppm = (1.0 / b - 1.0) * 1e6;
    if (!(std::fabs(ppm) <= largest_drift * 1e6)) return estimate;
    estimate.known = true;
    estimate.ppm = ppm;
    estimate.first_sample = static_cast<int64_t>(std::llround(a));
    return estimate;
}

DriftEstimate whitened_drift(const DriftInput& in, int64_t window, int64_t last, int64_t reach) {
    std::vector<Landmark> marks, coarse_marks;
    const int64_t step =
        std::max<int64_t>(1, static_cast<int64_t>(std::llround(whitened_step_seconds * in.working_rate)));
    for (int64_t offset = 0;; offset = std::min(offset + step, last)) {
        Landmark m, coarse;
        bool coarse_placed = false;
        if (whitened_landmark(in, offset, window, reach, m, coarse, coarse_placed)) marks.push_back(m);
        if (coarse_placed) coarse_marks.push_back(coarse);
        if (offset == last) break;
    }
    // Windows on noise or on a repeat land off the line the others share.
    DriftEstimate estimate = fitted_drift(marks, outlier_seconds * in.base_rate, in.track.full_length);
    if (estimate.known) return estimate;
    // A large drift smears each window's sharp peak: the working-rate
    // places give the pace roughly, for the track to be steadied by it and
    // measured again.
    const double period_allowed = coarse_outlier_periods / in.working_rate * in.base_rate;
    estimate = fitted_drift(coarse_marks, period_allowed, in.track.full_length);
    const double wider = coarse_outlier_seconds * in.base_rate;
    if (!estimate.known && wider > period_allowed)
        estimate = fitted_drift(
            coarse_marks, wider, in.track.full_length,
            static_cast<std::size_t>(std::ceil(least_coarse_share * static_cast<double>(coarse_marks.size()))));
    estimate.rough = estimate.known;
    return estimate;
}

}  // namespace

DriftEstimate estimate_drift(const DriftInput& in) {
    DriftEstimate estimate;
    const int64_t window = static_cast<int64_t>(std::llround(window_seconds * in.working_rate));
    const int64_t last = in.track.working_length - window;
    if (window <= 0 || last <= window) return estimate;
    const double seconds = static_cast<double>(in.track.working_length) / in.working_rate;
    const int64_t reach = static_cast<int64_t>(std::ceil((reach_seconds + largest_drift * seconds) * in.working_rate));
    if (in.whitened) return whitened_drift(in, window, last, reach);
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
