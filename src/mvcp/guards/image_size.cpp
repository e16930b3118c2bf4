/*
 * Recognises an image by the signature in its first 32 bytes and multiplies the width and height
 * found at fixed offsets. JPEG needs further reads, because its size stands behind a chain of
 * segments that jpeg_pixels walks. Reading with pread leaves the descriptor's file position alone,
 * and the products are 64 bits wide so that large sides do not wrap.
 */
#include "guards/image_size.h"

#include <unistd.h>

#include <cstring>

namespace {

// pread may return less than was asked for, hence the loop. End of file and errors both give
// false, so true means the whole buffer is filled.
bool read_at(int fd, off_t offset, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

uint32_t big16(const unsigned char* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t big32(const unsigned char* p)
{
    return big16(p) << 16 | big16(p + 2);
}
uint32_t little16(const unsigned char* p)
{
    return uint32_t(p[1]) << 8 | p[0];
}
uint32_t little24(const unsigned char* p)
{
    return uint32_t(p[2]) << 16 | little16(p);
}
uint32_t little32(const unsigned char* p)
{
    return little16(p + 2) << 16 | little16(p);
}

// The frame header (SOFn) follows segments of known length; scanning stops
// after a bounded number of them.
bool jpeg_pixels(int fd, uint64_t& pixels)
{
    // Skips the start-of-image marker, FF D8.
    off_t at = 2;
    for (int segment = 0; segment < 1024; ++segment) {
        unsigned char head[4];
        if (!read_at(fd, at, head, 4) || head[0] != 0xFF)
            return false;
        const unsigned char marker = head[1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // C4, C8 and CC lie within the range of the frame headers but are other markers, whose
        // contents hold no image size.
        const bool frame_header =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame_header) {
            unsigned char frame[5];
            if (!read_at(fd, at + 4, frame, 5))
                return false;
            // frame[0] is the sample precision, followed by height and width: bytes 04 38 07 80
            // give 1080 * 1920 = 2073600.
            pixels = uint64_t(big16(frame + 1)) * big16(frame + 3);
            return true;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // puts the next one at 20. Even a length of 0 moves on by 2.
        at += 2 + static_cast<off_t>(big16(head + 2));
    }
    return false;
}

} // namespace

bool declared_image_pixels(int fd, uint64_t& pixels)
{
    unsigned char h[32];
    // A file shorter than 32 bytes fails here, whatever its format.
    if (!read_at(fd, 0, h, sizeof h))
        return false;
    if (std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
        pixels = uint64_t(big32(h + 16)) * big32(h + 20);
        return true;
    }
    if (h[0] == 0xFF && h[1] == 0xD8)
        return jpeg_pixels(fd, pixels);
    if (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0) {
        pixels = uint64_t(little16(h + 6)) * little16(h + 8);
        return true;
    }
    if (h[0] == 'B' && h[1] == 'M') {
        int32_t width = static_cast<int32_t>(little32(h + 18)), height = static_cast<int32_t>(little32(h + 22));
        // A negative BMP height means rows stored top down. Widening comes before negating,
        // because the lowest 32-bit value has no positive counterpart in 32 bits.
        pixels = uint64_t(width < 0 ? -int64_t(width) : width) * uint64_t(height < 0 ? -int64_t(height) : height);
        return true;
    }
    if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) {
        if (std::memcmp(h + 12, "VP8X", 4) == 0) {
            // VP8X stores each side less one in 24 bits.
            pixels = uint64_t(little24(h + 24) + 1) * (little24(h + 27) + 1);
            return true;
        }
        if (std::memcmp(h + 12, "VP8 ", 4) == 0) {
            // The upper two bits of each field are a scaling hint and not part of the size.
            pixels = uint64_t(little16(h + 26) & 0x3FFF) * (little16(h + 28) & 0x3FFF);
            return true;
        }
        if (std::memcmp(h + 12, "VP8L", 4) == 0) {
            // Width less one is in the low 14 bits and height less one in the next 14: 100 by 50
            // is stored as 49 << 14 | 99.
            uint32_t bits = little32(h + 21);
            pixels = uint64_t((bits & 0x3FFF) + 1) * (((bits >> 14) & 0x3FFF) + 1);
            return true;
        }
    }
    return false;
}
