/*
 * Implements the C interface: checks arguments, converts and normalises audio, keeps the base in
 * the engine and passes tracks on to the placement and fine searches. The exported calls that
 * process audio wrap an internal function in guarded, which turns exceptions into a status code.
 * Setting the base stores a full-rate source, samples or reader, plus a working-rate copy, and
 * base_working then doubles as the flag that a base exists. Placing a track stores its quality and
 * occurrences in the engine, where the getters read them until the next placement.
 */
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "coarse_limits.h"
#include "coarse_peaks.h"
#include "engine_state.h"
#include "fft_threads.h"
#include "fine_search.h"
#include "resampler.h"
#include "scratch_buffer.h"
#include "signal_ops.h"
#include "track_placement.h"
#include "transforms.h"
#include "varnow.h"

namespace {

// Counts above 2^53 no longer convert exactly between double and integer.
constexpr double largest_exact_count = 9007199254740992.0;

uint64_t round_unsigned(double value) { return static_cast<uint64_t>(std::round(value)); }

// NaN fails the first comparison and infinity the second test.
bool valid_rate(double rate) { return rate > 0 && std::isfinite(rate); }

// The order decides which code is returned when several things are wrong: a null handle first,
// then a missing base, then bad arguments. The handle must be tested before it is read.
int check_track_call(const varnow_t* v, int format, const void* samples, uint64_t count, double rate) {
    if (!v) return VARNOW_NULL_OBJECT;
    if (!v->base_working) return VARNOW_BASE_NOT_SET;
    if (!valid_rate(rate)) return VARNOW_INVALID_ARGUMENT;
    if (count == 0) return VARNOW_INVALID_ARGUMENT;
    if (!varnow::is_supported_format(format)) return VARNOW_INVALID_ARGUMENT;
    if (!samples) return VARNOW_INVALID_ARGUMENT;
    return VARNOW_OK;
}

// Runs an entry's body so that no C++ exception crosses into a C caller: an
// allocation that fails (a count too large for memory) or anything else
// thrown inside becomes the invalid-argument status, the engine unchanged.
template <typename Body>
int guarded(Body body) {
    try {
        return body();
    } catch (...) {
        return VARNOW_INVALID_ARGUMENT;
    }
}

// The track as the searches use it: converted and normalised at its own rate.
varnow::SampleBuffer prepared_track(int format, const void* samples, uint64_t count, int threads) {
    varnow::SampleBuffer track;
    varnow::convert_to_samples(format, samples, count, track);
    varnow::normalize(track.data(), track.size(), threads);
    return track;
}

// Fine search on an already prepared track; false when it does not run.
bool refine_start(const varnow_t* v, const varnow::SampleBuffer& prepared, double rate, int64_t& start) {
    const int64_t w = varnow::fine_half_width(v);
    // A half width of 1 or less leaves nothing to search, so the start stays as given.
    if (w <= 1) return false;
    varnow::SampleBuffer scratch;
    // Brings the track to the base's rate, so its length and the lag count in base samples. A
    // 24000 Hz track against a 48000 Hz base has ratio 2.
    const varnow::SampleBuffer* track = &varnow::track_at_ratio(v, prepared, v->base_rate / rate, scratch);
    const int64_t length = static_cast<int64_t>(track->size());
    // The overlap of track and base, in base samples. Start -100 with length 1000 on a base of
    // 5000 gives 0 to 900; start 6000 gives an end of 5000 before its first sample, so no search
    // runs.
    const int64_t first = std::max<int64_t>(0, start);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(v->base_length), start + length);
    if (end < first) return false;
    // The lag has the opposite sign to the shift: a lag of 3 moves a start of 100 to 97.
    start -= v->base_full.fine_lag(track->data(), start, first, end, w, 1, v->fft_threads);
    return true;
}

