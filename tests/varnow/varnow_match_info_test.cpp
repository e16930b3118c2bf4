// End-to-end: varnow -M on music with repeats, an inverted clip and a clip
// from another song.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <regex>

#include "music_signal.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

const int rate = 48000;

testsupport::ProcessResult varnow(std::vector<std::string> args) {
    args.insert(args.begin(), VARNOW_BINARY);
    return testsupport::run_process(args);
}

// SetUp runs anew for each test, so each has its own directory, base samples and base.wav. A test
// may therefore change `base`, as long as it writes base.wav again before running varnow.
class VarnowMatchInfo : public ::testing::Test {
protected:
    void SetUp() override {
        base = testsupport::music_signal(60 * rate, rate, 1);
        testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
    }
    // Cuts from the samples in memory, not from base.wav, so a test that edits `base` gets clips
    // of the edited sound. The range must lie inside the base, as nothing checks it. A gain of -1
    // flips the polarity.
    std::string clip(const std::string& name, int64_t start, int64_t frames, float gain = 1.0f) {
        std::vector<float> samples(base.begin() + start, base.begin() + start + frames);
        for (float& x : samples) x *= gain;
        testsupport::write_wav16(dir.file(name), 1, rate, samples);
        return dir.file(name);
    }
    testsupport::TempDir dir;
    std::vector<float> base;
};

TEST_F(VarnowMatchInfo, EachPositionIsFollowedByItsMatchLine) {
    // Starts at 48000 * 21 + 7 = 1008007, the figure expected below. The extra 7 frames keep the
    // start off a whole second or millisecond, so a roughly rounded position would fail.
    const std::string copy = clip("copy.wav", 48000 * 21 + 7, 15 * rate);
    const std::string inverted = clip("inverted.wav", 48000 * 3 + 1000, 15 * rate, -1.0f);
    testsupport::MusicShape song;
    song.note_seconds = 0.29;
    song.key_hz = 123.0;
    const std::string other = dir.file("other.wav");
    testsupport::write_wav16(other, 1, rate, testsupport::music_signal(10 * rate, rate, 77, song));

    const testsupport::ProcessResult r =
        varnow({"-b", dir.file("base.wav"), "-n", "3", "-i", copy, inverted, other, "-d", "-m", "-M"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string number = "-?[0-9.]+(e[-+][0-9]+)?";
    // Drift is expected to be empty because these tracks last 10 or 15 s, and the usage text
    // promises it only from 60 s. Verdict and polarity are regex fragments, so a caller can pass
    // "-?1" to accept either sign.
    auto match_line = [&](const std::string& file, const std::string& verdict, const std::string& polarity) {
        return "MESSAGE:track-match;drift_ppm:;file:" + file + ";match:" + verdict + ";ncc:" + number +
               ";polarity:" + polarity + ";psr:" + number + ";z:" + number + ";\n";
    };
    auto position_line = [&](const std::string& file, const std::string& start) {
        return "MESSAGE:track-read;file:" + file + ";\nMESSAGE:track-position-determined;determined_in:" + start +
               ";determined_in_ms:" + number + ";determined_length:" + number + ";determined_length_ms:" + number +
               ";file:" + file + ";\n";
    };
    // The unrelated song still gets a position, but any number will do there, as will either
    // polarity. Its block has no wrote-file line even though -d is given, because with -M a track
    // judged "no" is not written.
    const std::string expected = "MESSAGE:base-read;file:" + dir.file("base.wav") + ";\n" +
                                 position_line(copy, "1008007") + match_line(copy, "yes", "1") +
                                 "MESSAGE:wrote-file;file:" + copy + ".varnow;\nMESSAGE:done;\n" +
                                 position_line(inverted, "145000") + match_line(inverted, "yes", "-1") +
                                 "MESSAGE:wrote-file;file:" + inverted + ".varnow;\nMESSAGE:done;\n" +
                                 position_line(other, number) + match_line(other, "no", "-?1") + "MESSAGE:done;\n";
    std::smatch m;
    // regex_match must cover the whole output, so an additional, missing or reordered message
    // fails the test.
    EXPECT_TRUE(std::regex_match(r.out, m, std::regex(expected))) << r.out;
    // A track that is not in the base gets no output, and the run goes on.
    EXPECT_EQ(access((copy + ".varnow").c_str(), F_OK), 0);
    EXPECT_EQ(access((inverted + ".varnow").c_str(), F_OK), 0);
    EXPECT_NE(access((other + ".varnow").c_str(), F_OK), 0);
    // The copy's score is printed as the exact match it is.
    EXPECT_NE(r.out.find("file:" + copy + ";match:yes;ncc:1;polarity:1;"), std::string::npos) << r.out;
}

// A copy from a passage 40 dB down, where a loud repeat of its bar has the
// higher raw correlation: found, called yes and its output written.
TEST_F(VarnowMatchInfo, ACopyFromAQuietPassageIsFoundAndWritten) {
    // A factor of 0.01 is the 40 dB. SetUp has already written the loud version, so base.wav must
    // be written again, and the clip is cut only after that.
    for (int64_t i = 15 * rate; i < 30 * rate; ++i) base[static_cast<std::size_t>(i)] *= 0.01f;
    testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
    // Frame 816123. The 5 s clip covers about 17 to 22 s and so lies wholly inside the quiet
    // stretch from 15 to 30 s.
    const int64_t start = 17 * rate + 123;
    const std::string quiet = clip("quiet.wav", start, 5 * rate);
    const testsupport::ProcessResult r = varnow({"-b", dir.file("base.wav"), "-i", quiet, "-d", "-m", "-M"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(";determined_in:" + std::to_string(start) + ";"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("file:" + quiet + ";match:yes;"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MESSAGE:wrote-file;file:" + quiet + ".varnow;"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::read_sound(quiet + ".varnow"), testsupport::read_sound(quiet));
}

TEST_F(VarnowMatchInfo, LongTracksReportTheirDrift) {
    // The whole base: the first and last windows sit on its very ends.
    const std::string track = clip("long.wav", 0, 60 * rate);
    const testsupport::ProcessResult r = varnow({"-b", dir.file("base.wav"), "-i", track, "-m", "-M"});
    EXPECT_EQ(r.status, 0) << r.err;
    // At 60 s the track is just long enough for a drift figure. It shares the base's clock, so the
    // drift is exactly 0 rather than empty as for the shorter clips.
    EXPECT_NE(r.out.find("MESSAGE:track-match;drift_ppm:0;file:" + track + ";match:yes;ncc:1;polarity:1;"),
              std::string::npos)
        << r.out;
}

TEST_F(VarnowMatchInfo, WithoutTheOptionNothingChanges) {
    testsupport::MusicShape song;
    song.key_hz = 131.0;
    song.note_seconds = 0.31;
    const std::string other = dir.file("other.wav");
    testsupport::write_wav16(other, 1, rate, testsupport::music_signal(10 * rate, rate, 78, song));
    const testsupport::ProcessResult r = varnow({"-b", dir.file("base.wav"), "-i", other, "-d", "-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The other song would be judged on its match if -M were given. Here no verdict may appear,
    // and the output must exist all the same.
    EXPECT_EQ(r.out.find("track-match"), std::string::npos) << r.out;
    // Without -M every track's output is written, as it always was.
    EXPECT_EQ(access((other + ".varnow").c_str(), F_OK), 0);
}

}  // namespace
