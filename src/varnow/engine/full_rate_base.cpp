/*
 * Serves samples of one base either straight from memory or through a cache of blocks fetched by a
 * callback, and runs the fine searches on them. The two sources part in copy and stretch: held
 * samples need no lock, while read ones pass through block under the mutex. The searches clip the
 * track to the base, fetch that stretch and shift positions by its beginning before calling
 * best_fine_lag or normalized_score. LevelSums gathers running sums from which a mean and a scale
 * are taken.
 */
#include "full_rate_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "fine_search.h"

namespace varnow {

namespace {
// Blocks of the source kept: 32 MiB, about six minutes at 48 kHz.
constexpr int64_t block_frames = 1 << 16;
constexpr std::size_t kept_blocks = 128;
}  // namespace

void FullRateBase::hold(SampleBuffer samples) {
    length_ = static_cast<int64_t>(samples.size());
    held_ = std::move(samples);
    read_ = nullptr;
}

// Neither this nor hold takes reading_, so the source must be set before other threads begin to
// search.
void FullRateBase::read_from(varnow_base_reader read, void* user, int64_t length, double mean, double scale) {
    held_ = SampleBuffer();
    // Blocks of an earlier source would answer for the new one, and block_of_ holds iterators into
    // blocks_, so both are emptied together.
    blocks_.clear();
    block_of_.clear();
    read_ = read;
    user_ = user;
    length_ = length;
    mean_ = mean;
    scale_ = scale;
}

void FullRateBase::copy(int64_t first, int64_t end, float* out) const {
    if (end <= first) return;
    const std::size_t count = static_cast<std::size_t>(end - first);
    if (!read_) {
        std::memcpy(out, held_.data() + first, count * sizeof(float));
        return;
    }
    // Held over the whole loop, since block returns a pointer into a buffer that a later call may
    // hand to another block.
    std::lock_guard<std::mutex> lock(reading_);
    for (int64_t at = first; at < end;) {
        const int64_t index = at / block_frames;
        // Copying 65000 to 70000 takes 536 samples from the end of block 0, then 4464 from the
        // beginning of block 1.
        const int64_t to = std::min(end, (index + 1) * block_frames);
        const float* samples = block(index);
        std::memcpy(out + (at - first), samples + (at - index * block_frames),
                    static_cast<std::size_t>(to - at) * sizeof(float));
        at = to;
    }
}

const float* FullRateBase::block(int64_t index) const {
    auto found = block_of_.find(index);
    if (found != block_of_.end()) {
        // splice moves the node without invalidating iterators, so its entry in block_of_ stays
        // right.
        blocks_.splice(blocks_.begin(), blocks_, found->second);
        return blocks_.front().samples.data();
    }
    const int64_t first = index * block_frames;
    // The last block may be short: in a base of 100000 samples, block 1 has 34464. Its buffer is
    // still block_frames long, so any block can reuse it.
    const std::size_t count = static_cast<std::size_t>(std::min(block_frames, length_ - first));
    SampleBuffer samples;
    if (blocks_.size() >= kept_blocks) {
        // The least recently used block's buffer is reused.
        samples = std::move(blocks_.back().samples);
        // The key is read from the node, so this must come before pop_back.
        block_of_.erase(blocks_.back().index);
        blocks_.pop_back();
    } else {
        samples = SampleBuffer(static_cast<std::size_t>(block_frames));
    }
    float* out = samples.data();
    // Clamped to count, so that a reader returning a larger number cannot take the loop below past
    // the block.
    const std::size_t got = std::min<std::size_t>(
        count, static_cast<std::size_t>(read_(user_, static_cast<uint64_t>(first), count, out)));
    for (std::size_t i = 0; i < got; ++i) out[i] = normalized_sample(out[i], mean_, scale_);
    // A source that ends early reads as silence, as a short read of the whole base did.
    std::fill(out + got, out + count, normalized_sample(0.0f, mean_, scale_));
    blocks_.push_front({index, std::move(samples)});
    block_of_[index] = blocks_.begin();
    return blocks_.front().samples.data();
}

const float* FullRateBase::stretch(int64_t first, int64_t end, SampleBuffer& owned) const {
    if (!read_) return held_.data() + first;
    owned = SampleBuffer(static_cast<std::size_t>(std::max<int64_t>(1, end - first)));
    copy(first, end, owned.data());
    return owned.data();
}

// Both searches only look at the base where the track overlaps it, and give
// the same result for the stretch in its own coordinates.
int64_t FullRateBase::fine_lag(const float* track, int64_t start, int64_t first, int64_t end, int64_t w,
                               int polarity, int threads) const {
    first = std::max<int64_t>(0, first);
    end = std::min(length_, end);
    // An empty overlap is searched too (it reads nothing), as the search answers it.
    SampleBuffer owned;
    const float* base = end > first ? stretch(first, end, owned) : nullptr;
    // Shifting start along with the base keeps each pairing: with start -50 and first 0, base
    // sample 0 still meets track sample 50.
    return best_fine_lag(base, track, start - first, 0, end - first, w, polarity, threads);
}

double FullRateBase::score_within(const float* held, int64_t held_first, const float* track, int64_t track_length,
                                  int64_t start, int threads) const {
    const int64_t first = std::max<int64_t>(0, start);
    const int64_t end = std::min<int64_t>(length_, start + track_length);
    if (end <= first) return 0.0;
    return normalized_score(held + (first - held_first), end - first, track, track_length, start - first, threads);
}

double FullRateBase::score(const float* track, int64_t track_length, int64_t start, int threads) const {
    const int64_t first = std::max<int64_t>(0, start);
    const int64_t end = std::min<int64_t>(length_, start + track_length);
    if (end <= first) return 0.0;
    SampleBuffer owned;
    return score_within(stretch(first, end, owned), first, track, track_length, start, threads);
}

double FullRateBase::fine_place(const float* track, int64_t track_length, int64_t& start, int64_t w, int polarity,
                               int threads) const {
    // The stretch the search may move the track over: `w` either side.
    const int64_t margin = std::max<int64_t>(0, w);
    // Widened by the search's reach, so the score at the end needs no second read wherever the
    // track lands: start 5000, length 1000 and w 48 hold 4952 to 6048.
    const int64_t held_first = std::max<int64_t>(0, start - margin);
    const int64_t held_end = std::min<int64_t>(length_, start + track_length + margin);
    if (held_end <= held_first) return 0.0;
    SampleBuffer owned;
    const float* held = stretch(held_first, held_end, owned);
    const int64_t first = std::max<int64_t>(0, start), end = std::min<int64_t>(length_, start + track_length);
    // The lag is subtracted because it is added to the track's index: a best lag of 3 pairs
    // base[p] with track[p - start + 3], which is a start 3 samples earlier. When the track
    // touches the base only through the margin, end is below first and the search is skipped.
    if (w > 1 && end >= first)
        start -= best_fine_lag(held + (first - held_first), track, start - first, 0, end - first, w, polarity, threads);
    return score_within(held, held_first, track, track_length, start, threads);
}

void LevelSums::add(const float* samples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        sum_ += samples[i];
        // Rounded to single precision before it joins the double sum; squaring in double would
        // give a slightly different scale.
        float square = samples[i] * samples[i];
        energy_ += square;
    }
    count_ += n;
}

double LevelSums::mean() const { return count_ > 0 ? sum_ / static_cast<double>(count_) : 0.0; }

double LevelSums::scale() const {
    const double m = mean();
    return std::sqrt(std::fma(-m, m, energy_));
}

}  // namespace varnow