// Records the base's facts for later calls. Size and energy are taken before the move, which gives
// the samples away. Since base_working marks the base as set, anything thrown before that
// assignment leaves the engine still accepting a base.
void keep_working_base(varnow_t* v, varnow::SampleBuffer working, uint64_t count, double sample_rate) {
    v->base_length = count;
    v->base_working_length = working.size();
    v->base_working_energy = varnow::running_energy(working.data(), working.size());
    v->base_working = std::move(working);
    v->base_rate = sample_rate;
}

int set_base_audio(varnow_t* v, int format, const void* samples, uint64_t count, double sample_rate) {
    if (!v) return VARNOW_NULL_OBJECT;
    if (v->base_working) return VARNOW_BASE_ALREADY_SET;
    if (!varnow::is_supported_format(format)) return VARNOW_INVALID_ARGUMENT;
    // No result against an empty base or a base without a rate has a meaning.
    if (count == 0 || !valid_rate(sample_rate) || !samples) return VARNOW_INVALID_ARGUMENT;

    varnow::SampleBuffer base;
    varnow::convert_to_samples(format, samples, count, base);
    varnow::normalize(base.data(), base.size(), v->fft_threads);
    // Working samples per base sample: 48000 samples at 48000 Hz with a working rate of 12000 give
    // ratio 0.25 and an estimate of 12000.
    const double ratio = v->working_rate / sample_rate;
    const double estimate = std::round(static_cast<double>(count) * ratio);
    // Tested before the cast, as converting an out-of-range double to an integer is undefined.
    // Written as a negation so that NaN is refused as well as infinity.
    if (!(estimate >= 0 && estimate < largest_exact_count)) return VARNOW_INVALID_ARGUMENT;
    // Must run before the base buffer is moved away below, since it reads from it.
    varnow::SampleBuffer working =
        varnow::resample(base.data(), base.size(), ratio, static_cast<std::size_t>(estimate), v->resampling_quality);
    // The converted buffer becomes the base itself rather than being copied.
    v->base_full.hold(std::move(base));
    keep_working_base(v, std::move(working), count, sample_rate);
    return VARNOW_OK;
}

// Frames read from a base source at a time: a few hundred kilobytes.
constexpr uint64_t source_block = 1 << 16;

// Reads [first, first + count) of a source into `block`, silence past where it ends.
void read_block(varnow_base_reader read, void* user, uint64_t first, uint64_t count, varnow::SampleBuffer& block) {
    uint64_t got = read(user, first, count, block.data());
    // A reader reporting more than was asked for is held to count, which keeps the fill inside the
    // block.
    got = std::min(got, count);
    std::fill(block.data() + got, block.data() + count, 0.0f);
}

// Sets the base without holding it at full rate: the frames pass through one reused block, and the
// reader is kept for later searches. Both passes must see the same samples, or the level would not
// fit what is resampled.
int set_base_reader(varnow_t* v, uint64_t count, double sample_rate, varnow_base_reader read, void* user) {
    if (!v) return VARNOW_NULL_OBJECT;
    if (v->base_working) return VARNOW_BASE_ALREADY_SET;
    if (count == 0 || !valid_rate(sample_rate) || !read) return VARNOW_INVALID_ARGUMENT;
    const double ratio = v->working_rate / sample_rate;
    const double estimate = std::round(static_cast<double>(count) * ratio);
    // The frame count itself is also bounded here, since no full-size buffer is allocated that
    // would fail for a huge one.
    if (!(estimate >= 0 && estimate < largest_exact_count) || static_cast<double>(count) >= largest_exact_count)
        return VARNOW_INVALID_ARGUMENT;
    // Twice through: its level first, as the whole base is normalised,
    // then its working-rate copy from the normalised samples.
    varnow::SampleBuffer block(static_cast<std::size_t>(std::min(count, source_block)));
    varnow::LevelSums level;
    // A count of 150000 is read as blocks of 65536, 65536 and 18928 frames.
    for (uint64_t first = 0; first < count; first += source_block) {
        const uint64_t n = std::min(source_block, count - first);
        read_block(read, user, first, n, block);
        level.add(block.data(), static_cast<std::size_t>(n));
    }
    // The level is known only after the whole first pass, which is why normalising needs a second
    // one.
    const double mean = level.mean(), scale = level.scale();
    varnow::StreamingResampler resampler(ratio, static_cast<std::size_t>(estimate), v->resampling_quality);
    for (uint64_t first = 0; first < count; first += source_block) {
        const uint64_t n = std::min(source_block, count - first);
        read_block(read, user, first, n, block);
        for (uint64_t i = 0; i < n; ++i) block[i] = varnow::normalized_sample(block[i], mean, scale);
        // The last argument is true for the final block alone, telling the resampler that no more
        // input follows.
        resampler.push(block.data(), static_cast<std::size_t>(n), first + n == count);
    }
    // The same mean and scale go along with the reader, because it delivers raw samples while the
    // working copy was made from normalised ones.
    v->base_full.read_from(read, user, static_cast<int64_t>(count), mean, scale);
    keep_working_base(v, resampler.take(), count, sample_rate);
    return VARNOW_OK;
}

