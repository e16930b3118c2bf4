#include "file_batches.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sample_block.h"

namespace tamsic {

namespace {

// Bytes read per slice at a time. Each hand-over between the reader and the
// summing side may cost a thread wake-up, which costs more than reading the
// pieces back from the last-level cache: large pieces mean few hand-overs.
constexpr std::size_t piece_bytes = 256u << 10;
constexpr std::size_t huge_page = 2u << 20;

// A reader thread fills one slot (a piece of each of the eight slices) while
// the caller sums the other, so reading and summing overlap.
class PieceReader {
public:
    enum class State { free, full, failed };

    PieceReader(const FileReader& reader, uint64_t offset, uint64_t batches, uint64_t slice_bytes,
                std::size_t piece_frames, std::size_t frame_bytes, uint32_t frames_per_slice)
        : reader_(reader),
          offset_(offset),
          batches_(batches),
          slice_bytes_(slice_bytes),
          piece_frames_(piece_frames),
          frame_bytes_(frame_bytes),
          frames_per_slice_(frames_per_slice),
          lane_bytes_(piece_frames * frame_bytes) {
        // Both slots in one block of whole huge pages where the system allows:
        // a page fault per 4 KiB page costs more than the reads they hold.
        const std::size_t slot_bytes = batch_slices * lane_bytes_;
        const std::size_t bytes = (2 * slot_bytes + huge_page - 1) / huge_page * huge_page;
        void* block = nullptr;
        if (posix_memalign(&block, huge_page, bytes) != 0) throw std::bad_alloc();
        memory_.reset(static_cast<uint8_t*>(block));
        madvise(block, bytes, MADV_HUGEPAGE);
        for (std::size_t i = 0; i < 2; ++i) slots_[i].data = memory_.get() + i * slot_bytes;
        thread_ = std::thread([this] { run(); });
    }
    ~PieceReader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // The lanes of step `step` once read; null when they could not be.
    const uint8_t* take(uint64_t step) {
        Slot& slot = slots_[step % 2];
        std::unique_lock<std::mutex> lock(mutex_);
        for (int i = 0; i < 2000 && slot.state == State::free; ++i) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        changed_.wait(lock, [&] { return slot.state != State::free; });
        return slot.state == State::full ? slot.data : nullptr;
    }
    void give_back(uint64_t step) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[step % 2].state = State::free;
        }
        changed_.notify_all();
    }
    std::size_t lane_bytes() const { return lane_bytes_; }

private:
    struct Slot {
        uint8_t* data = nullptr;
        State state = State::free;
    };

    void run() {
        uint64_t step = 0;
        for (uint64_t b = 0; b < batches_; ++b) {
            const uint64_t first = offset_ + b * batch_slices * slice_bytes_;
            for (uint32_t done = 0; done < frames_per_slice_; ++step) {
                const std::size_t n = std::min<std::size_t>(piece_frames_, frames_per_slice_ - done);
                Slot& slot = slots_[step % 2];
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    for (int i = 0; i < 2000 && !stop_ && slot.state != State::free; ++i) {
                        lock.unlock();
                        std::this_thread::yield();
                        lock.lock();
                    }
                    changed_.wait(lock, [&] { return stop_ || slot.state == State::free; });
                    if (stop_) return;
                }
                bool ok = true;
                for (std::size_t k = 0; k < batch_slices && ok; ++k)
                    ok = reader_.read_at(slot.data + k * lane_bytes_, n * frame_bytes_,
                                         first + k * slice_bytes_ + uint64_t(done) * frame_bytes_);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    slot.state = ok ? State::full : State::failed;
                }
                changed_.notify_all();
                if (!ok) return;
                done += static_cast<uint32_t>(n);
            }
        }
    }

    const FileReader& reader_;
    const uint64_t offset_, batches_, slice_bytes_;
    const std::size_t piece_frames_, frame_bytes_;
    const uint32_t frames_per_slice_;
    const std::size_t lane_bytes_;
    struct Release {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Release> memory_;
    Slot slots_[2];
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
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
    const std::size_t piece_frames = std::max<std::size_t>(1, piece_bytes / frame_bytes);
    PieceReader pieces(reader, offset, batches, slice_bytes, piece_frames, frame_bytes, frames_per_slice);

    uint64_t step = 0;
    for (uint64_t b = 0; b < batches; ++b) {
        float acc[batch_slices] = {};
        for (uint32_t done = 0; done < frames_per_slice; ++step) {
            const std::size_t n = std::min<std::size_t>(piece_frames, frames_per_slice - done);
            const uint8_t* data = pieces.take(step);
            if (!data) return b * batch_bytes;
            const uint8_t* lanes[batch_slices];
            for (std::size_t k = 0; k < batch_slices; ++k) {
                lanes[k] = data + k * pieces.lane_bytes();
                fold_sample_extremes(lanes[k], n * channels, sample_min, sample_max);
            }
            sum_lanes(lanes, channels, n, acc);
            pieces.give_back(step);
            done += static_cast<uint32_t>(n);
        }
        for (float sum : acc) on_slice(sum);
    }
    return batches * batch_bytes;
}

}  // namespace tamsic
