#pragma once

#include <memory>
#include <vector>

struct SwrContext;

namespace vellsync {

// One channel brought from its rate to another by libswresample, fed a
// block at a time: the first sample out is at the first sample in, and the
// whole signal comes out, as long as it went in.
class RateConverter {
public:
    // Appends what it makes to `out`.
    RateConverter(double from, double to, std::vector<float>& out);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool ok() const { return context_ != nullptr; }
    // The next `count` samples; false when the converter fails.
    bool feed(const float* samples, long count);
    // What the filter still holds, once the last block is in.
    bool finish();

private:
    bool convert(const float* samples, long count);

    SwrContext* context_ = nullptr;
    double ratio_;
    std::vector<float>& out_;
    std::vector<float> block_;
};

}  // namespace vellsync