// Places a track: validates, prepares it, finds the best place, then stores the quality for the
// getters. Both outputs are written at the very end, so an exception on the way leaves the
// caller's values untouched.
int get_audio_range(varnow_t* v, int format, const void* samples, uint64_t count, double sample_rate, int64_t* start,
                    uint64_t* length) {
    int status = check_track_call(v, format, samples, count, sample_rate);
    if (status != VARNOW_OK) return status;
    if (!start || !length) return VARNOW_INVALID_ARGUMENT;

    varnow::SampleBuffer prepared = prepared_track(format, samples, count, v->fft_threads);
    const varnow::Placement placed = varnow::find_placement(v, prepared, sample_rate);
    // The track's length in base samples, from the nominal rates without any drift: 44100 samples
    // at 44100 Hz on a 48000 Hz base give 48000.
    const uint64_t found_length = round_unsigned(static_cast<double>(count) * v->base_rate / sample_rate);
    v->quality = placed.quality;
    v->has_quality = true;
    // Cleared even when the search is off, so that places of an earlier track are not reported for
    // this one.
    v->occurrences.clear();
    if (v->find_occurrences) v->occurrences = varnow::other_occurrences(v, prepared, sample_rate, placed.start);
    const int64_t found_start = placed.start;
    *start = found_start;
    *length = found_length;
    return VARNOW_OK;
}

// Moves a caller's start by the fine search alone, leaving the stored quality and occurrences as
// they are.
int refine_audio_range(varnow_t* v, int format, const void* samples, uint64_t count, double sample_rate,
                       int64_t* start) {
    int status = check_track_call(v, format, samples, count, sample_rate);
    if (status != VARNOW_OK) return status;
    if (!start) return VARNOW_INVALID_ARGUMENT;
    // Checked before the track is converted, to spare that work when the search would not run; the
    // call still succeeds with the start unchanged.
    if (varnow::fine_half_width(v) <= 1) return VARNOW_OK;
    varnow::SampleBuffer prepared = prepared_track(format, samples, count, v->fft_threads);
    int64_t refined = *start;
    // The result can be ignored: where no search runs, refined still equals the caller's start.
    refine_start(v, prepared, sample_rate, refined);
    *start = refined;
    return VARNOW_OK;
}

}  // namespace

