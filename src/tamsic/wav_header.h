#pragma once

#include <cstdint>
#include <string>

#include "file_reader.h"

namespace tamsic {

struct WavFormat {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
    bool is_float = false;  // IEEE float samples (32 or 64 bits)
};

// Reads the RIFF/WAVE header up to the end of the "fmt " chunk and checks it.
// On failure returns false with a description in `error`.
// Float samples are accepted only when `float_allowed`.
bool read_wav_format(FileReader& reader, WavFormat& format, std::string& error, bool float_allowed = false);

// Skips chunks until the "data" chunk header has been read, leaving the
// reader at the first sample byte.
bool find_data_chunk(FileReader& reader, std::string& error);

}  // namespace tamsic
