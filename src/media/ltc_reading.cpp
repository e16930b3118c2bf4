#include "ltc_reading.h"

#include <algorithm>

#include <ltc.h>

#include <cmath>
#include <memory>
#include <vector>

namespace media {

namespace {

struct DecoderCloser {
    void operator()(LTCDecoder* d) const { ltc_decoder_free(d); }
};

// Frames this many in a row, each the one after, make a channel timecode.
constexpr std::size_t least_frames = 8;

// The frame rates timecode runs at, as counted and as real frames a second.
struct Rate {
    int counted;
    double real;
};
constexpr Rate rates[] = {{24, 24000.0 / 1001}, {24, 24}, {25, 25}, {30, 30000.0 / 1001}, {30, 30}};

// The frame's number since midnight: drop-frame timecode skips two labels
// a minute, but every tenth.
long long frame_number(const SMPTETimecode& t, int counted, bool drop) {
    const long long minutes = 60LL * t.hours + t.mins;
    long long n = ((minutes * 60) + t.secs) * counted + t.frame;
    if (drop && counted == 30) n -= 2 * (minutes - minutes / 10);
    return n;
}

}  // namespace

LtcFound find_ltc(AudioSource& source, double seconds) {
    LtcFound found;
    const int channels = source.facts().channels;
    const double rate = source.facts().rate;
    if (channels < 2 || rate <= 0) return found;
    std::vector<std::unique_ptr<LTCDecoder, DecoderCloser>> decoders;
    for (int c = 0; c < channels; ++c) {
        decoders.emplace_back(ltc_decoder_create(static_cast<int>(rate / 25), 64));
        if (!decoders.back()) return found;
    }
    // Each channel's frames, taken from its decoder as they come: its queue
    // holds 64 frames, and 10 s of LTC is 250 (only the last of them were
    // left to read).
    std::vector<std::vector<LTCFrameExt>> decoded(static_cast<std::size_t>(channels));
    std::vector<float> one;
    int64_t position = 0;
    int64_t reached = 0;
    std::string why;
    const bool read = source.stream(
        0, static_cast<int64_t>(seconds * rate),
        [&](const float* frames, int64_t count) {
            one.resize(static_cast<std::size_t>(count));
            for (int c = 0; c < channels; ++c) {
                for (int64_t f = 0; f < count; ++f) one[static_cast<std::size_t>(f)] = frames[f * channels + c];
                LTCDecoder* decoder = decoders[static_cast<std::size_t>(c)].get();
                ltc_decoder_write_float(decoder, one.data(), static_cast<std::size_t>(count), position);
                LTCFrameExt frame;
                while (ltc_decoder_read(decoder, &frame) > 0)
                    if (!frame.reverse) decoded[static_cast<std::size_t>(c)].push_back(frame);
            }
            position += count;
            return true;
        },
        reached, why);
    if (!read) return found;
    for (int c = 0; c < channels && found.channel < 0; ++c) {
        std::vector<LTCFrameExt>& frames = decoded[static_cast<std::size_t>(c)];
        if (frames.size() < least_frames) continue;
        // LTC has no checksum: a glitch in the sound (a lossy codec's, the
        // first partial frame) decodes as a frame of another label. So the
        // rate comes from the usual spacing of the frames, and the frames'
        // labels must agree where the timecode's start lies, nine in ten.
        std::vector<double> spacing;
        for (std::size_t k = 1; k < frames.size(); ++k)
            spacing.push_back(static_cast<double>(frames[k].off_start - frames[k - 1].off_start));
        std::nth_element(spacing.begin(), spacing.begin() + static_cast<long>(spacing.size() / 2), spacing.end());
        const double per_frame = spacing[spacing.size() / 2];
        const Rate* best = nullptr;
        for (const Rate& r : rates)
            if (!best || std::fabs(rate / r.real - per_frame) < std::fabs(rate / best->real - per_frame)) best = &r;
        if (std::fabs(rate / best->real - per_frame) > 0.01 * per_frame) continue;
        std::size_t dropping = 0;
        for (const LTCFrameExt& f : frames) dropping += f.ltc.dfbit != 0;
        const bool drop = 2 * dropping > frames.size();
        // Where each frame's label puts the timecode at the file's first frame.
        std::vector<double> starts;
        for (LTCFrameExt& f : frames) {
            SMPTETimecode t;
            ltc_frame_to_time(&t, &f.ltc, 0);
            starts.push_back(static_cast<double>(frame_number(t, best->counted, drop)) / best->real -
                             static_cast<double>(f.off_start) / rate);
        }
        std::vector<double> sorted = starts;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
        const double middle = sorted[sorted.size() / 2];
        const double half_frame = 0.5 / best->real;
        std::size_t agreeing = 0;
        double first = -1;
        for (double start : starts)
            if (std::fabs(start - middle) < half_frame) {
                if (agreeing++ == 0) first = start;
            }
        if (agreeing < least_frames || 10 * agreeing < 9 * frames.size()) continue;
        found.channel = c;
        found.fps = best->real;
        // A drop-frame label counts real frames of 1/29.97 s; a count of 30
        // without drop frames, used at 29.97, runs 0.1 % slow as well.
        found.seconds = first;
    }
    return found;
}

}  // namespace media
