/*
 * Reads one clip into a mono float buffer at the matching rate, without ever holding the sound at
 * its own rate. The source is opened, its length checked against the memory limit if known, and a
 * timecode channel looked for; then each block goes through one callback that counts frames,
 * enforces the limit and feeds the converter, which fills the samples. Totals are taken from the
 * source's facts only after the whole stream has passed. When the read fails, the result may hold
 * partial samples and must not be used.
 */
#include "clip_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "audio_source.h"
#include "ltc_reading.h"
#include "rate_converter.h"

namespace vellsync {

namespace {

// Whether `seconds` of sound at `rate` fit in `memory` bytes; if not, `why`.
bool fits(double seconds, double rate, uint64_t memory, std::string& why) {
    // Only the converted sound is kept, so the rate here is the target's, not the file's. An hour
    // at 48000 Hz takes 3600 * 48000 * 4 = 691200000 bytes, reported as 659 MiB.
    const double bytes = seconds * rate * sizeof(float);
    if (bytes <= static_cast<double>(memory)) return true;
    constexpr double mib = 1024.0 * 1024.0;
    why = "it is too long to hold: " + std::to_string(std::llround(seconds)) + " s of sound take " +
          std::to_string(std::llround(bytes / mib)) + " MiB at " + std::to_string(std::lround(rate)) + " Hz, and " +
          std::to_string(std::llround(static_cast<double>(memory) / mib)) + " MiB are available";
    return false;
}

}  // namespace

bool read_clip_sound(const std::string& path, double rate, uint64_t memory, ClipSound& sound, std::string& why) {
    sound = ClipSound();
    sound.rate = rate;
    media::MediaRead status;
    const std::unique_ptr<media::AudioSource> source = media::open_audio_source(path, status, why);
    if (!source) {
        if (status == media::MediaRead::not_media) why = "neither a sound file nor a container with sound";
        return false;
    }
    // Kept as a reference, because the frame count is read again once the stream has been decoded.
    const media::AudioFacts& facts = source->facts();
    // A header's length is bounded before anything is read: it may claim
    // any length. A container's is bounded as it is decoded.
    const bool known_before = facts.length_known;
    if (known_before) {
        if (facts.rate <= 0 || facts.frames <= 0) {
            why = "it holds no sound";
            return false;
        }
        if (!fits(static_cast<double>(facts.frames) / facts.rate, rate, memory, why)) return false;
    }
    RateConverter convert(facts.rate, rate, sound.samples);
    if (!convert.ok()) {
        why = "cannot resample it";
        return false;
    }
    const media::LtcFound ltc = media::find_ltc(*source);
    int64_t frames = 0;
    bool too_long = false, convert_failed = false;
    // The limit is tested before the block is converted, so the block that would cross it is never
    // added. Returning false asks the source to stop, and the two flags record which reason it
    // was.
    auto take = [&](const float* mono, int64_t count) {
        frames += count;
        if (!known_before && !fits(static_cast<double>(frames) / facts.rate, rate, memory, why)) {
            too_long = true;
            return false;
        }
        if (!convert.feed(mono, static_cast<long>(count))) {
            convert_failed = true;
            return false;
        }
        return true;
    };
    bool read = false;
    if (ltc.channel < 0) {
        read = source->stream_average(take, why);
    } else {
        // The other channels averaged: the timecode's is no sound to match.
        std::vector<float> mono;
        const int channels = facts.channels;
        int64_t reached = 0;
        read = source->stream(
            0, INT64_MAX,
            [&](const float* block, int64_t count) {
                mono.assign(static_cast<std::size_t>(count), 0.0f);
                for (int64_t f = 0; f < count; ++f) {
                    float sum = 0;
                    for (int c = 0; c < channels; ++c)
                        if (c != ltc.channel) sum += block[f * channels + c];
                    // The divisor leaves out the timecode channel too: with three channels, one of
                    // them LTC, the other two are summed and halved, which keeps the level of a
                    // plain average.
                    mono[static_cast<std::size_t>(f)] = sum / static_cast<float>(channels - 1);
                }
                return take(mono.data(), count);
            },
            reached, why);
        sound.ltc_seconds = ltc.seconds;
        sound.ltc_channel = ltc.channel;
    }
    // Tested first because why already holds the message from fits.
    if (too_long) return false;
    if (!read) return false;
    if (facts.frames <= 0) {
        why = "it holds no sound";
        return false;
    }
    // finish runs only if every block was accepted; it has to come after the last one, before the
    // samples count as complete.
    if (convert_failed || !convert.finish()) {
        why = "cannot resample it";
        return false;
    }
    sound.channels = facts.channels;
    sound.video = facts.video;
    sound.seconds = static_cast<double>(facts.frames) / facts.rate;
    return true;
}

}  // namespace vellsync
