#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "command_line.h"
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

// How many of `records` slices the loudest `top_percent` are: the product is
// taken in 64 bits (a 32-bit product wraps above about 43 million slices),
// then divided in single precision and truncated.
std::size_t selection_count(std::size_t records, uint32_t top_percent);

// One run over all input files: writes the three result lines to `out` and
// diagnostics to `err`, and returns the exit status.
class MomentAnalyser {
public:
    MomentAnalyser(const Settings& settings, std::ostream& out, std::ostream& err);
    int run();

private:
    enum class FileResult { done, failed, not_16_bit };
    FileResult analyse_file(uint32_t file_index, const std::string& path);
    void finish_slice(uint32_t file_index, uint32_t slice_index, float acc, uint32_t frames_per_slice);
    void write_selection();

    const Settings& settings_;
    std::ostream& out_;
    std::ostream& err_;
    Extremes extremes_;
    LevelHeap level_heap_;
};

}  // namespace tamsic
