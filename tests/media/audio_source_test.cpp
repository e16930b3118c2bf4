/*
 * Checks that sound opened through media::open_audio_source gives the same samples whether
 * libsndfile reads it or FFmpeg decodes it, and that timecode on a channel is found. The fixture
 * writes a known stereo pattern to a WAV and has ffmpeg put the same PCM in a MOV; its tests then
 * average, stream, cut and drift-correct both and compare the floats, mostly for exact equality.
 * Results written to disk are read back with plain libsndfile calls, so the reading code under
 * test does not check itself. The tests outside the fixture make their own files, for refused
 * inputs and for LTC. Running them needs ffmpeg at /usr/bin/ffmpeg.
 */
#include "audio_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drift_correction.h"
#include "ltc_reading.h"
#include "ltc_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

constexpr int rate = 48000;
// Counts frames, not samples: 3 s at 48000 is 144000 frames, so the interleaved stereo buffers
// hold 288000 values.
constexpr int frames = 3 * rate;

// Stereo 16-bit sound whose channels differ, so that an average that took
// one channel, or lost a frame, shows.
std::vector<short> stereo_pattern() {
    std::vector<short> samples(2 * frames);
    for (int f = 0; f < frames; ++f) {
        // The sum stays between -8000 and 8000 + 96 * 40 = 11840, so the cast to short cannot
        // overflow. The steps of 40 restart every 97 frames, which makes a shift of a single frame
        // visible.
        samples[2 * f] = static_cast<short>(8000 * std::sin(f * 0.013) + (f % 97) * 40);
        samples[2 * f + 1] = static_cast<short>(-5000 * std::cos(f * 0.0071));
    }
    return samples;
}

// Takes interleaved stereo only. It returns void because ASSERT_NE leaves the function with a bare
// return, which a function with a result could not compile.
void write_wav(const std::string& path, const std::vector<short>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // The writef calls count frames, hence the division by the two channels.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
}

