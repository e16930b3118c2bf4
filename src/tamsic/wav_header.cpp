/*
 * Walks a RIFF/WAVE stream forwards to its first sample byte. read_wav_format checks the outer
 * header, skips chunks until the format chunk and fills in the format; find_data_chunk goes on
 * from there and stops just after the data chunk's header. Nothing is rewound, so they must be
 * called in that order on the same reader. Both return false with a reason in error, and the
 * format may then be partly filled.
 */
#include "wav_header.h"

#include <cstring>

namespace tamsic {

namespace {

constexpr uint16_t format_pcm = 1;
constexpr uint16_t format_float = 3;
constexpr uint16_t format_extensible = 0xFFFE;

// Returns false so that callers can return the call itself. When the reader has no message of its
// own, the text ends in "read failed".
bool fail(FileReader& reader, std::string& error, const char* what) {
    error = std::string(what) + ": " + (reader.error().empty() ? "read failed" : reader.error());
    return false;
}

bool read_chunk_header(FileReader& reader, char id[4], uint32_t& size) {
    return reader.read_exact(id, 4) && reader.read_u32(size);
}

bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Skips a chunk's body. RIFF pads an odd-sized chunk with one byte, but some
// writers omit it: the byte is skipped only where it is 0 and a chunk id
// (four printable characters) follows it, else reading goes on right after
// the body.
bool skip_chunk(FileReader& reader, uint32_t size) {
    if (!reader.skip(size)) return false;
    // Five bytes are the pad and the id after it. If fewer remain, nothing more is skipped.
    if (size % 2 == 1 && reader.buffer_at_least(5)) {
        const uint8_t* next = reader.data();
        if (next[0] == 0 && printable(next[1]) && printable(next[2]) && printable(next[3]) &&
            printable(next[4]))
            reader.consume(1);
    }
    return true;
}

bool read_extension(FileReader& reader, WavFormat& format, std::string& error, bool float_allowed) {
    uint16_t extension_size, valid_bits, sub_format;
    uint32_t channel_mask;
    if (!reader.read_u16(extension_size)) return fail(reader, error, "truncated format extension");
    // The fields take 22 bytes: 2 for the valid bits, 4 for the channel mask and 16 for the
    // sub-format.
    if (extension_size < 22) {
        error = "format extension too short (" + std::to_string(extension_size) + " bytes)";
        return false;
    }
    if (!reader.read_u16(valid_bits) || !reader.read_u32(channel_mask) ||
        !reader.read_u16(sub_format))
        return fail(reader, error, "truncated format extension");
    if (sub_format != format_pcm && !(float_allowed && sub_format == format_float)) {
        error = "unsupported extensible sub-format " + std::to_string(sub_format);
        return false;
    }
    format.is_float = sub_format == format_float;
    // Eight bytes are read by now, so a 22-byte extension leaves 14 to skip. Only the first two
    // bytes of the sub-format are compared.
    if (!reader.skip(extension_size - 8u))
        return fail(reader, error, "cannot skip format extension");
    // Samples are read at their full stored width, so 20 valid bits in a 24-bit sample, for
    // instance, are refused.
    if (valid_bits != format.bits_per_sample) {
        error = "valid bits per sample (" + std::to_string(valid_bits) +
                ") differ from bits per sample (" + std::to_string(format.bits_per_sample) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool read_wav_format(FileReader& reader, WavFormat& format, std::string& error, bool float_allowed) {
    char riff[4], wave[4];
    uint32_t riff_size;
    if (!reader.read_exact(riff, 4) || !reader.read_u32(riff_size) || !reader.read_exact(wave, 4))
        return fail(reader, error, "truncated RIFF header");
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }

    char id[4];
    uint32_t size;
    for (;;) {
        if (!read_chunk_header(reader, id, size)) return fail(reader, error, "no format chunk");
        if (std::memcmp(id, "fmt ", 4) == 0) break;
        if (!skip_chunk(reader, size)) return fail(reader, error, "cannot skip chunk");
    }

    if (size < 14) {
        error = "format chunk too short (" + std::to_string(size) + " bytes)";
        return false;
    }
    uint16_t tag;
    if (!reader.read_u16(tag)) return fail(reader, error, "truncated format chunk");
    if (tag != format_pcm && tag != format_extensible && !(float_allowed && tag == format_float)) {
        error = "unsupported format tag " + std::to_string(tag);
        return false;
    }
    // Tested after the tag, so that a 14-byte chunk with an unsupported tag is reported by its tag
    // and not by its length.
    if (size < 16) {
        error = "format chunk too short (" + std::to_string(size) + " bytes)";
        return false;
    }
    // Read only to reach the bits per sample; neither value is checked.
    uint32_t byte_rate;
    uint16_t block_align;
    if (!reader.read_u16(format.channels) || !reader.read_u32(format.sample_rate) ||
        !reader.read_u32(byte_rate) || !reader.read_u16(block_align) ||
        !reader.read_u16(format.bits_per_sample))
        return fail(reader, error, "truncated format chunk");

    if (tag != format_extensible) {
        format.is_float = tag == format_float;
        // Sixteen bytes are read by now, so an 18-byte chunk leaves 2. The length test above keeps
        // the subtraction from wrapping.
        if (!reader.skip(size - 16u)) return fail(reader, error, "cannot skip format chunk");
    } else if (!read_extension(reader, format, error, float_allowed)) {
        return false;
    }

    // The analyser divides by the frame size, which no channels would make 0; a sample rate of 0
    // would likewise give slices of no frames.
    if (format.channels < 1) {
        error = "no channels";
        return false;
    }
    if (format.sample_rate < 1) {
        error = "sample rate 0";
        return false;
    }
    uint16_t bits = format.bits_per_sample;
    // Integer depths other than 16 pass here whatever float_allowed says; the caller decides
    // whether to take them.
    if (format.is_float ? bits != 32 && bits != 64 : bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "unsupported bits per sample " + std::to_string(bits);
        return false;
    }
    return true;
}

bool find_data_chunk(FileReader& reader, std::string& error) {
    char id[4];
    uint32_t size;
    for (;;) {
        if (!read_chunk_header(reader, id, size)) return fail(reader, error, "no data chunk");
        // The reader now stands at the first sample byte. The chunk's size is not handed back to
        // the caller.
        if (std::memcmp(id, "data", 4) == 0) return true;
        if (!skip_chunk(reader, size)) return fail(reader, error, "cannot skip chunk");
    }
}

}  // namespace tamsic
