// --correct-drift end to end: a clip recorded on a clock that drifts gets
// an output that stays with it from its first second to its last.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include <unistd.h>

#include "clock_drift.h"
#include "programme_signal.h"
#include "run_process.h"
#include "sound_lag.h"
#include "temp_dir.h"

namespace {

// Runs the varnow binary on generated programme sound and judges it by exit status, report text
// and the files it leaves. The long test stretches a clip by a known number of ppm and measures
// how far the output lies from it near both ends, where an uncorrected drift would show as two
// different lags. The short one takes a run without the option as its reference, and the camera
// test searches the project files for exact fragments. Each test works in a temporary folder of
// its own.
const int rate = 48000;

using testsupport::best_lag;

TEST(VarnowDrift, CorrectedOutputsStayWithTheTrackOverThreeMinutes) {
    testsupport::TempDir dir;
    const std::vector<float> base = testsupport::programme_signal(200 * rate, 7);
    testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
    // 180 s out of the 200 s base, with 10 s of base left on either side.
    const std::vector<float> stretch(base.begin() + 10 * rate, base.begin() + 190 * rate);
    // Over 180 s, 20 ppm adds up to 3.6 ms (about 173 samples), 100 ppm to 18 ms and 500 ppm to 90
    // ms. Left uncorrected, even the smallest would break the 48-sample limit at one end or the
    // other, however the clip was placed.
    for (double ppm : {20.0, -100.0, 500.0}) {
        SCOPED_TRACE(ppm);
        const std::vector<float> track = testsupport::drifted(stretch, ppm);
        const std::string track_file = dir.file("track.wav"), out_file = dir.file("out.wav");
        testsupport::write_wav16(track_file, 1, rate, track);
        testsupport::ProcessResult r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-i",
                                                                 track_file, "-o", out_file, "--correct-drift",
                                                                 "--report", "-"});
        // Fatal, because each pass reuses the same names: after a failed run the out.wav of the
        // pass before could be measured instead.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"drift_corrected\":true"), std::string::npos) << r.out;
        // What the track holds, sample for sample at the base's rate.
        const std::vector<float> out = testsupport::read_sound(out_file);
        // Checked before the lags, since the place of the last window is worked out from the
        // track's length alone.
        ASSERT_NEAR(static_cast<double>(out.size()), static_cast<double>(track.size()), 2);
        const std::vector<float> heard = testsupport::read_sound(track_file);
        // Windows of 240000 samples, searched 960 samples (20 ms) around. The reach is well beyond
        // the 48 samples allowed, so a moderate misfit shows up as its own number.
        const long window = 5 * rate, reach = rate / 50;
        // First and last five seconds: within 1 ms (48 samples) of the track.
        const long first = best_lag(heard, out, rate, window, reach);
        // Ends one second before the end of the track, as the first window starts one second in,
        // which leaves more room than the reach on both sides.
        const long last = best_lag(heard, out, static_cast<long>(heard.size()) - window - rate, window, reach);
        std::printf("%+.0f ppm: output against the track %ld samples at the start, %ld at the end\n", ppm, first, last);
        EXPECT_LE(std::abs(first), rate / 1000);
        EXPECT_LE(std::abs(last), rate / 1000);
    }
}

