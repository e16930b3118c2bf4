/*
 * Measures WAV files slice by slice and gathers what the run reports. Files are taken in order;
 * the header sends each one down the 16-bit path, which sums batches of slices side by side where
 * it can, or down the slower path for other sample formats. Both end each complete slice in
 * finish_slice, which updates the slice extremes, hands the record to the sink and stores it in
 * the heap that the selection is drawn from. The extremes and the heap span all files and are not
 * reset between runs.
 */
#include "moment_analyser.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "deep_samples.h"
#include "file_batches.h"
#include "file_reader.h"
#include "sample_block.h"
#include "wav_header.h"

namespace tamsic {

namespace {

// Above this, slices are summed one after the other to keep memory small.
constexpr std::size_t max_batch_bytes = 64u << 20;

}  // namespace

std::size_t selection_count(std::size_t records, uint32_t top_percent) {
    const uint64_t product = static_cast<uint64_t>(records) * top_percent;
    const float share = static_cast<float>(product) / 100.0f;
    // Truncation drops the fraction: 7 slices at 30 percent give 2.1, so 2 are selected, and 3
    // slices give 0.9, so none. The cap holds for percentages above 100 and for a share that
    // single precision rounds up, because take_top must not meet an empty heap.
    return std::min(static_cast<std::size_t>(share), records);
}

MomentAnalyser::MomentAnalyser(const Settings& settings, SliceSink& slices, std::ostream& err)
    : settings_(settings), slices_(slices), err_(err) {
    // A minimum starts at the largest float and a maximum at -1, below any magnitude, so the first
    // 16-bit sample replaces both.
    const float largest = std::numeric_limits<float>::max();
    extremes_ = Extremes{largest, -1.0f, largest, -1.0f};
}

AnalysisResult MomentAnalyser::run() {
    AnalysisResult result;
    for (std::size_t i = 0; i < settings_.paths.size(); ++i) {
        result.outcome = analyse_file(static_cast<uint32_t>(i), settings_.paths[i]);
        if (result.outcome == AnalysisResult::Outcome::not_16_bit)
            result.not_16_bit_path = settings_.paths[i];
        // The first file that does not finish ends the run. The extremes and the selection are
        // then not filled in, though slices measured so far have already reached the sink.
        if (result.outcome != AnalysisResult::Outcome::done) return result;
    }
    result.extremes = extremes_;
    result.selection = take_selection();
    return result;
}

AnalysisResult::Outcome MomentAnalyser::analyse_file(uint32_t file_index, const std::string& path) {
    FileReader reader;
    if (!reader.open(path)) {
        err_ << "tamsic: " << path << ": Cannot open wave file. " << reader.error() << '\n';
        return AnalysisResult::Outcome::failed;
    }
    WavFormat format;
    std::string error;
    // The order matters: find_data_chunk goes on from where read_wav_format leaves the reader.
    if (!read_wav_format(reader, format, error, settings_.any_depth) || !find_data_chunk(reader, error)) {
        err_ << "tamsic: " << path << ": Cannot read wave file. " << error << '\n';
        return AnalysisResult::Outcome::failed;
    }
    const bool deep = format.bits_per_sample != 16 || format.is_float;
    // Nothing is written to err_ here; run puts the path in the result instead.
    if (deep && !settings_.any_depth) return AnalysisResult::Outcome::not_16_bit;
    // The product needs 64 bits to be checked: 100,000 s at 48,000 Hz is 4,800,000,000 frames,
    // above the 32-bit limit of 4,294,967,295.
    uint64_t product = uint64_t(settings_.slice_seconds) * format.sample_rate;
    if (product > std::numeric_limits<uint32_t>::max()) {
        err_ << "tamsic: " << path << ": a slice of " << settings_.slice_seconds << " s at "
             << format.sample_rate << " Hz is " << product
             << " frames, more than a 32-bit frame count holds\n";
        return AnalysisResult::Outcome::failed;
    }
    // This must not be 0, or the summing loops would take no frames and never end.
    const uint32_t frames_per_slice = static_cast<uint32_t>(product);
    if (deep) return analyse_deep_samples(file_index, reader, format, frames_per_slice);
    const std::size_t frame_bytes = 2u * format.channels;

    const std::size_t slice_bytes = std::size_t(frames_per_slice) * frame_bytes;
    // For example, 5 s of 48,000 Hz stereo is 240,000 frames of 4 bytes, 960,000 bytes a slice and
    // 7,680,000 a batch.
    const std::size_t batch_bytes = batch_slices * slice_bytes;

    SliceCursor cursor;
    uint32_t slice_index = 0;
    // The index is shared by the file batches and the buffered loop, so numbering runs on from one
    // to the other.
    auto on_slice = [&](float acc) {
        finish_slice(file_index, slice_index, acc, frames_per_slice);
        ++slice_index;
    };
    // A regular file's whole batches are read at their own offsets; what is
    // left (and any input that can only be read in order) goes on below.
    uint64_t offset = 0, size = 0;
    const bool regular = reader.regular_file_position(offset, size);
    if (regular) {
        const uint64_t consumed =
            sum_file_batches(reader, offset, size, format.channels, frames_per_slice,
                             extremes_.sample_min, extremes_.sample_max, on_slice);
        // The samples of the consumed bytes are already in the sums and the extremes; moving past
        // them keeps the loop below from counting them twice.
        if (consumed > 0 && !reader.seek(offset + consumed)) {
            err_ << "tamsic: " << path << ": Cannot read wave file. " << reader.error() << '\n';
            return AnalysisResult::Outcome::failed;
        }
    }
    // Input that can only be read in order sums whole batches from one large
    // buffer (what a regular file leaves is less than a batch).
    const bool batched = !regular && batch_bytes <= max_batch_bytes;
    // The loop holds input back until a whole batch is buffered. A buffer smaller than a batch
    // would leave it consuming nothing.
    if (batched) reader.grow(batch_bytes + (4u << 20));
    std::size_t folded = 0;  // leading buffered bytes already in the extremes
    for (;;) {
        bool more = reader.refill();
        std::size_t bytes = reader.available() / frame_bytes * frame_bytes;
        // Bytes held back by the last pass were folded then, so only the new ones are read. With
        // batches of 7,680,000 bytes and 9,000,000 buffered, one batch is consumed and the next
        // pass starts folding at 1,320,000.
        fold_sample_extremes(reader.data() + folded, (bytes - folded) / 2, extremes_.sample_min,
                             extremes_.sample_max);
        std::size_t done = 0;
        // Batch sums start from zero, so a batch may begin only on a slice boundary, with the
        // cursor empty.
        while (batched && cursor.frames_done == 0 && bytes - done >= batch_bytes) {
            float sums[batch_slices];
            sum_slice_batch(reader.data() + done, format.channels, frames_per_slice, sums);
            for (float acc : sums) on_slice(acc);
            done += batch_bytes;
        }
        // A remainder too short for a batch waits for more input, unless the
        // input has ended or batches are not used.
        if (!more || !batched || cursor.frames_done != 0) {
            // With batches in use this runs only on the last pass, for slices too few to fill a
            // batch.
            add_frames(reader.data() + done, (bytes - done) / frame_bytes, format.channels,
                       frames_per_slice, cursor, on_slice);
            done = bytes;
        }
        reader.consume(done);
        folded = bytes - done;
        // Frames still in the cursor at the end of input do not fill a slice, so no record is made
        // of them, but their samples stay in the extremes.
        if (!more) break;
    }
    // Whole samples of a trailing partial frame still count as read.
    fold_sample_extremes(reader.data(), reader.available() / 2, extremes_.sample_min,
                         extremes_.sample_max);
    return AnalysisResult::Outcome::done;
}

// Other sample depths, read in order: a slower path than the 16-bit one,
// for recorders' 24-bit and float files.
AnalysisResult::Outcome MomentAnalyser::analyse_deep_samples(uint32_t file_index, FileReader& reader,
                                                            const WavFormat& format, uint32_t frames_per_slice) {
    const std::size_t frame_bytes = format.bits_per_sample / 8u * format.channels;
    // A frame may be larger than the buffer (65,535 channels of doubles).
    reader.grow(2 * frame_bytes);
    uint32_t slice_index = 0;
    SliceCursor cursor;
    for (;;) {
        const bool more = reader.refill();
        const std::size_t frames = reader.available() / frame_bytes;
        const uint8_t* bytes = reader.data();
        for (std::size_t left = frames; left > 0;) {
            // Never goes past the end of the slice: with 239,000 of 240,000 frames done and 4,096
            // buffered, 1,000 finish this slice and 3,096 start the next.
            const std::size_t take = std::min<std::size_t>(left, frames_per_slice - cursor.frames_done);
            cursor.acc = add_deep_frames(bytes, take, format, cursor.acc, extremes_.sample_min, extremes_.sample_max);
            cursor.frames_done += static_cast<uint32_t>(take);
            bytes += take * frame_bytes;
            left -= take;
            if (cursor.frames_done == frames_per_slice) {
                finish_slice(file_index, slice_index++, cursor.acc, frames_per_slice);
                cursor = SliceCursor{};
            }
        }
        // A partial frame stays buffered until the next refill completes it.
        reader.consume(frames * frame_bytes);
        if (!more) break;
    }
    return AnalysisResult::Outcome::done;
}

// Slices must arrive in input order, since the order of insertion can decide which of several
// equal levels the heap gives up first. The extremes keep the raw sum, while the record holds the
// mean per frame.
void MomentAnalyser::finish_slice(uint32_t file_index, uint32_t slice_index, float acc,
                                  uint32_t frames_per_slice) {
    if (acc > extremes_.slice_sum_max) extremes_.slice_sum_max = acc;
    if (acc < extremes_.slice_sum_min) extremes_.slice_sum_min = acc;
    SliceLevel record{file_index, slice_index, acc / static_cast<float>(frames_per_slice)};
    slices_.slice(record);
    level_heap_.insert(record);
}

std::vector<SliceLevel> MomentAnalyser::take_selection() {
    const std::size_t count = selection_count(level_heap_.size(), settings_.top_percent);

    std::vector<SliceLevel> selection;
    selection.reserve(count);
    for (std::size_t i = 0; i < count; ++i) selection.push_back(level_heap_.take_top());
    // The heap gives slices loudest first; this puts them back in input order. No two records
    // share both indices, so the result does not depend on how the sort treats ties.
    std::sort(selection.begin(), selection.end(), [](const SliceLevel& a, const SliceLevel& b) {
        return a.file_index != b.file_index ? a.file_index < b.file_index
                                            : a.slice_index < b.slice_index;
    });

    return selection;
}

}  // namespace tamsic