extern "C" {

varnow_t* varnow_create(double working_rate, int32_t threads) {
    // Every later position is divided by the working rate.
    if (!valid_rate(working_rate)) return nullptr;
    varnow::install_fft_threads();
    // This entry is not wrapped in guarded, so a failed allocation has to come back as null rather
    // than as an exception.
    auto* v = new (std::nothrow) varnow_t;
    if (!v) return nullptr;
    v->working_rate = working_rate;
    v->fft_threads = threads < 1 ? 1 : threads;
    return v;
}

// Stores the setting without redoing anything: a base already set keeps the working copy made at
// the earlier quality, so set it before the base.
int varnow_set_resampling_quality(varnow_t* v, int32_t quality) {
    if (!v) return VARNOW_NULL_OBJECT;
    if (quality < 0 || quality > 4) return VARNOW_INVALID_ARGUMENT;
    v->resampling_quality = quality;
    return VARNOW_OK;
}

int varnow_set_base_audio(varnow_t* v, int format, const void* samples, uint64_t count, double sample_rate) {
    return guarded([&] { return set_base_audio(v, format, samples, count, sample_rate); });
}

int varnow_set_base_reader(varnow_t* v, uint64_t count, double sample_rate, varnow_base_reader read, void* user) {
    return guarded([&] { return set_base_reader(v, count, sample_rate, read, user); });
}

uint64_t varnow_base_reader_bytes(double working_rate, uint64_t count, double sample_rate) {
    if (!(working_rate > 0 && sample_rate > 0 && std::isfinite(working_rate) && std::isfinite(sample_rate))) return 0;
    // Rounded up where setting the base rounds to nearest, so the size is not understated: 7.2
    // working samples count as 8.
    const double working = std::ceil(static_cast<double>(count) * working_rate / sample_rate);
    const double bytes = varnow::base_reader_bytes(working);
    // The limit lies just under 2^64, about 1.845e19; larger values would not fit the integer, so
    // they are reported as its maximum.
    return bytes >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

int varnow_get_audio_range(varnow_t* v, int format, const void* samples, uint64_t count, double sample_rate,
                           int64_t* start, uint64_t* length) {
    return guarded([&] { return get_audio_range(v, format, samples, count, sample_rate, start, length); });
}

int varnow_refine_audio_range(varnow_t* v, int format, const void* samples, uint64_t count, double sample_rate,
                              int64_t* start) {
    return guarded([&] { return refine_audio_range(v, format, samples, count, sample_rate, start); });
}

int varnow_get_match_quality(varnow_t* v, varnow_match_quality* quality) {
    if (!v) return VARNOW_NULL_OBJECT;
    if (!v->base_working) return VARNOW_BASE_NOT_SET;
    // has_quality turns true with the first placement, so before that there is nothing to report.
    if (!quality || !v->has_quality) return VARNOW_INVALID_ARGUMENT;
    *quality = v->quality;
    return VARNOW_OK;
}

// Takes effect at the next placement; occurrences already stored stay readable until then.
int varnow_set_find_occurrences(varnow_t* v, int32_t on) {
    if (!v) return VARNOW_NULL_OBJECT;
    v->find_occurrences = on != 0;
    return VARNOW_OK;
}

int varnow_get_occurrences(varnow_t* v, varnow_occurrence* occurrences, uint64_t capacity, uint64_t* count) {
    if (!v) return VARNOW_NULL_OBJECT;
    if (!v->base_working) return VARNOW_BASE_NOT_SET;
    // A null array is accepted with capacity 0, which lets a caller ask for the number first and
    // allocate afterwards.
    if (!count || (!occurrences && capacity > 0) || !v->has_quality) return VARNOW_INVALID_ARGUMENT;
    *count = v->occurrences.size();
    // Stops at the smaller of capacity and what was found: with 5 found and room for 2, two are
    // written while count says 5.
    for (uint64_t i = 0; i < capacity && i < v->occurrences.size(); ++i) occurrences[i] = v->occurrences[i];
    return VARNOW_OK;
}

// The handle must not be used again after this, and a reader given as the base is no longer
// needed.
int varnow_destroy(varnow_t* v) {
    if (!v) return VARNOW_NULL_OBJECT;
    delete v;
    return VARNOW_OK;
}

const char* varnow_get_error_message(int32_t code) {
    // Codes outside the enum get a text too, so the result can be printed without a null check.
    switch (code) {
        case VARNOW_OK: return "Success";
        case VARNOW_INVALID_ARGUMENT: return "Invalid argument";
        case VARNOW_BASE_ALREADY_SET: return "Base signal already set";
        case VARNOW_BASE_NOT_SET: return "Base signal not set";
        case VARNOW_NULL_OBJECT: return "NULL varnow object";
        default: return "Unknown error";
    }
}

}  // extern "C"