// Pass a zeroed SF_INFO: libsndfile wants the format field 0 when it opens a file for reading, and
// fills the struct in. A file that does not open gives an empty vector, so callers check the frame
// count before they index. The 16-bit values come back divided by 32768.
std::vector<float> read_floats(const std::string& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// The same samples as a WAV and as uncompressed sound beside a picture in
// a MOV: what libsndfile reads and what FFmpeg decodes must agree exactly.
class AudioSource : public ::testing::Test {
protected:
    void SetUp() override {
        write_wav(wav, stereo_pattern());
        // The colour source has no end of its own, so -shortest stops the MOV where the sound
        // stops. pcm_s16le stores the 16-bit samples unchanged, which is what allows exact
        // comparison later; a lossy codec here would break the tests.
        const auto made = testsupport::run_process({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                                    "-i", "color=black:size=64x48:rate=25", "-i", wav, "-shortest",
                                                    "-c:v", "mjpeg", "-c:a", "pcm_s16le", mov});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Must stay declared before the two paths: members are initialised in declaration order, and
    // both initialisers call dir.file().
    testsupport::TempDir dir;
    const std::string wav = dir.file("take.wav");
    const std::string mov = dir.file("take.mov");
};

TEST_F(AudioSource, ASoundFileAndAContainerOfTheSameSamplesReadAlike) {
    media::MediaRead status;
    std::string why;
    auto sound = media::open_audio_source(wav, status, why);
    auto container = media::open_audio_source(mov, status, why);
    ASSERT_TRUE(sound) << why;
    ASSERT_TRUE(container) << why;
    // A source read by libsndfile exposes its SoundFile, a decoded one gives null. This shows that
    // the two paths really differ, without which the comparisons below would prove little.
    ASSERT_NE(sound->sound_file(), nullptr);
    EXPECT_EQ(container->sound_file(), nullptr);

    // A header tells the length at once; a container once decoded.
    EXPECT_TRUE(sound->facts().length_known);
    EXPECT_EQ(sound->facts().frames, frames);
    EXPECT_FALSE(sound->facts().video);
    EXPECT_FALSE(container->facts().length_known);
    EXPECT_TRUE(container->facts().video);
    EXPECT_EQ(container->facts().rate, rate);
    EXPECT_EQ(container->facts().channels, 2);

    std::vector<float> from_sound, from_container;
    ASSERT_EQ(sound->read_average(from_sound, why), media::MediaRead::read) << why;
    ASSERT_EQ(container->read_average(from_container, why), media::MediaRead::read) << why;
    // Only the full read above settles the container's length, so these checks cannot move before
    // read_average. The promised duration is 0 from then on.
    EXPECT_TRUE(container->facts().length_known);
    EXPECT_EQ(container->facts().frames, frames);
    EXPECT_EQ(container->facts().promised_seconds, 0);
    ASSERT_EQ(from_sound.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(from_sound, from_container);
    const std::vector<short> pattern = stereo_pattern();
    // Ties the average to the pattern itself, since two equal vectors could both be wrong. Frame
    // 1234 holds samples 2468 and 2469, here 177 and 3939: their mean 2058 over 32768 is about
    // 0.0628. Dividing by 2.0f keeps the half that an integer division would drop.
    EXPECT_FLOAT_EQ(from_sound[1234], (pattern[2468] + pattern[2469]) / 2.0f / 32768.0f);

    // Streamed, a block at a time, the same samples again: a container is
    // decoded a second time from its start.
    for (media::AudioSource* source : {sound.get(), container.get()}) {
        std::vector<float> streamed;
        ASSERT_TRUE(source->stream_average(
            [&](const float* mono, int64_t count) {
                streamed.insert(streamed.end(), mono, mono + count);
                return true;
            },
            why))
            << why;
        EXPECT_EQ(streamed, from_sound) << source->path();
    }
}

// Start and length are in frames and the start may be negative. From -300 for 1000, the copy is
// 300 silent frames and then frames 0 to 699; from frames - 200 it is 200 real frames and then 800
// silent ones; from frames + 50 it is silence throughout. The start at rate + 17 falls on no round
// position.
TEST_F(AudioSource, StretchesAreTheFramesAskedForWithSilenceOutsideTheSound) {
    SF_INFO info{};
    const std::vector<float> truth = read_floats(wav, info);
    struct Case {
        int64_t start;
        uint64_t length;
    } cases[] = {{0, 1000}, {rate + 17, 5000}, {-300, 1000}, {frames - 200, 1000}, {frames + 50, 100}};
    for (const std::string& path : {wav, mov}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(path + " from " + std::to_string(c.start));
            media::MediaRead status;
            std::string why;
            // Opened afresh for each case, so that no read position or learnt length carries over
            // from the case before.
            auto source = media::open_audio_source(path, status, why);
            ASSERT_TRUE(source) << why;
            const std::string out_path = dir.file("stretch.wav");
            {
                // The inner block ends the writer's life before the file is read back. The close
                // is asserted separately because a write error may show only then.
                media::SoundFile out;
                SF_INFO format = source->output_format();
                ASSERT_TRUE(out.open_write(out_path, format, static_cast<sf_count_t>(c.length)));
                ASSERT_TRUE(source->copy_stretch(out, c.start, c.length, why)) << why;
                ASSERT_TRUE(out.close());
            }
            SF_INFO written{};
            const std::vector<float> copy = read_floats(out_path, written);
            ASSERT_EQ(written.frames, static_cast<sf_count_t>(c.length));
            for (uint64_t k = 0; k < c.length; ++k) {
                // Signed on purpose: the start can be below zero, and unsigned arithmetic would
                // turn that into a huge index.
                const int64_t at = c.start + static_cast<int64_t>(k);
                for (int ch = 0; ch < 2; ++ch) {
                    const float expected = at >= 0 && at < frames ? truth[static_cast<std::size_t>(2 * at + ch)] : 0;
                    ASSERT_FLOAT_EQ(copy[2 * k + ch], expected) << "frame " << k;
                }
            }

            // The interleaved frames of [first, end), and where the file ended.
            std::vector<float> got;
            int64_t reached = 0;
            // Unlike copy_stretch, stream adds no silence, so the start is clamped to 0 here while
            // the end may lie past the sound. For the start at frames - 200 it is asked for 143800
            // to 144800 and must hand over 200 frames, which is 400 floats.
            const int64_t first = std::max<int64_t>(c.start, 0), end = c.start + static_cast<int64_t>(c.length);
            ASSERT_TRUE(source->stream(
                first, end,
                [&](const float* block, int64_t count) {
                    // The callback's count is in frames, so two floats are taken for each.
                    got.insert(got.end(), block, block + 2 * count);
                    return true;
                },
                reached, why));
            const int64_t held = std::max<int64_t>(std::min<int64_t>(end, frames) - first, 0);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(2 * held));
            for (int64_t k = 0; k < 2 * held; ++k) ASSERT_EQ(got[k], truth[static_cast<std::size_t>(2 * first + k)]);
            // A lower bound only: a value beyond the requested end passes too. For the stretch
            // wholly past the sound it must still reach 144000, though no frame is delivered.
            EXPECT_GE(reached, std::min<int64_t>(end, frames));
        }
    }
}

TEST_F(AudioSource, ADriftCorrectedCopyIsTheSameFromASoundFileAndAContainer) {
    std::vector<std::vector<float>> copies;
    for (const std::string& path : {wav, mov}) {
        media::MediaRead status;
        std::string why;
        auto source = media::open_audio_source(path, status, why);
        ASSERT_TRUE(source) << why;
        media::DriftCorrection c;
        c.first_sample = -100;
        // 250 parts per million come to 24 samples over the 96000 asked for, so the copy stays
        // well inside the 144000 frames. The negative first sample brings the edge before the
        // sound into the comparison.
        c.ratio = 1 + 250e-6;
        c.length = 2 * rate;
        const std::string out_path = dir.file("paced.wav");
        {
            media::SoundFile out;
            SF_INFO format{};
            format.samplerate = rate;
            format.channels = 2;
            // Float output, so that rounding to 16 bits cannot hide a small difference between the
            // two copies.
            format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            ASSERT_TRUE(out.open_write(out_path, format, static_cast<sf_count_t>(c.length)));
            ASSERT_TRUE(media::copy_drift_corrected(*source, out, c, why)) << why;
            ASSERT_TRUE(out.close());
        }
        SF_INFO written{};
        copies.push_back(read_floats(out_path, written));
        // Also keeps the last comparison honest: two files that failed to open would give two
        // empty, equal vectors.
        ASSERT_EQ(written.frames, static_cast<sf_count_t>(c.length));
    }
    EXPECT_EQ(copies[0], copies[1]);
}

TEST(AudioSourceOpen, WhatNeitherLibraryReadsIsNamed) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("notes.txt"), "take 3 was the good one\n");
    testsupport::write_file(dir.file("empty.wav"), "");
    std::filesystem::create_directory(dir.file("card"));
    struct Case {
        std::string name;
        media::MediaRead status;
        std::string why;
    } cases[] = {
        {"notes.txt", media::MediaRead::not_media, "Format not recognised."},
        {"missing.wav", media::MediaRead::not_media, "System error : No such file or directory."},
        {"card", media::MediaRead::failed, "it is a folder"},
        {"empty.wav", media::MediaRead::failed, "it is empty"},
    };
    for (const Case& c : cases) {
        // Preset to a value that no case expects, so the call has to set it on each failure.
        media::MediaRead status = media::MediaRead::read;
        std::string why;
        EXPECT_EQ(media::open_audio_source(dir.file(c.name), status, why), nullptr) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

// LTC on a file's second channel, whether the clip is shorter than the
// 10 s looked at or longer: its channel, its time at the file's first
// frame (to the sample) and its rate; and the same through AAC.
TEST(LtcReading, TimecodeOverTheWholeStretchLookedAtIsFound) {
    testsupport::TempDir dir;
    for (const double seconds : {3.0, 12.0, 40.0}) {
        SCOPED_TRACE(seconds);
        const std::size_t count = static_cast<std::size_t>(seconds * rate);
        // Seconds since midnight: 68400 + 2220 = 70620.
        const double start = 19 * 3600 + 37 * 60;  // 19:37:00:00
        const std::vector<float> code = testsupport::ltc_signal(rate, start, count);
        std::vector<short> samples(2 * count);
        for (std::size_t f = 0; f < count; ++f) {
            // Ordinary sound on the first channel, peaking below 8640, so the search has to tell
            // the code from it and not just take the first channel.
            samples[2 * f] = static_cast<short>(6000 * std::sin(f * 0.011) + (f % 89) * 30);
            samples[2 * f + 1] = static_cast<short>(code[f] * 32767);
        }
        const std::string path = dir.file("ltc.wav");
        write_wav(path, samples);
        std::string why;
        media::MediaRead status{};
        std::unique_ptr<media::AudioSource> source = media::open_audio_source(path, status, why);
        ASSERT_TRUE(source) << why;
        const media::LtcFound found = media::find_ltc(*source);
        // Channels count from 0, so 1 is the second. The time must be within half a sample, about
        // 10 microseconds at 48000.
        EXPECT_EQ(found.channel, 1);
        EXPECT_NEAR(found.seconds, start, 0.5 / rate);
        EXPECT_EQ(found.fps, 25);
        // Through AAC in an MP4, as a camera with a timecode input records
        // it: a glitch decodes as a frame of another label (LTC has no
        // checksum), and one such frame made the whole channel count as no
        // timecode.
        const std::string mp4 = dir.file("ltc.mp4");
        const auto made = testsupport::run_process(
            {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-c:a", "aac", "-b:a", "128k", mp4});
        ASSERT_EQ(made.status, 0) << made.err;
        std::unique_ptr<media::AudioSource> coded = media::open_audio_source(mp4, status, why);
        ASSERT_TRUE(coded) << why;
        const media::LtcFound heard = media::find_ltc(*coded);
        EXPECT_EQ(heard.channel, 1);
        // Looser than for the WAV because AAC is lossy: 2 ms is 96 samples at this rate.
        EXPECT_NEAR(heard.seconds, start, 0.002);
    }
}

}  // namespace
