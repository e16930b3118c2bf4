/*
 * Assembles a 44-byte WAV header and the samples behind it.
 */
#include "wav_bytes.h"

namespace testsupport {

std::string pcm_wav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples, uint16_t bits)
{
    Bytes b;
    // Samples take two bytes each whatever `bits` says; that argument changes only header fields.
    uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
    b.text("RIFF").u32(36 + data_size).text("WAVE");
    b.text("fmt ")
        .u32(16)
        .u16(1)
        .u16(channels)
        .u32(rate)
        .u32(rate * channels * bits / 8)
        .u16(channels * bits / 8)
        .u16(bits);
    b.text("data").u32(data_size).i16s(samples);
    return b.str();
}

} // namespace testsupport
