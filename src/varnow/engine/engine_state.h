#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coarse_limits.h"
#include "full_rate_base.h"
#include "running_energy.h"
#include "scratch_buffer.h"
#include "signal_ops.h"
#include "varnow.h"

// The engine behind a varnow_t handle.
struct varnow_t {
    double working_rate = 0;
    double base_rate = 0;
    varnow::SampleBuffer base_working;  // empty: no base yet
    varnow::FullRateBase base_full;
    // Spectra of base_working zero-padded to a transform size; they depend
    // only on that size, so tracks of similar length share one. Two are kept:
    // a long track's opening may be placed on its own between two tracks.
    struct Spectrum {
        varnow::SampleBuffer values;
        std::size_t size = 0;
    };
    Spectrum base_spectra[2];
    // The same base brought to one level second by second, for judging a
    // weak track (see levelled_base_spectrum); made when first needed.
    Spectrum levelled_spectrum;
    uint64_t base_working_length = 0;
    uint64_t base_length = 0;
    // Running energy of base_working, for normalised coarse scores.
    varnow::RunningEnergy base_working_energy;
    // The largest transform the coarse stage makes over the whole base (and
    // keeps the base's spectrum of); past it, the base is taken in blocks,
    // so that no array is as long as a base of many hours.
    uint64_t whole_coarse_limit = varnow::default_whole_coarse_limit;
    // Threads for the transforms and for a long fine search.
    int32_t fft_threads = 1;
    int32_t resampling_quality = 2;
    bool has_quality = false;  // a track has been placed
    varnow_match_quality quality{};
    bool find_occurrences = false;
    std::vector<varnow_occurrence> occurrences;  // of the last track placed
};

namespace varnow {

// A track brought to `ratio` times its rate, with a capacity of the ceiling
// of n x ratio. A ratio of exactly 1 keeps the track itself: `scratch` stays
// empty and the result points at `track`.
const SampleBuffer& track_at_ratio(const varnow_t* v, const SampleBuffer& track, double ratio, SampleBuffer& scratch);

// Half-width of the fine search in base samples: one working-rate period.
int64_t fine_half_width(const varnow_t* v);

// Spectrum of the working-rate base zero-padded to n, kept for the next call.
const SampleBuffer& base_spectrum(varnow_t* v, std::size_t n);

// Spectrum of the working-rate base levelled (see levelled) and zero-padded
// to n, kept for the next call of the same size.
const SampleBuffer& levelled_base_spectrum(varnow_t* v, std::size_t n);

// Samples of the working rate per levelling window.
int64_t levelling_window(const varnow_t* v);

// Nearest integer, halves away from zero.
int64_t round_signed(double value);

}  // namespace varnow
