/*
 * Lends callers the track at another rate and the base's spectra, both by reference. Cached
 * spectra are matched by transform size alone, so replacing base_working calls for clearing those
 * sizes too.
 */
#include "engine_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "resampler.h"
#include "signal_ops.h"
#include "transforms.h"

namespace varnow {

// The result refers to either `track` or `scratch`, so both must outlive its use.
const SampleBuffer& track_at_ratio(const varnow_t* v, const SampleBuffer& track, double ratio, SampleBuffer& scratch) {
    if (ratio == 1.0) return track;
    const double estimate = std::ceil(static_cast<double>(track.size()) * ratio);
    scratch = resample(track.data(), track.size(), ratio, static_cast<std::size_t>(estimate), v->resampling_quality);
    return scratch;
}

// Rounded up so that a whole period stays covered: a base at 48000 over a working rate of 11025
// (about 4.35) gives 5.
int64_t fine_half_width(const varnow_t* v) { return static_cast<int64_t>(std::ceil(v->base_rate / v->working_rate)); }

const SampleBuffer& base_spectrum(varnow_t* v, std::size_t n) {
    // The most recently used spectrum is first.
    varnow_t::Spectrum* spectra = v->base_spectra;
    if (spectra[0].size == n) return spectra[0].values;
    // The slot used longer ago comes first and, if it misses too, is overwritten. A reference
    // returned earlier may then show another size's spectrum.
    std::swap(spectra[0], spectra[1]);
    if (spectra[0].size != n) {
        spectra[0].values = fft_padded(v->base_working.data(), v->base_working_length, n, v->fft_threads);
        spectra[0].size = n;
    }
    return spectra[0].values;
}

int64_t levelling_window(const varnow_t* v) { return std::max<int64_t>(1, std::llround(v->working_rate)); }

const SampleBuffer& levelled_base_spectrum(varnow_t* v, std::size_t n) {
    varnow_t::Spectrum& spectrum = v->levelled_spectrum;
    if (spectrum.size != n) {
        const SampleBuffer level = levelled(v->base_working.data(), v->base_working_length, v->base_working_energy,
                                            levelling_window(v));
        spectrum.values = fft_padded(level.data(), v->base_working_length, n, v->fft_threads);
        spectrum.size = n;
    }
    return spectrum.values;
}

int64_t round_signed(double value) { return static_cast<int64_t>(std::round(value)); }

}  // namespace varnow
