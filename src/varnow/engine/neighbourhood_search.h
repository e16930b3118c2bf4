#pragma once

#include <cstddef>
#include <cstdint>

#include "scratch_buffer.h"

namespace varnow {

// Searches every lag within `reach` base samples of a candidate start at the
// base's own rate, in one transform per candidate, so a true place that a
// coarse candidate only came near (the music repeats a beat later, or the
// working rate blurred two peaks together) is still found. The track's
// stretch that is searched is fixed once: its loudest `longest` samples (the
// whole track when shorter), transformed once for every candidate.
class NeighbourhoodSearch {
public:
    NeighbourhoodSearch(const float* base, int64_t base_length, const float* track, int64_t track_length,
                        int64_t reach, int64_t longest, int threads);

    struct Found {
        int64_t start = 0;  // of the whole track, in base samples
        double score = 0;   // normalised, of the searched stretch; signed
    };
    // The start within `reach` of `around` whose normalised score is largest:
    // in absolute value for polarity 0, else with that sign. The first of
    // equals (the most negative lag) wins.
    Found best_near(int64_t around, int polarity) const;

private:
    const float* base_;
    int64_t base_length_;
    int64_t reach_;
    int threads_;
    int64_t offset_ = 0;  // of the searched stretch within the track
    int64_t length_ = 0;  // of the searched stretch
    double energy_ = 0;   // of the searched stretch
    std::size_t size_ = 0;
    ScratchBuffer<float> spectrum_;  // the stretch zero-padded to size_
};

}  // namespace varnow
