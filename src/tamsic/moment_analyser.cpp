#include "moment_analyser.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "file_reader.h"
#include "float_text.h"
#include "sample_block.h"
#include "wav_header.h"

namespace tamsic {

namespace {

void write_record(std::ostream& out, const SliceLevel& r) {
    out << '[' << r.file_index << ", " << r.slice_index << ", " << format_float(r.level) << ']';
}

}  // namespace

MomentAnalyser::MomentAnalyser(const Settings& settings, std::ostream& out, std::ostream& err)
    : settings_(settings), out_(out), err_(err) {
    const float largest = std::numeric_limits<float>::max();
    extremes_ = Extremes{largest, -1.0f, largest, -1.0f};
}

int MomentAnalyser::run() {
    out_ << "Slices [";
    for (std::size_t i = 0; i < settings_.paths.size(); ++i) {
        FileResult result = analyse_file(static_cast<uint32_t>(i), settings_.paths[i]);
        if (result == FileResult::failed) return exit_failure;
        if (result == FileResult::not_16_bit) return exit_not_16_bit;
    }
    out_ << "]\n";
    out_ << "Maxmin [[" << format_float(extremes_.sample_min) << ", " << format_float(extremes_.sample_max)
         << "], [" << format_float(extremes_.slice_sum_min) << ", " << format_float(extremes_.slice_sum_max)
         << "]]\n";
    write_selection();
    return exit_success;
}

MomentAnalyser::FileResult MomentAnalyser::analyse_file(uint32_t file_index, const std::string& path) {
    FileReader reader;
    if (!reader.open(path)) {
        err_ << "tamsic: " << path << ": Cannot open wave file. " << reader.error() << '\n';
        return FileResult::failed;
    }
    WavFormat format;
    std::string error;
    if (!read_wav_format(reader, format, error) || !find_data_chunk(reader, error)) {
        err_ << "tamsic: " << path << ": Cannot read wave file. " << error << '\n';
        return FileResult::failed;
    }
    if (format.bits_per_sample != 16) {
        out_ << "Error: Only 16bit sample accepted.(" << path << ")\n";
        return FileResult::not_16_bit;
    }
    uint64_t product = uint64_t(settings_.slice_seconds) * format.sample_rate;
    if (product > std::numeric_limits<uint32_t>::max()) {
        err_ << "tamsic: " << path << ": a slice of " << settings_.slice_seconds << " s at "
             << format.sample_rate << " Hz is " << product
             << " frames, more than a 32-bit frame count holds\n";
        return FileResult::failed;
    }
    const uint32_t frames_per_slice = static_cast<uint32_t>(product);
    const std::size_t frame_bytes = 2u * format.channels;

    SliceCursor cursor;
    uint32_t slice_index = 0;
    auto on_slice = [&](float acc) {
        finish_slice(file_index, slice_index, acc, frames_per_slice);
        ++slice_index;
    };
    while (reader.refill() || reader.available() > 0) {
        std::size_t frames = reader.available() / frame_bytes;
        if (frames == 0) break;  // only a partial frame is left and no more input
        std::size_t bytes = frames * frame_bytes;
        fold_sample_extremes(reader.data(), bytes / 2, extremes_.sample_min, extremes_.sample_max);
        add_frames(reader.data(), frames, format.channels, frames_per_slice, cursor, on_slice);
        reader.consume(bytes);
    }
    // Whole samples of a trailing partial frame still count as read.
    fold_sample_extremes(reader.data(), reader.available() / 2, extremes_.sample_min, extremes_.sample_max);
    return FileResult::done;
}

void MomentAnalyser::finish_slice(uint32_t file_index, uint32_t slice_index, float acc,
                                  uint32_t frames_per_slice) {
    if (acc > extremes_.slice_sum_max) extremes_.slice_sum_max = acc;
    if (acc < extremes_.slice_sum_min) extremes_.slice_sum_min = acc;
    SliceLevel record{file_index, slice_index, acc / static_cast<float>(frames_per_slice)};
    if (!level_heap_.empty()) out_ << ", ";
    write_record(out_, record);
    level_heap_.insert(record);
}

void MomentAnalyser::write_selection() {
    uint32_t product = static_cast<uint32_t>(level_heap_.size()) * settings_.top_percent;
    float share = static_cast<float>(product) / 100.0f;
    std::size_t count = static_cast<std::size_t>(share);
    count = std::min(count, level_heap_.size());

    std::vector<SliceLevel> selection;
    selection.reserve(count);
    for (std::size_t i = 0; i < count; ++i) selection.push_back(level_heap_.take_top());
    std::sort(selection.begin(), selection.end(), [](const SliceLevel& a, const SliceLevel& b) {
        return a.file_index != b.file_index ? a.file_index < b.file_index : a.slice_index < b.slice_index;
    });

    out_ << "Vells [";
    for (std::size_t i = 0; i < selection.size(); ++i) {
        if (i > 0) out_ << ", ";
        write_record(out_, selection[i]);
    }
    out_ << "]\n";
}

}  // namespace tamsic
