#include "clip_sound.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "media_audio.h"
#include "rate_converter.h"
#include "sound_files.h"

namespace vellsync {

namespace {

// Whether `seconds` of sound at `rate` fit in `memory` bytes; if not, `why`.
bool fits(double seconds, double rate, uint64_t memory, std::string& why) {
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
    media::SoundFile file;
    if (file.open_read(path)) {
        const SF_INFO& info = file.info();
        if (info.samplerate <= 0 || info.frames <= 0) {
            why = "it holds no sound";
            return false;
        }
        sound.channels = info.channels;
        sound.seconds = static_cast<double>(info.frames) / info.samplerate;
        // Bounded before anything is read: a header may claim any length.
        if (!fits(sound.seconds, rate, memory, why)) return false;
        RateConverter convert(info.samplerate, rate, sound.samples);
        if (!convert.ok()) {
            why = "cannot resample it";
            return false;
        }
        constexpr uint64_t block = 1 << 16;
        std::vector<float> frames(block);
        const uint64_t total = static_cast<uint64_t>(info.frames);
        for (uint64_t first = 0; first < total; first += block) {
            const uint64_t count = std::min(block, total - first);
            const uint64_t got = media::read_sndfile_average_at(file, first, count, frames.data());
            std::fill(frames.begin() + static_cast<long>(got), frames.begin() + static_cast<long>(count), 0.0f);
            if (!convert.feed(frames.data(), static_cast<long>(count))) {
                why = "cannot resample it";
                return false;
            }
        }
        if (!convert.finish()) {
            why = "cannot resample it";
            return false;
        }
        return true;
    }
    media::MediaAudioInfo info;
    std::unique_ptr<RateConverter> convert;
    std::vector<float> mono;
    bool too_long = false;
    const media::MediaRead read = media::decode_media_audio(
        path, info,
        [&](const float* frames, int64_t count) {
            if (!convert) {
                convert = std::make_unique<RateConverter>(info.rate, rate, sound.samples);
                if (!convert->ok()) return false;
            }
            if (!fits(static_cast<double>(info.frames) / info.rate, rate, memory, why)) {
                too_long = true;
                return false;
            }
            mono.resize(static_cast<std::size_t>(count));
            for (int64_t i = 0; i < count; ++i) {
                float sum = 0;
                for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
                mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(info.channels);
            }
            return convert->feed(mono.data(), static_cast<long>(count));
        },
        why);
    if (too_long) return false;
    if (read != media::MediaRead::read) {
        if (read == media::MediaRead::not_media) why = "neither a sound file nor a container with sound";
        return false;
    }
    if (!convert || info.frames <= 0) {
        why = "it holds no sound";
        return false;
    }
    if (!convert->finish()) {
        why = "cannot resample it";
        return false;
    }
    sound.channels = info.channels;
    sound.video = info.video;
    sound.seconds = static_cast<double>(info.frames) / info.rate;
    return true;
}

}  // namespace vellsync
