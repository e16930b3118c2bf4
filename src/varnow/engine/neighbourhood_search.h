#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "full_rate_base.h"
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
    NeighbourhoodSearch(const FullRateBase& base, const float* track, int64_t track_length, int64_t reach,
                        int64_t longest, int threads);

    struct Found {
        int64_t start = 0;  // of the whole track, in base samples
        double score = 0;   // normalised, of the searched stretch; signed
    };
    // The start within `reach` of `around` whose normalised score is largest:
    // in absolute value for polarity 0, else with that sign. The first of
    // equals (the most negative lag) wins.
    Found best_near(int64_t around, int polarity) const;

    // The start within `reach` of `around` where the phase-transformed
    // correlation (every frequency counted alike) peaks in absolute value,
    // and that peak, signed. Where a camera's low cut has turned the bass's
    // phase, the plain correlation peaks a fraction of a bass period away
    // and with the wrong sign; the frequencies the camera hears well agree
    // on the true place and polarity.
    struct Peak {
        int64_t start = 0;
        double value = 0;
        double over_rest = 0;  // |value| over the RMS of the other lags searched
    };
    Peak whitened_peak_near(int64_t around) const;

private:
    // The base window around `around` (see best_near), its running energy
    // in `energy` when asked, and the cross-spectrum with the stretch.
    SampleBuffer cross_spectrum(int64_t around, std::vector<double>* energy) const;

    const FullRateBase& base_;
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
