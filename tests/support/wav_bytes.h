#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Little-endian byte builder for hand-made WAV files, so tests can produce
// headers that no audio library would write.
class Bytes {
public:
    Bytes& text(const std::string& s)
    {
        data_ += s;
        return *this;
    }
    Bytes& u16(uint32_t v)
    {
        data_ += char(v & 0xFF);
        data_ += char((v >> 8) & 0xFF);
        return *this;
    }
    Bytes& u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        return u16(v >> 16);
    }
    Bytes& i16s(const std::vector<int16_t>& samples)
    {
        for (int16_t s : samples)
            u16(static_cast<uint16_t>(s));
        return *this;
    }
    Bytes& raw(const std::string& s)
    {
        data_ += s;
        return *this;
    }
    const std::string& str() const { return data_; }

private:
    std::string data_;
};

// A plain PCM WAV: RIFF header, 16-byte "fmt " chunk, "data" chunk.
std::string pcm_wav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples, uint16_t bits = 16);

} // namespace testsupport
