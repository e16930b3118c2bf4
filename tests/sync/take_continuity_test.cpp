// A take split into broadcast WAVs continues where its time references say
// so, to the sample; files whose references leave a gap or overlap, or that
// have none, do not.
#include <gtest/gtest.h>

#include <vector>

#include "bwf_file.h"
#include "music_signal.h"
#include "take_continuity.h"
#include "temp_dir.h"

namespace {

constexpr int rate = 48000;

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
        ASSERT_TRUE(testsupport::write_bwf(dir.file("a.wav"), rate, sound, c.first));
        ASSERT_TRUE(testsupport::write_bwf(dir.file("b.wav"), rate, sound, c.second));
        EXPECT_EQ(vellsync::sound_continues(dir.file("a.wav"), dir.file("b.wav")), c.continues);
    }
}

}  // namespace
