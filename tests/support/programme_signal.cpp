/*
 * Generates seeded noise shaped like speech and moves float samples to and from sound files
 * through libsndfile. Both file functions throw when the file cannot be opened.
 */
#include "programme_signal.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace testsupport {

std::vector<float> programme_signal(std::size_t frames, uint32_t seed)
{
    std::vector<float> out(frames);
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    float envelope = 0.5f, target = 0.5f, low = 0.0f, cutoff = 0.2f;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i % 2400 == 0) { // a new "syllable" every 50 ms at 48 kHz
            target = 0.05f + 0.9f * std::fabs(next());
            cutoff = 0.05f + 0.5f * std::fabs(next());
        }
        // Glides towards the target with a time constant of 500 samples, about 10 ms at 48 kHz, so
        // that level steps do not click.
        envelope += (target - envelope) * 0.002f;
        // One-pole low-pass: a smaller cutoff gives a duller sound. It averages values within +-1,
        // so the output stays inside 0.8 * 0.95 = 0.76.
        low += (next() - low) * cutoff;
        out[i] = 0.8f * envelope * low;
    }
    return out;
}

void write_wav16(const std::string& path, int channels, int rate, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    // Scaled by 32768 like libsndfile's reads, so read-back values match.
    std::vector<short> pcm(samples.size());
    // Full scale is not symmetric: 1.0 becomes 32768 and is clamped to 32767, while -1.0 fits as
    // -32768.
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<short>(std::clamp(std::lround(samples[i] * 32768.0f), -32768L, 32767L));
    // Counts frames, not samples; a trailing incomplete frame is left out, and channels must not
    // be 0.
    sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
}

std::vector<float> read_sound(const std::string& path, int* channels, int* rate)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    if (channels)
        *channels = info.channels;
    if (rate)
        *rate = info.samplerate;
    return samples;
}

} // namespace testsupport
