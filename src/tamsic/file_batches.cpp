#include "file_batches.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "sample_block.h"

namespace tamsic {

namespace {

// Bytes read per slice at a time: the eight pieces of a batch (256 KiB) are
// summed right after they are read, while they are still in the core's own
// cache; larger pieces spill to the shared cache and cost more than the
// extra reads.
constexpr std::size_t piece_bytes = 32u << 10;
constexpr std::size_t huge_page = 2u << 20;

std::size_t piece_frames_of(uint16_t channels) {
    return std::max<std::size_t>(1, piece_bytes / (2u * channels));
}

// What one batch gave: its eight sums and the extremes of its samples.
struct BatchSums {
    float sums[batch_slices] = {};
    float sample_min = 0, sample_max = 0;
    bool ok = false;
};

// Reads and sums whole batches into a buffer of its own (a piece of each of
// the eight slices at a time).
class BatchSummer {
public:
    BatchSummer(const FileReader& reader, uint64_t offset, uint64_t slice_bytes, uint16_t channels,
                uint32_t frames_per_slice, uint8_t* buffer)
        : reader_(reader),
          offset_(offset),
          slice_bytes_(slice_bytes),
          channels_(channels),
          frames_per_slice_(frames_per_slice),
          piece_frames_(piece_frames_of(channels)),
          buffer_(buffer) {}

    BatchSums sum(uint64_t batch, float sample_min, float sample_max) const {
        BatchSums out;
        out.sample_min = sample_min;
        out.sample_max = sample_max;
        const std::size_t frame_bytes = 2u * channels_;
        const std::size_t lane_bytes = piece_frames_ * frame_bytes;
        const uint64_t first = offset_ + batch * batch_slices * slice_bytes_;
        for (uint32_t done = 0; done < frames_per_slice_;) {
            const std::size_t n = std::min<std::size_t>(piece_frames_, frames_per_slice_ - done);
            const uint8_t* lanes[batch_slices];
            for (std::size_t k = 0; k < batch_slices; ++k) {
                uint8_t* lane = buffer_ + k * lane_bytes;
                if (!reader_.read_at(lane, n * frame_bytes, first + k * slice_bytes_ + uint64_t(done) * frame_bytes))
                    return out;
                fold_sample_extremes(lane, n * channels_, out.sample_min, out.sample_max);
                lanes[k] = lane;
            }
            sum_lanes(lanes, channels_, n, out.sums);
            done += static_cast<uint32_t>(n);
        }
        out.ok = true;
        return out;
    }

    static std::size_t buffer_bytes(uint16_t channels) {
        return batch_slices * piece_frames_of(channels) * 2u * channels;
    }

private:
    const FileReader& reader_;
    const uint64_t offset_, slice_bytes_;
    const uint16_t channels_;
    const uint32_t frames_per_slice_;
    const std::size_t piece_frames_;
    uint8_t* buffer_;
};

// A second thread reads and sums the odd batches while the caller does the
// even ones; each side reads its own batches and sums them from the cache,
// and they meet once per batch, to hand over its sums in file order.
class OddBatches {
public:
    OddBatches(const BatchSummer& summer, uint64_t batches) : summer_(summer), batches_(batches) {
        thread_ = std::thread([this] { run(); });
    }
    ~OddBatches() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    OddBatches(const OddBatches&) = delete;
    OddBatches& operator=(const OddBatches&) = delete;

    // The sums of the next odd batch, waiting for them.
    BatchSums take() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return full_; });
        full_ = false;
        BatchSums taken = slot_;
        lock.unlock();
        changed_.notify_all();
        return taken;
    }

private:
    void run() {
        for (uint64_t b = 1; b < batches_; b += 2) {
            // Extremes start from nothing; the caller folds them in.
            BatchSums sums = summer_.sum(b, 65536.0f, 0.0f);
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !full_; });
            if (stop_) return;
            slot_ = sums;
            full_ = true;
            lock.unlock();
            changed_.notify_all();
            if (!sums.ok) return;
        }
    }

    const BatchSummer& summer_;
    const uint64_t batches_;
    BatchSums slot_;
    bool full_ = false;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace

uint64_t sum_file_batches(const FileReader& reader, uint64_t offset, uint64_t size,
                          uint16_t channels, uint32_t frames_per_slice, float& sample_min,
                          float& sample_max, const std::function<void(float)>& on_slice) {
    const std::size_t frame_bytes = 2u * channels;
    const uint64_t slice_bytes = uint64_t(frames_per_slice) * frame_bytes;
    const uint64_t batch_bytes = batch_slices * slice_bytes;
    if (size <= offset || batch_bytes == 0) return 0;
    const uint64_t batches = (size - offset) / batch_bytes;
    if (batches == 0) return 0;

    // Both sides' buffers in one block of whole huge pages where the system
    // allows: a page fault per 4 KiB page costs more than the reads they hold.
    const std::size_t buffer = BatchSummer::buffer_bytes(channels);
    const std::size_t bytes = (2 * buffer + huge_page - 1) / huge_page * huge_page;
    void* block = nullptr;
    if (posix_memalign(&block, huge_page, bytes) != 0) throw std::bad_alloc();
    std::unique_ptr<void, decltype(&std::free)> memory(block, &std::free);
    madvise(block, bytes, MADV_HUGEPAGE);
    const BatchSummer mine(reader, offset, slice_bytes, channels, frames_per_slice, static_cast<uint8_t*>(block));
    const BatchSummer theirs(reader, offset, slice_bytes, channels, frames_per_slice,
                             static_cast<uint8_t*>(block) + buffer);

    std::unique_ptr<OddBatches> odd;
    if (batches > 1) odd = std::make_unique<OddBatches>(theirs, batches);
    for (uint64_t b = 0; b < batches; ++b) {
        const BatchSums sums = b % 2 == 0 ? mine.sum(b, sample_min, sample_max) : odd->take();
        if (!sums.ok) return b * batch_bytes;
        sample_min = std::min(sample_min, sums.sample_min);
        sample_max = std::max(sample_max, sums.sample_max);
        for (float sum : sums.sums) on_slice(sum);
    }
    return batches * batch_bytes;
}

}  // namespace tamsic
