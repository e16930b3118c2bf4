/*
 * Correlates a whole track with the whole base and answers questions about lags from the result.
 * The constructor computes the cross-spectrum and the plain correlation. The other fields are
 * built by field() on first request and cached in values_, and each query reads its values through
 * field(). The levelled field reads the working samples again, so the buffer given to the
 * constructor must outlive the stage.
 */
#include "whole_coarse_stage.h"

#include <algorithm>
#include <cmath>

#include "signal_ops.h"
#include "transforms.h"

namespace varnow {

namespace {

// The cross-spectrum of a working-rate track zero-padded to n with a base
// spectrum of that size.
ScratchBuffer<float> cross_product(const varnow_t* v, const float* track, std::size_t length, const SampleBuffer& base,
                                   std::size_t n) {
    // Only n / 2 + 1 bins are stored for real input, two floats each: n = 8 gives 5 bins and 10
    // floats.
    const SampleBuffer track_spectrum = fft_padded(track, length, n, v->fft_threads);
    const std::size_t bins = n / 2 + 1;
    ScratchBuffer<float> product(2 * bins);
    conjugate_product(track_spectrum.data(), base.data(), product.data(), bins);
    return product;
}

std::size_t index_of(CoarseField field) { return static_cast<std::size_t>(field); }

}  // namespace

// The transform covers both lengths together so that negative lags, which wrap to the end of the
// array, cannot land on positive ones: a track of 3 and a base of 5 have lags -2 to 4, seven
// values in 8 slots.
WholeCoarseStage::WholeCoarseStage(varnow_t* v, const SampleBuffer& working, int64_t separation)
    : v_(v),
      working_(working),
      separation_(separation),
      n_(static_cast<std::size_t>(get_common_size(working.size() + v->base_working_length))),
      track_energy_(running_energy(working.data(), working.size())) {
    product_ = cross_product(v, working.data(), working.size(), base_spectrum(v, n_), n_);
    values_[index_of(CoarseField::plain)] = ifft(product_.data(), n_, v->fft_threads);
}

// The result points into values_, so it must not be used after drop() of the same field.
CoarseCorrelation WholeCoarseStage::field(CoarseField which) {
    const uint64_t t = working_.size();
    // Either choice lies between the base length and n_ - t, past the last positive lag and before
    // the first wrapped negative one.
    const uint64_t limit = t < v_->base_working_length ? n_ - t : v_->base_working_length;
    // Starts on the plain values because the normalized case reads them as its input; the pointer
    // is switched to the requested field at the end.
    CoarseCorrelation c{values_[index_of(CoarseField::plain)].data(), n_, static_cast<int64_t>(limit),
                        static_cast<int64_t>(t), static_cast<int64_t>(v_->base_working_length)};
    SampleBuffer& values = values_[index_of(which)];
    if (!values) {
        switch (which) {
            // Already filled by the constructor, and drop() leaves it alone.
            case CoarseField::plain: break;
            case CoarseField::normalized: {
                values = SampleBuffer(n_);
                for (std::size_t j = 0; j < n_; ++j) {
                    const int64_t lag = c.lag(j);
                    values[j] = normalized_field_value(c.values[j], static_cast<double>(n_), lag, c.track_length,
                                                       c.base_length, v_->base_working_energy, track_energy_);
                }
                break;
            }
            case CoarseField::whitened: {
                // Whitening changes its argument, so it gets a copy: product_ must stay intact for
                // a rebuild after drop().
                ScratchBuffer<float> white(product_.size());
                std::copy(product_.data(), product_.data() + product_.size(), white.data());
                whiten(white, n_);
                values = ifft(white.data(), n_, v_->fft_threads);
                break;
            }
            case CoarseField::levelled: {
                // Every frequency and every passage counted alike, so that a
                // quiet passage's match stands out of the base as a loud one's does.
                const SampleBuffer level =
                    levelled(working_.data(), working_.size(), track_energy_, levelling_window(v_));
                ScratchBuffer<float> product =
                    cross_product(v_, level.data(), level.size(), levelled_base_spectrum(v_, n_), n_);
                whiten(product, n_);
                values = ifft(product.data(), n_, v_->fft_threads);
                break;
            }
        }
    }
    c.values = values.data();
    return c;
}

int64_t WholeCoarseStage::highest_lag() {
    const CoarseCorrelation c = field(CoarseField::plain);
    return c.lag(highest_index(c));
}

float WholeCoarseStage::at(CoarseField which, int64_t lag) { return field(which).at(lag); }

std::vector<int64_t> WholeCoarseStage::strongest_peaks(CoarseField which, int64_t first, std::size_t count) {
    return varnow::strongest_peaks(field(which), first, count, separation_);
}

std::vector<int64_t> WholeCoarseStage::peaks_of(CoarseField which, std::size_t count) {
    const CoarseCorrelation c = field(which);
    const std::vector<ChunkPeak> chunks = chunk_peaks(c, separation_);
    // The strongest lag: the first of the strongest chunks.
    ChunkPeak first{0, -1.0f};
    // The strict comparison keeps the earliest of equals: strengths 0.4, 0.9, 0.9 select the
    // second chunk.
    for (const ChunkPeak& chunk : chunks)
        if (chunk.strength > first.strength) first = chunk;
    std::vector<int64_t> lags{first.lag};
    for (int64_t lag : peaks_among(chunks, first, count, separation_)) lags.push_back(lag);
    return lags;
}

double WholeCoarseStage::normalized_score(int64_t lag) {
    return normalized_coarse_score(field(CoarseField::plain), lag, v_->base_working_energy, track_energy_);
}

Spread WholeCoarseStage::spread() { return correlation_spread(field(CoarseField::plain)); }

bool WholeCoarseStage::better_elsewhere(int64_t lag) {
    constexpr double margin = 1e-4;  // an exact repeat is no better
    const CoarseCorrelation scores = field(CoarseField::normalized);
    const double here = std::fabs(scores.at(lag)) + margin;
    // Covers the lags where at least one sample overlaps. Those within separation_ belong to the
    // same peak and are skipped.
    for (int64_t other = -scores.track_length + 1; other < scores.base_length; ++other)
        if (std::llabs(other - lag) > separation_ && std::fabs(scores.at(other)) > here) return true;
    return false;
}

Significance WholeCoarseStage::significance_at(int64_t lag) {
    const CoarseCorrelation white = field(CoarseField::levelled);
    double peak = 0;
    // Takes the best of three adjacent lags, leaving out a neighbour beyond the overlapping range.
    for (int64_t k = lag - 1; k <= lag + 1; ++k)
        if (white.overlaps(k)) peak = std::max(peak, static_cast<double>(std::fabs(white.at(k))));
    OtherPlaces others;
    for (int64_t k = -white.track_length + 1; k < white.base_length; ++k)
        if (std::llabs(k - lag) > separation_) others.add(k, std::fabs(white.at(k)));
    return significance_of(peak, others);
}

void WholeCoarseStage::drop(CoarseField which) {
    // The plain field stays because field() derives from it; a dropped field is recomputed when
    // next requested.
    if (which != CoarseField::plain) values_[index_of(which)] = SampleBuffer();
}

}  // namespace varnow
