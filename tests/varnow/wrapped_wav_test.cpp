// A recorder's RIFF WAV past 4 GiB whose 32-bit size fields have wrapped:
// read to its real end, said so, its stretches copied from the right place.
// The file is sparse: 4 GiB of silence take no room.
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

TEST(VarnowWrappedWav, ReadToItsRealEndAndSaidSo) {
    testsupport::TempDir dir;
    // 64 channels of doubles (512 bytes a frame, so that 4 GiB are few
    // frames): 4 GiB of silence, then 2 s of programme in every channel.
    const int channels = 64;
    const uint64_t frame_bytes = 8 * channels, silent = uint64_t{1} << 32;
    const std::vector<float> sound = testsupport::programme_signal(2 * rate, 21);
    const uint64_t data = silent + sound.size() * frame_bytes;
    {
        std::ofstream out(dir.file("recorder.wav"), std::ios::binary);
        out.write("RIFF", 4);
        put32(out, static_cast<uint32_t>(36 + data));  // wrapped, as such writers leave it
        out.write("WAVEfmt ", 8);
        put32(out, 16);
        put16(out, 3);  // float
        put16(out, channels);
        put32(out, rate);
        put32(out, static_cast<uint32_t>(rate * frame_bytes));
        put16(out, static_cast<uint16_t>(frame_bytes));
        put16(out, 64);
        out.write("data", 4);
        put32(out, static_cast<uint32_t>(data));
        out.seekp(static_cast<std::streamoff>(44 + silent));
        std::vector<double> frame(channels);
        for (float v : sound) {
            std::fill(frame.begin(), frame.end(), static_cast<double>(v));
            out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame_bytes));
        }
        ASSERT_TRUE(out.good());
    }
    // The last 1.5 s as a track of its own.
    testsupport::write_wav16(dir.file("take.wav"), 1, rate, std::vector<float>(sound.begin() + rate / 2, sound.end()));
    auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("recorder.wav"), "-i", dir.file("take.wav"), "-o",
                                       dir.file("out.wav"), "--report", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const long long frames = static_cast<long long>(silent / frame_bytes + sound.size());
    EXPECT_EQ(r.err, "WARNING: " + dir.file("recorder.wav") +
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

}  // namespace
