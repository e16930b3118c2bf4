/*
 * Resamples one channel of float sound through a libswresample context and appends the result to
 * the caller's vector: feed cuts the input into blocks, convert runs each of them, and finish,
 * called last, drains what the filter still holds.
 */
#include "rate_converter.h"

#include <algorithm>
#include <climits>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace vellsync {

RateConverter::RateConverter(double from, double to, std::vector<float>& out) : ratio_(to / from), out_(out) {
    const int in_rate = static_cast<int>(std::lround(from)), out_rate = static_cast<int>(std::lround(to));
    // Leaves context_ null, as a failed set-up below does. ok() is to be asked before feed or
    // finish, since convert hands context_ on as it is.
    if (in_rate <= 0 || out_rate <= 0) return;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_FLT, out_rate, &mono, AV_SAMPLE_FMT_FLT, in_rate, 0, nullptr) <
            0 ||
        swr_init(made) < 0) {
        swr_free(&made);
        return;
    }
    context_ = made;
}

RateConverter::~RateConverter() {
    if (context_) swr_free(&context_);
}

bool RateConverter::convert(const float* samples, long count) {
    // Room for this block's share and what the filter held back.
    const double room = std::ceil(static_cast<double>(count) * ratio_) + 256;
    if (room > INT_MAX / 2) return false;
    block_.resize(static_cast<std::size_t>(room));
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    auto* into = reinterpret_cast<uint8_t*>(block_.data());
    // A null input makes swr_convert flush. The count is then 0 and the room 256 samples, so
    // emptying the filter can take finish several rounds.
    const int made =
        swr_convert(context_, &into, static_cast<int>(room), samples ? &in : nullptr, static_cast<int>(count));
    if (made < 0) return false;
    out_.insert(out_.end(), block_.begin(), block_.begin() + made);
    return true;
}

bool RateConverter::feed(const float* samples, long count) {
    // Blocks small enough for swr_convert's int counts.
    constexpr long most = 1L << 20;
    for (long done = 0; done < count; done += most)
        if (!convert(samples + done, std::min(most, count - done))) return false;
    return true;
}

bool RateConverter::finish() {
    for (;;) {
        const std::size_t before = out_.size();
        if (!convert(nullptr, 0)) return false;
        // A round that added nothing means the filter is empty.
        if (out_.size() == before) return true;
    }
}

}  // namespace vellsync
