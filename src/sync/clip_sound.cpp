#include "clip_sound.h"

#include <samplerate.h>

#include <algorithm>
#include <memory>

#include "media_audio.h"
#include "sound_files.h"

namespace vellsync {

namespace {

// libsamplerate fed a block at a time.
class Converter {
public:
    Converter(double ratio, std::vector<float>& out) : ratio_(ratio), out_(out) {
        int error = 0;
        state_ = src_new(SRC_SINC_FASTEST, 1, &error);
    }
    ~Converter() {
        if (state_) src_delete(state_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return state_ != nullptr; }

    bool feed(const float* in, long count, bool last) {
        std::vector<float> block(static_cast<std::size_t>(count * ratio_) + 64);
        SRC_DATA d{};
        d.data_in = in;
        d.input_frames = count;
        d.src_ratio = ratio_;
        d.end_of_input = last ? 1 : 0;
        do {
            d.data_out = block.data();
            d.output_frames = static_cast<long>(block.size());
            if (src_process(state_, &d) != 0) return false;
            out_.insert(out_.end(), block.begin(), block.begin() + d.output_frames_gen);
            d.data_in += d.input_frames_used;
            d.input_frames -= d.input_frames_used;
        } while (d.input_frames > 0 || (last && d.output_frames_gen > 0));
        return true;
    }

private:
    double ratio_;
    std::vector<float>& out_;
    SRC_STATE* state_ = nullptr;
};

}  // namespace

bool read_clip_sound(const std::string& path, double rate, ClipSound& sound, std::string& why) {
    sound = ClipSound();
    sound.rate = rate;
    varnow::SoundFile file;
    if (file.open_read(path)) {
        const SF_INFO& info = file.info();
        if (info.samplerate <= 0 || info.frames <= 0) {
            why = "it holds no sound";
            return false;
        }
        sound.channels = info.channels;
        sound.seconds = static_cast<double>(info.frames) / info.samplerate;
        Converter convert(rate / info.samplerate, sound.samples);
        if (!convert.ok()) {
            why = "cannot resample it";
            return false;
        }
        constexpr uint64_t block = 1 << 16;
        std::vector<float> frames(block);
        const uint64_t total = static_cast<uint64_t>(info.frames);
        for (uint64_t first = 0; first < total; first += block) {
            const uint64_t count = std::min(block, total - first);
            const uint64_t got = varnow::read_sndfile_average_at(file, first, count, frames.data());
            std::fill(frames.begin() + static_cast<long>(got), frames.begin() + static_cast<long>(count), 0.0f);
            if (!convert.feed(frames.data(), static_cast<long>(count), first + count >= total)) {
                why = "cannot resample it";
                return false;
            }
        }
        return true;
    }
    varnow::MediaAudioInfo info;
    std::unique_ptr<Converter> convert;
    std::vector<float> mono;
    const varnow::MediaRead read = varnow::decode_media_audio(
        path, info,
        [&](const float* frames, int64_t count) {
            if (!convert) {
                convert = std::make_unique<Converter>(rate / info.rate, sound.samples);
                if (!convert->ok()) return false;
            }
            mono.resize(static_cast<std::size_t>(count));
            for (int64_t i = 0; i < count; ++i) {
                float sum = 0;
                for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
                mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(info.channels);
            }
            return convert->feed(mono.data(), static_cast<long>(count), false);
        },
        why);
    if (read != varnow::MediaRead::read) {
        if (read == varnow::MediaRead::not_media) why = "neither a sound file nor a container with sound";
        return false;
    }
    if (!convert || info.frames <= 0) {
        why = "it holds no sound";
        return false;
    }
    const float none = 0.0f;
    if (!convert->feed(&none, 0, true)) {
        why = "cannot resample it";
        return false;
    }
    sound.channels = info.channels;
    sound.video = info.video;
    sound.seconds = static_cast<double>(info.frames) / info.rate;
    return true;
}

}  // namespace vellsync
