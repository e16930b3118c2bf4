/*
 * Finds where a stretch of the track fits best near a candidate start by correlating through
 * Fourier transforms. The constructor picks the stretch and keeps its energy and spectrum, which
 * both searches then share. Each search has cross_spectrum read a window of the base and multiply
 * the spectra, transforms the product back and scans lags 0 to 2 * reach_. best_near divides by
 * the energies under each lag, while whitened_peak_near whitens the product first and measures the
 * peak against the other lags.
 */
#include "neighbourhood_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "signal_ops.h"
#include "transforms.h"

namespace varnow {

// The base is kept by reference and its length is copied here, so it must outlive this object and
// keep its source. The track is read only during construction.
NeighbourhoodSearch::NeighbourhoodSearch(const FullRateBase& base, const float* track, int64_t track_length,
                                         int64_t reach, int64_t longest, int threads)
    : base_(base), base_length_(base.length()), reach_(reach), threads_(threads) {
    length_ = std::min(track_length, longest);
    // The loudest stretch: a quiet opening says least about where it lies.
    if (length_ < track_length) {
        double window = 0, best = -1;
        for (int64_t i = 0; i < length_; ++i) window += static_cast<double>(track[i]) * track[i];
        // The window slides by adding the sample that enters and taking off the one that leaves.
        // Samples 1, 2, 3, 1 with length 2 give 5, 13, 10, so offset_ becomes 1; the first of
        // equals stays.
        for (int64_t from = 0;; ++from) {
            if (window > best) {
                best = window;
                offset_ = from;
            }
            if (from + length_ >= track_length) break;
            window += static_cast<double>(track[from + length_]) * track[from + length_] -
                      static_cast<double>(track[from]) * track[from];
        }
    }
    // Summed afresh, free of the rounding the sliding window gathers.
    for (int64_t i = 0; i < length_; ++i) energy_ += static_cast<double>(track[offset_ + i]) * track[offset_ + i];
    // Room for the stretch at the furthest lag keeps the circular correlation from wrapping:
    // length 1000 and reach 100 need 1200 samples, and lag 200 ends at 1199.
    size_ = static_cast<std::size_t>(get_common_size(static_cast<uint64_t>(length_ + 2 * reach_)));
    spectrum_ = fft_padded(track + offset_, static_cast<std::size_t>(length_), size_, threads_);
}

SampleBuffer NeighbourhoodSearch::cross_spectrum(int64_t around, std::vector<double>* energy) const {
    // The base from `reach` before the stretch's place to `reach` after its
    // end, silent outside the base; lag k puts the stretch at window[k].
    const int64_t from = around + offset_ - reach_;
    const int64_t window_length = length_ + 2 * reach_;
    SampleBuffer window(size_);
    std::fill(window.data(), window.data() + size_, 0.0f);
    const int64_t first = std::max<int64_t>(0, from), end = std::min(base_length_, from + window_length);
    // A window beginning at -30 gets base sample 0 at window[30], so lags keep their meaning at
    // the base's edges.
    if (end > first) base_.copy(first, end, window.data() + (first - from));
    if (energy) {
        // Running sums with a leading zero: the energy under the stretch at lag k is entry k +
        // length_ minus entry k.
        energy->assign(static_cast<std::size_t>(window_length) + 1, 0.0);
        for (int64_t i = 0; i < window_length; ++i)
            (*energy)[static_cast<std::size_t>(i) + 1] =
                (*energy)[static_cast<std::size_t>(i)] +
                static_cast<double>(window[static_cast<std::size_t>(i)]) * window[static_cast<std::size_t>(i)];
    }
    const SampleBuffer spectrum = fft(window.data(), size_, threads_);
    const std::size_t bins = size_ / 2 + 1;
    SampleBuffer product(2 * bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // The stretch's imaginary part is negated (its conjugate), which makes the product a
        // correlation instead of a convolution.
        const float a = spectrum_[2 * k], b = -spectrum_[2 * k + 1];
        const float c = spectrum[2 * k], d = spectrum[2 * k + 1];
        product[2 * k] = a * c - b * d;
        product[2 * k + 1] = a * d + b * c;
    }
    return product;
}

NeighbourhoodSearch::Found NeighbourhoodSearch::best_near(int64_t around, int polarity) const {
    Found found{around, 0.0};
    if (length_ <= 0 || !(energy_ > 0)) return found;
    const int64_t from = around + offset_ - reach_;
    if (std::min(base_length_, from + length_ + 2 * reach_) <= std::max<int64_t>(0, from)) return found;
    std::vector<double> energy;
    const SampleBuffer product = cross_spectrum(around, &energy);
    const SampleBuffer correlation = ifft(product.data(), size_, threads_);
    double best = -HUGE_VAL;
    for (int64_t k = 0; k <= 2 * reach_; ++k) {
        const double e = energy[static_cast<std::size_t>(k + length_)] - energy[static_cast<std::size_t>(k)];
        // A silent piece of the base has no defined score, and dividing by its energy would fail.
        if (!(e > 0)) continue;
        // Dividing by size_ undoes the scaling of the forward and inverse transforms; the energies
        // then bring the score to about -1..1.
        const double score = correlation[static_cast<std::size_t>(k)] / static_cast<double>(size_) / std::sqrt(e * energy_);
        const double ranked = polarity == 0 ? std::fabs(score) : polarity * score;
        if (ranked > best) {
            best = ranked;
            // Lag reach_ is around itself: with reach 100, k = 130 means 30 samples later. The
            // score keeps its sign even when ranked by absolute value.
            found = {around - reach_ + k, score};
        }
    }
    return found;
}

NeighbourhoodSearch::Peak NeighbourhoodSearch::whitened_peak_near(int64_t around) const {
    Peak peak{around, 0.0};
    if (length_ <= 0 || !(energy_ > 0)) return peak;
    SampleBuffer product = cross_spectrum(around, nullptr);
    whiten(product, size_);
    const SampleBuffer correlation = ifft(product.data(), size_, threads_);
    // Below any absolute value, so lag 0 is taken first even when the correlation is zero.
    double best = -1, squares = 0;
    int64_t best_k = 0;
    for (int64_t k = 0; k <= 2 * reach_; ++k) {
        const double value = correlation[static_cast<std::size_t>(k)] / static_cast<double>(size_);
        squares += value * value;
        if (std::fabs(value) > best) {
            best = std::fabs(value);
            best_k = k;
            peak = {around - reach_ + k, value, 0.0};
        }
    }
    // The rest: every lag searched but the peak and its two neighbours.
    int64_t rest = 0;
    for (int64_t k = std::max<int64_t>(0, best_k - 1); k <= std::min<int64_t>(2 * reach_, best_k + 1); ++k) {
        const double value = correlation[static_cast<std::size_t>(k)] / static_cast<double>(size_);
        squares -= value * value;
        ++rest;
    }
    // With reach 100, a peak inside the range leaves 198 of 201 lags, and one at either edge 199.
    rest = 2 * reach_ + 1 - rest;
    // Subtraction can leave nothing, or a rounding error below zero; over_rest then stays 0.
    if (rest > 0 && squares > 0) peak.over_rest = best / std::sqrt(squares / static_cast<double>(rest));
    return peak;
}

}  // namespace varnow
