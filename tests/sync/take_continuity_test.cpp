// A take split into broadcast WAVs continues where its time references say
// so, to the sample; files whose references leave a gap or overlap, or that
// have none, do not.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <vector>

#include "music_signal.h"
#include "take_continuity.h"
#include "temp_dir.h"

namespace {

constexpr int rate = 48000;

// A 16-bit broadcast WAV of `samples` whose time reference is `reference`
// samples after midnight (none when negative).
void write_bwf(const std::string& path, const std::vector<float>& samples, long long reference) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    if (reference >= 0) {
        SF_BROADCAST_INFO bext;
        std::memset(&bext, 0, sizeof bext);
        bext.time_reference_low = static_cast<uint32_t>(reference);
        bext.time_reference_high = static_cast<uint32_t>(reference >> 32);
        ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    }
    sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

TEST(TakeContinuity, FilesContinueWhereTheirTimeReferencesSaySo) {
    testsupport::TempDir dir;
    const std::vector<float> sound = testsupport::music_signal(10 * rate, rate, 3);
    const long long start = 36000LL * rate;  // 10:00:00
    const struct {
        const char* what;
        long long first, second;  // time references, samples; -1 for none
        bool continues;
    } cases[] = {
        {"split", start, start + 10 * rate, true},
        {"a sample's gap", start, start + 10 * rate + 1, false},
        {"stopped a minute", start, start + 70 * rate, false},
        {"overlapping", start, start + 5 * rate, false},
        {"no reference", -1, -1, false},
        {"one reference", start, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bwf(dir.file("a.wav"), sound, c.first);
        write_bwf(dir.file("b.wav"), sound, c.second);
        EXPECT_EQ(vellsync::sound_continues(dir.file("a.wav"), dir.file("b.wav")), c.continues);
    }
}

}  // namespace
