/*
 * Weighs an alignment's memory need against what the process may use, before anything large is
 * allocated. usable_memory supplies the byte budget that callers pass to the other three, which
 * only do arithmetic on it. The two fits checks refuse with a reason in `why`, while
 * base_held_whole merely chooses between two ways of reading.
 */
#include "memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/varnow.h"

namespace media {

namespace {
constexpr uint64_t read_block_frames = 1024;
}

uint64_t usable_memory() {
    uint64_t memory = std::numeric_limits<uint64_t>::max();
    long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) memory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            memory = std::min<uint64_t>(memory, limit.rlim_cur);
    }
    return memory;
}

bool fits_in_memory(int64_t frames, int channels, uint64_t memory, std::string& why) {
    if (frames <= 0) return true;
    const uint64_t count = static_cast<uint64_t>(frames);
    const uint64_t read_buffer = read_block_frames * static_cast<uint64_t>(std::max(channels, 1)) * sizeof(float);
    // Dividing the budget keeps a huge frame count from overflowing a product, and the inner min
    // stops the subtraction wrapping when the buffer exceeds the budget. With 1 GiB and two
    // channels the buffer takes 8192 bytes, leaving room for 89477802 frames.
    if (count <= (memory - std::min(memory, read_buffer)) / bytes_per_frame) return true;
    why = std::to_string(count) + " frames need " +
          (count > std::numeric_limits<uint64_t>::max() / bytes_per_frame ? std::string("more than 2^64")
                                                                          : std::to_string(count * bytes_per_frame)) +
          " bytes of memory, more than the " + std::to_string(memory) + " bytes available";
    return false;
}

bool base_held_whole(int64_t frames, uint64_t memory) {
    constexpr uint64_t most_held = uint64_t(512) << 20;
    if (frames <= 0) return true;
    // From 2 GiB of memory upward the 512 MiB cap decides: 44739242 frames at most.
    return static_cast<uint64_t>(frames) <= std::min(most_held, memory / 4) / bytes_per_frame;
}

bool base_fits_in_memory(int64_t frames, double rate, double working_rate, uint64_t memory, std::string& why) {
    // Written as a negation so that a NaN rate passes here too.
    if (frames <= 0 || !(rate > 0)) return true;
    const double needed =
        static_cast<double>(varnow_base_reader_bytes(working_rate, static_cast<uint64_t>(frames), rate));
    if (needed <= static_cast<double>(memory)) return true;
    // The clamp stays below 2^64, keeping the cast to an integer defined.
    why = std::to_string(frames) + " frames need " + std::to_string(static_cast<uint64_t>(std::min(needed, 1.8e19))) +
          " bytes of memory, more than the " + std::to_string(memory) + " bytes available";
    return false;
}

}  // namespace media
