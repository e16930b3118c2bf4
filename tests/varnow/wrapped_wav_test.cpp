// Recorder files past 4 GiB: read to their real end, their stretches copied
// from the right place. The files are sparse: 4 GiB of silence take no room.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

const int rate = 48000;

void put32(std::ofstream& out, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}
void put16(std::ofstream& out, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    out.write(reinterpret_cast<const char*>(b), 2);
}

void put64(std::ofstream& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// Past 4 GiB, as an RF64 file (64-bit sizes in its ds64 chunk) and as a plain
// RIFF file whose sizes have wrapped: both read whole, the wrapped one said so.
TEST(VarnowWrappedWav, FilesPastFourGibAreReadToTheirEnd) {
    for (const bool rf64 : {true, false}) {
        SCOPED_TRACE(rf64 ? "RF64" : "wrapped RIFF");
        testsupport::TempDir dir;
        // 64 channels of doubles (512 bytes a frame, so that 4 GiB are few
        // frames): 4 GiB of silence, then 2 s of programme in every channel.
        const int channels = 64;
        const uint64_t frame_bytes = 8 * channels, silent = uint64_t{1} << 32;
        const std::vector<float> sound = testsupport::programme_signal(2 * rate, 21);
        const uint64_t data = silent + sound.size() * frame_bytes;
        const uint64_t header = rf64 ? 80 : 44;
        {
            std::ofstream out(dir.file("recorder.wav"), std::ios::binary);
            out.write(rf64 ? "RF64" : "RIFF", 4);
            put32(out, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(36 + data));  // wrapped, as such writers leave it
            out.write("WAVE", 4);
            if (rf64) {
                out.write("ds64", 4);
                put32(out, 28);
                put64(out, header - 8 + data);
                put64(out, data);
                put64(out, data / frame_bytes);
                put32(out, 0);
            }
            out.write("fmt ", 4);
            put32(out, 16);
            put16(out, 3);  // float
            put16(out, channels);
            put32(out, rate);
            put32(out, static_cast<uint32_t>(rate * frame_bytes));
            put16(out, static_cast<uint16_t>(frame_bytes));
            put16(out, 64);
            out.write("data", 4);
            put32(out, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(data));
            ASSERT_EQ(static_cast<uint64_t>(out.tellp()), header);
            out.seekp(static_cast<std::streamoff>(header + silent));
            std::vector<double> frame(channels);
            for (float v : sound) {
                std::fill(frame.begin(), frame.end(), static_cast<double>(v));
                out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame_bytes));
            }
            ASSERT_TRUE(out.good());
        }
        // The last 1.5 s as a track of its own.
        testsupport::write_wav16(dir.file("take.wav"), 1, rate,
                                 std::vector<float>(sound.begin() + rate / 2, sound.end()));
        auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("recorder.wav"), "-i", dir.file("take.wav"),
                                           "-o", dir.file("out.wav"), "--report", "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        const long long frames = static_cast<long long>(silent / frame_bytes + sound.size());
        EXPECT_EQ(r.err, rf64 ? std::string()
                              : "WARNING: " + dir.file("recorder.wav") +
                                    " is a WAV past 4 GiB whose size fields have wrapped: it is read to its end, " +
                                    std::to_string(frames) + " frames, not the " + std::to_string(sound.size()) +
                                    " its header gives.\n");
        EXPECT_NE(r.out.find("\"frames\":" + std::to_string(frames) + ","), std::string::npos) << r.out;
        const long long at = static_cast<long long>(silent / frame_bytes) + rate / 2;
        EXPECT_NE(r.out.find("\"first_sample\":" + std::to_string(at) + ","), std::string::npos) << r.out;
        // The output is the base's stretch: the take's sound, in the base's format.
        int out_channels = 0;
        const std::vector<float> copied = testsupport::read_sound(dir.file("out.wav"), &out_channels);
        EXPECT_EQ(out_channels, channels);
        ASSERT_EQ(copied.size(), (sound.size() - rate / 2) * channels);
        for (std::size_t i = 0; i < copied.size(); i += 997)
            ASSERT_FLOAT_EQ(copied[i], sound[rate / 2 + i / channels]) << i;
    }
}

}  // namespace
