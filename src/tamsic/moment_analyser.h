#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "analysis_result.h"
#include "command_line.h"
#include "file_reader.h"
#include "level_heap.h"
#include "wav_header.h"

namespace tamsic {

// How many of `records` slices the loudest `top_percent` are: the product is
// taken in 64 bits (a 32-bit product wraps above about 43 million slices),
// then divided in single precision and truncated.
std::size_t selection_count(std::size_t records, uint32_t top_percent);

// One run over all input files: every complete slice goes to `slices` as it
// is measured, diagnostics to `err`, and the extremes and the selection come
// back in the result.
class MomentAnalyser {
public:
    MomentAnalyser(const Settings& settings, SliceSink& slices, std::ostream& err);
    AnalysisResult run();

private:
    AnalysisResult::Outcome analyse_file(uint32_t file_index, const std::string& path);
    AnalysisResult::Outcome analyse_deep_samples(uint32_t file_index, FileReader& reader, const WavFormat& format,
                                                 uint32_t frames_per_slice);
    void finish_slice(uint32_t file_index, uint32_t slice_index, float acc,
                      uint32_t frames_per_slice);
    std::vector<SliceLevel> take_selection();

    const Settings& settings_;
    SliceSink& slices_;
    std::ostream& err_;
    Extremes extremes_;
    LevelHeap level_heap_;
};

}  // namespace tamsic
