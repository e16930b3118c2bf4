#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

#include "scratch_buffer.h"
#include "varnow.h"

namespace varnow {

// The base at its own rate, normalised, as the searches at that rate see it:
// held whole (a base handed over as samples), or read back from its source a
// stretch at a time (a base too long to hold, of which only the working-rate
// copy stays in memory). Both give the same samples.
class FullRateBase {
public:
    void hold(SampleBuffer samples);
    // `mean` and `scale` as the base was normalised with (see normalize).
    void read_from(varnow_base_reader read, void* user, int64_t length, double mean, double scale);

    int64_t length() const { return length_; }

    // Samples [first, end) of the base, within it; silence where the source
    // ends early.
    void copy(int64_t first, int64_t end, float* out) const;

    // best_fine_lag and normalized_score against the base.
    int64_t fine_lag(const float* track, int64_t start, int64_t first, int64_t end, int64_t w, int polarity,
                     int threads) const;
    double score(const float* track, int64_t track_length, int64_t start, int threads) const;
    // The fine search around `start` (where w > 1 and the track overlaps
    // the base), then the score where it lands: fine_lag, then score, from
    // one read of the base.
    double fine_place(const float* track, int64_t track_length, int64_t& start, int64_t w, int polarity,
                      int threads) const;

private:
    // normalized_score at `start` on `held`, samples of the base from
    // `held_first` that cover the track's overlap there.
    double score_within(const float* held, int64_t held_first, const float* track, int64_t track_length,
                        int64_t start, int threads) const;
    // [first, end) within the base, pointing into the held samples or into `owned`.
    const float* stretch(int64_t first, int64_t end, SampleBuffer& owned) const;

    // Block `index` of the source, normalised, from the blocks kept (the
    // candidates of one track lie near each other, and each is searched
    // more than once), read when it is not there. Called under reading_.
    const float* block(int64_t index) const;

    SampleBuffer held_;
    varnow_base_reader read_ = nullptr;
    void* user_ = nullptr;
    double mean_ = 0;
    double scale_ = 0;
    int64_t length_ = 0;
    mutable std::mutex reading_;  // one reader, shared by every search thread
    struct Block {
        int64_t index;
        SampleBuffer samples;
    };
    mutable std::list<Block> blocks_;  // most recently used first
    mutable std::unordered_map<int64_t, std::list<Block>::iterator> block_of_;
};

// The normalisation of normalize (signal_ops), worked out block by block:
// the same sums in the same order.
class LevelSums {
public:
    void add(const float* samples, std::size_t n);
    double mean() const;
    double scale() const;

private:
    double sum_ = 0;
    double energy_ = 0;
    uint64_t count_ = 0;
};

// One sample normalised as normalize does it.
inline float normalized_sample(float x, double mean, double scale) {
    return scale != 0.0 ? static_cast<float>((x - mean) / scale) : static_cast<float>(x - mean);
}

}  // namespace varnow