TEST(VarnowDrift, WithoutAKnownDriftTheOutputIsAsBeforeAndTheReportSaysSo) {
    testsupport::TempDir dir;
    const std::vector<float> base = testsupport::programme_signal(30 * rate, 8);
    testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
    // Ten seconds: too short for a drift to be measured.
    testsupport::write_wav16(dir.file("short.wav"), 1, rate,
                             std::vector<float>(base.begin() + 5 * rate, base.begin() + 15 * rate));
    // The reference run: the same clip and base without --correct-drift.
    testsupport::ProcessResult plain = testsupport::run_process(
        {VARNOW_BINARY, "-b", dir.file("base.wav"), "-i", dir.file("short.wav"), "-o", dir.file("plain.wav")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    testsupport::ProcessResult r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-i",
                                                             dir.file("short.wav"), "-o", dir.file("out.wav"),
                                                             "--correct-drift", "--report", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An unknown drift is null, not 0, and the option being given does not make drift_corrected
    // true. The path is put in as it stands, so it must hold no character that JSON escapes.
    EXPECT_NE(r.out.find("\"drift_ppm\":null,\"output\":\"" + dir.file("out.wav") + "\",\"drift_corrected\":false}"),
              std::string::npos)
        << r.out;
    // Whole files are compared, header included, so the option may not change a byte here.
    EXPECT_EQ(testsupport::read_file(dir.file("out.wav")), testsupport::read_file(dir.file("plain.wav")));
}

}  // namespace

// A drifting camera's picture stays in the editors' files, its corrected
// recorder sound beside it: the camera on a video track and the output on
// an audio one in the timeline and the Kdenlive project, and in the EDL the
// camera's picture with the output's sound.
TEST(VarnowDrift, TheCamerasPictureStaysBesideItsCorrectedSound) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::TempDir dir;
    const std::vector<float> base = testsupport::programme_signal(90 * rate, 9);
    testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
    // 300 ppm over 60 s is 18 ms, less than half of a 40 ms picture frame, while the positions
    // expected below are whole frames.
    testsupport::write_wav16(dir.file("sound.wav"), 1, rate,
                             testsupport::drifted(std::vector<float>(base.begin() + 10 * rate, base.begin() + 70 * rate),
                                                  300));
    // The test picture has no end of its own, so -shortest is what stops ffmpeg, at the end of the
    // sound. PCM keeps the drifted samples as they are.
    ASSERT_EQ(testsupport::run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", dir.file("sound.wav"), "-f",
                                        "lavfi", "-i", "testsrc=size=160x120:rate=25", "-map", "1:v", "-map", "0:a",
                                        "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", dir.file("camera.mkv")})
                  .status,
              0);
    testsupport::ProcessResult r = testsupport::run_process(
        {VARNOW_BINARY, "-b", dir.file("base.wav"), "-i", dir.file("camera.mkv"), "-o", dir.file("corrected.wav"),
         "--correct-drift", "--timeline", dir.file("t.mlt"), "--kdenlive", dir.file("t.kdenlive"), "--edl",
         dir.file("t.edl")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string timeline = testsupport::read_file(dir.file("t.mlt")),
                      project = testsupport::read_file(dir.file("t.kdenlive"));
    // Producers: the base, the camera, the corrected output; at 10 s (frame 250).
    for (const std::string& document : {timeline, project}) {
        // With the closing tag included, the path must end the property, so a longer name that
        // begins alike does not match.
        EXPECT_NE(document.find(dir.file("camera.mkv") + "</property>"), std::string::npos) << document;
        EXPECT_NE(document.find(dir.file("corrected.wav") + "</property>"), std::string::npos) << document;
    }
    // 10 s at 25 frames a second is the blank of 250; file1 is the camera, second after the base.
    EXPECT_NE(timeline.find("<property name=\"shotcut:video\">1</property>\n    <property name=\"shotcut:name\">V1 "
                            "camera.mkv</property>\n    <blank length=\"250\"/>\n    <entry producer=\"file1\""),
              std::string::npos)
        << timeline;
    EXPECT_NE(timeline.find("<property name=\"shotcut:name\">A3 corrected.wav</property>\n    <blank length=\"250\"/>\n"
                            "    <entry producer=\"file2\" in=\"0\""),
              std::string::npos)
        << timeline;
    // Only t.edl was asked for; the output's sound is looked for in a second list that varnow
    // names t.2.edl.
    const std::string edl = testsupport::read_file(dir.file("t.edl")), more = testsupport::read_file(dir.file("t.2.edl"));
    EXPECT_NE(edl.find("002  CAMERA   V     C        00:00:00:00 "), std::string::npos) << edl;
    // The source runs from 0 to 1 minute and lands at 10 s to 1 min 10 s. The reel name holds
    // eight characters, so "corrected" loses its last letter.
    EXPECT_NE(more.find("001  CORRECTE A     C        00:00:00:00 00:01:00:00 00:00:10:00 00:01:10:00\n"), std::string::npos) << more;
}
