#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_heap.h"

namespace tamsic {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 101;
inline constexpr int exit_not_16_bit = 255;

// Running extremes over the whole run, in single precision as printed.
struct Extremes {
    float sample_min;
    float sample_max;
    float slice_sum_min;
    float slice_sum_max;
};

// What a run over all files found, once it is over.
struct AnalysisResult {
    enum class Outcome { done, failed, not_16_bit };
    Outcome outcome = Outcome::done;
    std::string not_16_bit_path;  // the file that ended the run, for not_16_bit
    Extremes extremes{};
    std::vector<SliceLevel> selection;  // the loudest slices, in file and slice order
};

// Receives every complete slice as soon as it is measured, in order.
class SliceSink {
public:
    virtual ~SliceSink() = default;
    virtual void slice(const SliceLevel& record) = 0;
};

}  // namespace tamsic
