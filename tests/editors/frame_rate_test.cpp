// Frame rates as --fps takes them, and timecode as editors read it: drop
// frame skips frame numbers 0 and 1 (0 to 3 at 59.94) at each minute but
// every tenth.
#include <gtest/gtest.h>

#include "frame_rate.h"
#include "media_facts.h"

namespace {

using editors::FrameRate;

// Each rate must come back as an exact fraction, so 23.976 is 24000/1001 and not a rounded
// decimal. The text has to match whole: "25x", " 25" and "29.970" are refused.
TEST(FrameRate, NamesTakenAndRefused) {
    struct Case {
        const char* text;
        bool taken;
        int num, den;
        bool drop;
    };
    // The drop-frame suffix is taken in either letter case, but not on 25, whose timecode skips no
    // numbers. 1000 is still taken, 1001 no longer.
    const Case cases[] = {
        {"25", true, 25, 1, false},         {"1000", true, 1000, 1, false},      {"23.976", true, 24000, 1001, false},
        {"29.97", true, 30000, 1001, false}, {"29.97df", true, 30000, 1001, true}, {"59.94DF", true, 60000, 1001, true},
        {"0", false, 0, 0, false},          {"1001", false, 0, 0, false},        {"25x", false, 0, 0, false},
        {"", false, 0, 0, false},           {"-25", false, 0, 0, false},         {"25DF", false, 0, 0, false},
        {"29.970", false, 0, 0, false},     {" 25", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        FrameRate rate;
        ASSERT_EQ(editors::parse_frame_rate(c.text, rate), c.taken) << c.text;
        // The zeros in refused rows are only fillers and are not compared.
        if (!c.taken) continue;
        EXPECT_EQ(rate.num, c.num) << c.text;
        EXPECT_EQ(rate.den, c.den) << c.text;
        EXPECT_EQ(rate.drop_frame, c.drop) << c.text;
    }
}

TEST(FrameRate, TimecodeAtTheMinuteTenMinuteAndHourBoundaries) {
    const FrameRate df30{30000, 1001, true}, ndf30{30000, 1001, false}, df60{60000, 1001, true},
        p25{25, 1, false}, film{24000, 1001, false};
    struct Case {
        FrameRate rate;
        long long frames;
        const char* timecode;
    };
    // Ten minutes at 29.97 drop frame hold 10 * 1800 - 9 * 2 = 17982 frames and an hour 6 * 17982
    // = 107892; at 59.94 they hold 36000 - 9 * 4 = 35964 and 215784. A full day wraps to zero.
    const Case cases[] = {
        {df30, 0, "00:00:00;00"},       {df30, 1799, "00:00:59;29"},     {df30, 1800, "00:01:00;02"},
        {df30, 3597, "00:01:59;29"},    {df30, 3598, "00:02:00;02"},     {df30, 17981, "00:09:59;29"},
        {df30, 17982, "00:10:00;00"},   {df30, 17983, "00:10:00;01"},    {df30, 19781, "00:10:59;29"},
        {df30, 19782, "00:11:00;02"},   {df30, 107891, "00:59:59;29"},   {df30, 107892, "01:00:00;00"},
        {df30, 107892 * 24, "00:00:00;00"},
        {df60, 3599, "00:00:59;59"},    {df60, 3600, "00:01:00;04"},     {df60, 35964, "00:10:00;00"},
        {df60, 215784, "01:00:00;00"},
        {ndf30, 108000, "01:00:00:00"}, {ndf30, 1800, "00:01:00:00"},    {p25, 90000, "01:00:00:00"},
        {p25, 89999, "00:59:59:24"},    {film, 86400, "01:00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rate.timecode(c.frames), c.timecode) << c.frames;
}

TEST(FrameRate, FilesOwnTimecodeReadBack) {
    // What a camera's tmcd track says, back to seconds since midnight.
    EXPECT_DOUBLE_EQ(editors::timecode_seconds("10:00:00:00", 25), 36000);
    // The label 01:00:00;00 stands for frame 107892, which is 3599.9964 seconds and not 3600.
    EXPECT_NEAR(editors::timecode_seconds("01:00:00;00", 30000.0 / 1001), 107892 * 1001 / 30000.0, 1e-9);
    EXPECT_NEAR(editors::timecode_seconds("00:10:00;00", 30000.0 / 1001), 17982 * 1001 / 30000.0, 1e-9);
    EXPECT_DOUBLE_EQ(editors::timecode_seconds("00:00:01:12", 24), 1.5);
    // Failure is a negative result because 0 is a valid time, midnight. Frame 25 is refused at 25
    // frames a second, where the last number is 24.
    for (const char* bad : {"", "10:00:00", "24:00:00:00", "00:60:00:00", "00:00:00:25", "a0:00:00:00"})
        EXPECT_LT(editors::timecode_seconds(bad, 25), 0) << bad;
}

}  // namespace
