// End-to-end tests of the varnow binary on sound files made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::read_sound;
using testsupport::write_wav16;

// Puts the path of the binary in front of the arguments, so callers pass just the options. The
// vector is taken by value, so inserting leaves a caller's own list, such as a row of the options
// table, unchanged.
ProcessResult varnow(std::vector<std::string> args) {
    args.insert(args.begin(), VARNOW_BINARY);
    return testsupport::run_process(args);
}

// The options table searches standard error for this line, both to tell whether the usage text was
// printed and to find where the error text before it ends.
std::string usage_text() {
    // First and last lines are enough to know the whole text follows; the
    // full text is compared once below.
    return "USAGE: varnow [params]\n";
}

// Expected messages below spell out frame numbers worked out from this rate, such as 576000 for 12
// s, so changing it means changing those strings too.
const int rate = 48000;
// 20 s at 48000 gives the 960000 frames that the report test expects for the base; frames from
// 960000 on count as outside it.
const int base_seconds = 20;

// A stereo base and mono clips cut from its channel average.
class VarnowProgram : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite. The tests share the folder and
    // base.wav, so a test that changed base.wav would affect those after it.
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        std::vector<float> left = testsupport::programme_signal(rate * base_seconds, 1);
        std::vector<float> right = testsupport::programme_signal(rate * base_seconds, 2);
        std::vector<float> stereo;
        // Interleaves the channels: frame i lands at indexes 2i and 2i + 1, the layout base_frame
        // reads. Both channels must have the same length, as the loop counts by the left one.
        for (std::size_t i = 0; i < left.size(); ++i) {
            stereo.push_back(left[i]);
            stereo.push_back(right[i]);
        }
        write_wav16(path("base.wav"), 2, rate, stereo);
        // Keeps the samples as they read back from the file, not as they were generated. They have
        // then been through the file's sample format, so outputs can be compared with them for
        // exact equality.
        base = read_sound(path("base.wav"));
    }
    // Runs once after the last test of the suite. path() dereferences dir, so nothing may call it
    // after this.
    static void TearDownTestSuite() { delete dir; }

    // Just names a place in the shared folder; the file need not exist, and several tests use such
    // a name for a missing one.
    static std::string path(const std::string& name) { return dir->file(name); }
    // Index into the interleaved samples: frame 3, channel 1 is element 7. There is no range
    // check, so callers must keep frame within 0 to 959999 and channel at 0 or 1.
    static float base_frame(int64_t frame, int channel) { return base[static_cast<std::size_t>(frame * 2 + channel)]; }

    // Stereo clip [from, from + frames) of the base, zeros outside it.
    static std::string stereo_clip(const std::string& name, int64_t from, int64_t frames) {
        // With from = -96000 and 480000 frames, the clip opens with 96000 silent frames and goes
        // on with base frames 0 to 383999. The range test in the loop is what keeps base_frame
        // within its bounds.
        std::vector<float> clip;
        for (int64_t f = from; f < from + frames; ++f)
            for (int c = 0; c < 2; ++c) clip.push_back(f >= 0 && f < rate * base_seconds ? base_frame(f, c) : 0.0f);
        // An existing file of that name is replaced, so each test uses names of its own unless it
        // means to reuse one. The full path is returned because it serves both as an argument and
        // as the text expected in messages.
        write_wav16(path(name), 2, rate, clip);
        return path(name);
    }

    // Static because googletest builds a new fixture object for each test, while the folder and
    // the base samples must last for the whole suite.
    static testsupport::TempDir* dir;
    static std::vector<float> base;
};

testsupport::TempDir* VarnowProgram::dir = nullptr;
std::vector<float> VarnowProgram::base;

// The start of the first clip is deliberately not a whole number of milliseconds: 3 * 48000 + 11 =
// 144011 frames, which is 3000.23 ms when printed. The second starts at 12 * 48000 = 576000,
// exactly 12000 ms.
TEST_F(VarnowProgram, TwoTracksReportedInOrder) {
    std::string a = stereo_clip("a.wav", rate * 3 + 11, rate * 2);
    std::string b = stereo_clip("b.wav", rate * 12, rate * 3);
    // -n has to come before -i, since it sets how many names -i takes; here a and b are both
    // inputs and -m is an option again.
    ProcessResult r = varnow({"-b", path("base.wav"), "-n", "2", "-i", a, b, "-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole output is compared, so this also fixes the order: base first, then read, position
    // and done for one track before the next track is read.
    EXPECT_EQ(r.out, "MESSAGE:base-read;file:" + path("base.wav") +
                         ";\n"
                         "MESSAGE:track-read;file:" +
                         a +
                         ";\n"
                         "MESSAGE:track-position-determined;determined_in:144011;determined_in_ms:3000.23;"
                         "determined_length:96000;determined_length_ms:2000;file:" +
                         a +
                         ";\n"
                         "MESSAGE:done;\n"
                         "MESSAGE:track-read;file:" +
                         b +
                         ";\n"
                         "MESSAGE:track-position-determined;determined_in:576000;determined_in_ms:12000;"
                         "determined_length:144000;determined_length_ms:3000;file:" +
                         b +
                         ";\n"
                         "MESSAGE:done;\n");

    // With -d no output names are given; each output takes its input's path with .varnow appended.
    r = varnow({"-b", path("base.wav"), "-n", "2", "-i", a, b, "-m", "-d"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected_tail = "MESSAGE:wrote-file;file:" + b + ".varnow;\nMESSAGE:done;\n";
    // One search string spans the end of the position line, the wrote-file line and done, so it
    // matches only if the three follow each other directly for the first track.
    EXPECT_NE(r.out.find("file:" + a + ";\nMESSAGE:wrote-file;file:" + a + ".varnow;\nMESSAGE:done;\n"),
              std::string::npos)
        << r.out;
    // Compares the end of the output, which shows that nothing is printed after the last track's
    // done.
    EXPECT_EQ(r.out.substr(r.out.size() - expected_tail.size()), expected_tail);
    // The clip lies wholly inside the base, so the stretch of base written for it must equal the
    // clip sample for sample.
    EXPECT_EQ(read_sound(a + ".varnow"), read_sound(a));
}

// Output tracks hold silence where the clip reaches beyond the base.
TEST_F(VarnowProgram, OutputsBeforeAndAfterTheBase) {
    // The first case starts 2 s before the base and has 8 s inside it. The second starts at 17 s
    // and runs to 22 s, 2 s past the end. The third asks for 1920000 frames of a base that has
    // 960000.
    struct Case {
        int64_t from, frames;
        const char* start_text;
    };
    // The last: a track twice as long as the base gets the base's length
    // (what lies past the base is silence), and a warning says so.
    const Case cases[] = {
        {-rate * 2, rate * 10, "-96000"}, {rate * 17, rate * 5, "816000"}, {0, rate * base_seconds * 2, "0"}};
    for (const Case& c : cases) {
        std::string clip = stereo_clip("edge.wav", c.from, c.frames);
        std::string out = path("edge-out.wav");
        ProcessResult r = varnow({"-b", path("base.wav"), "-i", clip, "-o", out, "-m"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The colon keeps determined_in_ms from matching, and the closing semicolon makes the
        // number complete: without it, the start 0 would also match a longer number beginning with
        // 0.
        EXPECT_NE(r.out.find(std::string("determined_in:") + c.start_text + ";"), std::string::npos) << r.out;
        // The output is capped at the base's length, so the third case expects 960000 frames. The
        // first two keep their full 480000 and 240000, although part of each lies outside the
        // base.
        const int64_t frames = std::min<int64_t>(c.frames, rate * base_seconds);
        // The warning depends on the cap alone. Clips that merely overhang an end of the base must
        // leave standard error empty.
        EXPECT_EQ(r.err, frames < c.frames ? "WARNING: Output " + out + " holds the base's length, " +
                                                 std::to_string(frames) + " frames, of the track's " +
                                                 std::to_string(c.frames) + "; the rest would lie past the base.\n"
                                           : "");
        int channels = 0;
        std::vector<float> written = read_sound(out, &channels);
        // These two checks assert rather than expect because the loop below indexes written by
        // frame and channel and must not run on a shorter or differently laid out result.
        ASSERT_EQ(channels, 2);
        ASSERT_EQ(written.size(), static_cast<std::size_t>(frames * 2));
        for (int64_t f = 0; f < frames; ++f) {
            // Maps an output frame to its base frame. With from = -96000, output frame 0 maps to
            // -96000 and must be silent, and output frame 96000 maps to base frame 0.
            int64_t source = c.from + f;
            bool inside = source >= 0 && source < rate * base_seconds;
            for (int ch = 0; ch < 2; ++ch) {
                float expected = inside ? base_frame(source, ch) : 0.0f;
                // An assertion, so the first wrong sample ends the test instead of printing a
                // failure for each of up to 1920000 samples.
                ASSERT_EQ(written[static_cast<std::size_t>(f * 2 + ch)], expected) << "frame " << f;
            }
        }
    }
}

// Covers a track that differs from the base in both rate and channel count: the position and
// length must still come out in base frames, and the output in the base's format.
TEST_F(VarnowProgram, MonoClipAt44100AgainstStereoBase) {
    // The base's channel average, resampled by linear interpolation.
    std::vector<float> clip;
    // 5.5 s is base frame 264000, where the reported start is expected.
    const double from = rate * 5.5;
    for (int i = 0; i < 44100 * 3; ++i) {
        // Each clip sample advances about 1.088 base frames. The last, i = 132299, falls near
        // frame 407998.9, so reading k + 1 stays well inside the base. 48000.0 makes the product a
        // double; as an int it would overflow for the later samples.
        double pos = from + i * 48000.0 / 44100.0;
        int64_t k = static_cast<int64_t>(pos);
        double t = pos - k;
        // Averages the channels at the two neighbouring frames first, then interpolates between
        // the averages with weight t, the fraction of pos past frame k.
        double m0 = (base_frame(k, 0) + base_frame(k, 1)) / 2, m1 = (base_frame(k + 1, 0) + base_frame(k + 1, 1)) / 2;
        clip.push_back(static_cast<float>(m0 + (m1 - m0) * t));
    }
    write_wav16(path("c44.wav"), 1, 44100, clip);
    ProcessResult r = varnow({"-b", path("base.wav"), "-i", path("c44.wav"), "-m", "-o", path("c44-out.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    auto pos = r.out.find("determined_in:");
    ASSERT_NE(pos, std::string::npos);
    // 14 is the length of "determined_in:", so the substring begins at the number, and stol stops
    // at the semicolon after it.
    long start = std::stol(r.out.substr(pos + 14));
    // Two frames, about 0.04 ms, are allowed here, where the clips cut at the base's own rate must
    // be placed exactly.
    EXPECT_NEAR(start, rate * 5.5, 2);
    // 132300 samples at 44100 Hz last 3 s, which is 144000 frames at the base's rate.
    EXPECT_NE(r.out.find("determined_length:144000;determined_length_ms:3000;"), std::string::npos);
    int channels = 0, out_rate = 0;
    // The call fills channels and out_rate as well as returning the samples, so the two checks
    // after it depend on it. The expected size is 144000 frames of two channels, although the clip
    // was mono.
    EXPECT_EQ(read_sound(path("c44-out.wav"), &channels, &out_rate).size(), 144000u * 2);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(out_rate, 48000);
}

// A track that cannot be read must not stop the run or change its exit status. The missing file
// stands between two readable ones, so the last shows that work goes on after the failure.
TEST_F(VarnowProgram, SilentAndUnreadableClipsAmongGoodOnes) {
    write_wav16(path("silent.wav"), 1, rate, std::vector<float>(rate, 0.0f));
    std::string good = stereo_clip("good.wav", rate * 8, rate);
    std::string missing = path("missing.wav");
    ProcessResult r = varnow({"-b", path("base.wav"), "-n", "3", "-i", path("silent.wav"), missing, good, "-m"});
    EXPECT_EQ(r.status, 0);
    // The failure goes to standard error even with -m; the messages on standard output carry no
    // error line for it.
    EXPECT_EQ(r.err, "ERROR: Error mapping track to base . (" + missing +
                         ": cannot open it: System error : No such file or directory.)\n");
    // The silent track still gets a position, 48 frames or 1 ms, and a done line. The missing one
    // gets a track-read line and nothing more, so a reader of the messages cannot count on a done
    // for each track-read.
    EXPECT_EQ(r.out, "MESSAGE:base-read;file:" + path("base.wav") +
                         ";\n"
                         "MESSAGE:track-read;file:" +
                         path("silent.wav") +
                         ";\n"
                         "MESSAGE:track-position-determined;determined_in:48;determined_in_ms:1;"
                         "determined_length:48000;determined_length_ms:1000;file:" +
                         path("silent.wav") +
                         ";\n"
                         "MESSAGE:done;\n"
                         "MESSAGE:track-read;file:" +
                         missing +
                         ";\n"
                         "MESSAGE:track-read;file:" +
                         good +
                         ";\n"
                         "MESSAGE:track-position-determined;determined_in:384000;determined_in_ms:8000;"
                         "determined_length:48000;determined_length_ms:1000;file:" +
                         good +
                         ";\n"
                         "MESSAGE:done;\n");
}

// One JSON document of every track, the unreadable one with its reason; its
// figures are those of the -M lines of the same run.
TEST_F(VarnowProgram, ReportListsEveryTrack) {
    std::string good = stereo_clip("report-good.wav", rate * 5, rate * 2);
    std::string missing = path("report-missing.wav");
    std::string report = path("report.json");
    // Outputs pair with inputs by position: the missing track is first and uses up r1.wav, so the
    // good one is written to r2.wav. This run and the later one both use -T 1, as their figures
    // are compared as text.
    ProcessResult r = varnow({"-b", path("base.wav"), "-n", "2", "-i", missing, good, "-o", path("r1.wav"),
                              path("r2.wav"), "-m", "-M", "-T", "1", "--report", report});
    ASSERT_EQ(r.status, 0) << r.err;
    // The match results point into r.out instead of copying it, so r.out must stay unchanged for
    // as long as m is used, which is to the end of the test.
    std::smatch m;
    // Captures ncc, psr and z, whose exact digits the test does not lay down itself. drift_ppm is
    // empty for this 2 s track, which the report shows as null.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("track-match;drift_ppm:;file:[^;]*;match:yes;ncc:([^;]*);"
                                                       "polarity:1;psr:([^;]*);z:([^;]*);")))
        << r.out;
    // The captured figures are put in as text, so the report must print them with the same digits
    // as the message. 5 s gives first_sample 240000 and 2 s gives length 96000. The unreadable
    // track has a reason in place of placement and output.
    const std::string expected =
        "{\"base\":{\"file\":\"" + path("base.wav") + "\",\"rate\":48000,\"channels\":2,\"frames\":960000,"
        "\"seconds\":20},\"tracks\":[\n"
        "{\"file\":\"" + missing + "\",\"status\":\"unreadable\",\"reason\":\"cannot open it: System error : "
        "No such file or directory.\"},\n"
        "{\"file\":\"" + good + "\",\"status\":\"placed\",\"first_sample\":240000,\"length\":96000,"
        "\"start_seconds\":5,\"length_seconds\":2,\"verdict\":\"yes\",\"ncc\":" + m[1].str() +
        ",\"psr\":" + m[2].str() + ",\"z\":" + m[3].str() + ",\"polarity\":1,\"drift_ppm\":null,"
        "\"output\":\"" + path("r2.wav") + "\"}]}\n";
    EXPECT_EQ(testsupport::read_file(report), expected);

    // To standard output after the messages; without -M the same figures.
    ProcessResult out = varnow({"-b", path("base.wav"), "-i", good, "-T", "1", "--report", "-"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.out.find("\"ncc\":" + m[1].str() + ","), std::string::npos) << out.out;
    // No -o was given, so the output is null; the match also fixes how the document ends.
    EXPECT_NE(out.out.find("\"output\":null}]}\n"), std::string::npos) << out.out;
    // rfind with position 0 can match only at the very start, so this tests that the output begins
    // with the report and, without -m, nothing comes before it.
    EXPECT_EQ(out.out.rfind("{\"base\":", 0), 0u) << out.out;
}

// Standard error sent to a log: with -v a summary line per track, unless
// the messages or a report already say it; without -v nothing, as before.
TEST_F(VarnowProgram, VerboseSummariesOffATerminal) {
    std::string clip = stereo_clip("verbose.wav", rate * 3, rate * 2);
    const std::vector<std::string> run{"-b", path("base.wav"), "-i", clip, "-o", path("verbose.out.wav")};
    // Copies the common arguments on each call, so options added for one run do not carry over to
    // the next. The runs all write the same output file.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = run;
        args.insert(args.end(), extra.begin(), extra.end());
        return varnow(args);
    };
    ProcessResult r = with({"-v"});
    EXPECT_EQ(r.status, 0);
    // 144000 frames at 48000 per second are the 3 s shown, and 96000 are the 2 s of length.
    EXPECT_EQ(r.err, clip + ": starts at 00:00:03.000 (frame 144000), lasts 00:00:02.000 (96000 frames)\n");
    EXPECT_EQ(with({}).err, "");
    // -q silences the summary even when -v is given as well. The next two runs do the same with -m
    // and with --report, each on its own.
    EXPECT_EQ(with({"-v", "-q"}).err, "");
    EXPECT_EQ(with({"-v", "-m"}).err, "");
    EXPECT_EQ(with({"-v", "--report", path("verbose.json")}).err, "");
}

// The first half checks that a failed run still leaves a report that says why, with an empty track
// list, so a caller that reads just the report learns of the failure.
TEST_F(VarnowProgram, ReportOfABaseThatCannotBeReadAndOfAConflict) {
    std::string report = path("base-report.json");
    ProcessResult r = varnow({"-b", path("nothing.wav"), "-i", path("base.wav"), "--report", report});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testsupport::read_file(report),
              "{\"base\":{\"file\":\"" + path("nothing.wav") +
                  "\",\"error\":\"cannot open it: System error : No such file or directory.\"},\"tracks\":[]}\n");
    // A report may not replace a file the run reads; nothing is written.
    r = varnow({"-b", path("base.wav"), "-i", path("base.wav"), "--report", path("base.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Output file " + path("base.wav") + " is the same file as the base " + path("base.wav") +
                         ". Nothing was written.\n");
    // Compares the samples with those read at the start of the suite, to show the refused run left
    // the base as it was; the other tests depend on it too.
    EXPECT_EQ(testsupport::read_sound(path("base.wav")), base);
}

// The track is matched before its output is opened, so its position is already reported when the
// failure comes. Neither wrote-file nor done may follow, and unlike an unreadable track this gives
// status 1.
TEST_F(VarnowProgram, UncreatableOutputEndsTheRun) {
    std::string clip = stereo_clip("u.wav", rate, rate);
    ProcessResult r = varnow({"-b", path("base.wav"), "-i", clip, "-o", path("no/such/dir/out.wav"), "-m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("track-position-determined"), std::string::npos);
    EXPECT_EQ(r.out.find("wrote-file"), std::string::npos);
    EXPECT_EQ(r.out.find("done"), std::string::npos);
    EXPECT_NE(r.err.find("out.wav"), std::string::npos) << r.err;

    // A folder nobody may write in, not even root.
    r = varnow({"-b", path("base.wav"), "-i", clip, "-o", "/proc/varnow-out.wav", "-m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("wrote-file"), std::string::npos);
    EXPECT_NE(r.err.find("ERROR: Cannot create output file /proc/varnow-out.wav: "), std::string::npos) << r.err;

    // A folder where the output should go.
    r = varnow({"-b", path("base.wav"), "-i", clip, "-o", dir->path().string(), "-m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: Cannot create output file " + dir->path().string() + ": it is a folder"),
              std::string::npos)
        << r.err;
}

// A write that fails half-way (here: the file size limit, as a full disk
// would) leaves the previous output and no temporary file behind.
TEST_F(VarnowProgram, FailedWriteKeepsThePreviousOutput) {
    // A folder of its own, since the test counts the entries at the end and the shared one holds
    // files of other tests.
    testsupport::TempDir out_dir;
    std::string clip = stereo_clip("f.wav", 2 * rate, rate);
    std::string out = out_dir.file("out.wav");
    ProcessResult good = varnow({"-b", path("base.wav"), "-i", clip, "-o", out, "-m"});
    ASSERT_EQ(good.status, 0) << good.err;
    std::string before = testsupport::read_file(out);
    struct stat info;
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    // umask has no way to read the mask without setting it, so it is set to 0 and put straight
    // back. The mask belongs to the whole process, so no file should be created between the two
    // calls.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The output must have the permissions of an ordinarily created file: with a mask of 022 that
    // is 0644. A temporary file made with tighter permissions and then renamed would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    // bash counts the limit in units of 1024 bytes, so writes stop at 64 KiB; the clip's 96000
    // samples exceed that even at one byte each. Ignoring XFSZ carries over through exec, so an
    // oversized write returns an error instead of killing the program. The paths stand in single
    // quotes and must contain none.
    std::string command = "trap '' XFSZ; ulimit -f 64; exec '" + std::string(VARNOW_BINARY) + "' -b '" +
                          path("base.wav") + "' -i '" + clip + "' -o '" + out + "' -m";
    ProcessResult failed = testsupport::run_process({"/bin/bash", "-c", command});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out.find("wrote-file"), std::string::npos);
    EXPECT_NE(failed.err.find("ERROR: Cannot write the output file"), std::string::npos) << failed.err;
    // Compares the bytes with those of the first run, which had the same clip and the same output
    // name.
    EXPECT_EQ(testsupport::read_file(out), before);
    int entries = 0;
    // The iterator also returns names that begin with a dot, so a hidden leftover would be
    // noticed. Together with the count, the loop requires out.wav to be the sole entry.
    for (const auto& entry : std::filesystem::directory_iterator(out_dir.path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "out.wav");
    }
    EXPECT_EQ(entries, 1);
}

// Damaged bases end the run with status 1 and no crash; a damaged track is
// reported and the run goes on with the next one.
TEST_F(VarnowProgram, DamagedSoundFilesEndCleanly) {
    // Taken from the good base so that the cut case begins like a real sound file; its 30 bytes
    // end inside the header, before any samples.
    std::string whole = testsupport::read_file(path("base.wav"));
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"header cut", whole.substr(0, 30)},
        {"text", "this is not a sound file\n"},
        {"riff without chunks", "RIFF\x04\0\0\0WAVE"},
    };
    std::string clip = stereo_clip("ok.wav", rate, rate);
    for (const auto& [name, bytes] : damaged) {
        std::string bad = path(std::string("damaged-") + name + ".wav");
        testsupport::write_file(bad, bytes);
        // The same damaged file is tried in both roles: as the base it must end the run with
        // status 1, as a track it must leave the status at 0.
        ProcessResult as_base = varnow({"-b", bad, "-i", clip, "-m"});
        EXPECT_EQ(as_base.status, 1) << name;
        ProcessResult as_track = varnow({"-b", path("base.wav"), "-n", "2", "-i", bad, clip, "-m"});
        EXPECT_EQ(as_track.status, 0) << name << ": " << as_track.err;
        // The good clip comes second and starts at 1 s, frame 48000, so finding its position
        // proves the run got past the damaged track.
        EXPECT_NE(as_track.out.find("determined_in:48000;"), std::string::npos) << name;
    }
}

// Even with -m nothing goes to standard output here: base-read is sent for a base that was opened,
// and the reason goes to standard error.
TEST_F(VarnowProgram, UnopenableBaseSaysWhy) {
    ProcessResult r = varnow({"-b", path("nothing.wav"), "-i", path("base.wav"), "-m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "varnow: cannot open the base file " + path("nothing.wav") +
                         ": System error : No such file or directory.\n");
}

TEST_F(VarnowProgram, ProbeOfTheBase) {
    // 200 samples in two channels make 100 frames, the length the probe must report.
    std::vector<float> tiny(200, 0.25f);
    write_wav16(path("tiny.wav"), 2, 44100, tiny);
    ProcessResult r = varnow({"-b", path("tiny.wav"), "-c", "-m"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "MESSAGE:can-open-file;channels:2;file:" + path("tiny.wav") + ";length:100;sample_rate:44100;\n");
    // Without -m the exit status alone carries the answer, and standard output stays empty.
    r = varnow({"-b", path("tiny.wav"), "-c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    r = varnow({"-b", path("absent.wav"), "-c", "-m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "MESSAGE:cannot-open-file;file:" + path("absent.wav") + ";\n");

    // A pipe can be read but not seeked.
    std::string fifo = path("pipe.wav");
    // The name has no file yet, and mkfifo needs that: it fails if the path already exists.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes = testsupport::read_file(path("tiny.wav"));
    // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs
    // its own thread while this one starts the program that reads.
    std::thread writer([&] { testsupport::write_file(fifo, bytes); });
    r = varnow({"-b", fifo, "-c", "-m"});
    // Must come before the end of the test: the thread uses fifo and bytes by reference, and
    // destroying a std::thread that was not joined terminates the process.
    writer.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "MESSAGE:file-not-seekable;file:" + fifo + ";\n");
}

// One row of the table: the arguments without the binary, which varnow() adds, and what the run
// must give. Status and standard output are compared in full, standard error by its beginning.
struct OptionCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_start;  // the error text; the usage text follows it when usage is set
    // Checked both ways: when false, the usage text must not appear at all.
    bool usage;
};

// Needs no fixture, because the file names in the rows are never opened: the runs end at an option
// error, or at -r or -V, before any sound is read.
TEST(VarnowOptions, Table) {
    const std::string version = "Varnow Version : varnow-1.1\nCompiled with threading support for FFTW.\n";
    // Arguments are taken from left to right and -r ends the run when it is reached: "-r --bogus"
    // succeeds and "--bogus -r" fails. "-V -r" prints nothing, so the version is not printed at
    // the moment -V is read. Rows that end in -r use this to show that the options before it were
    // accepted. Some rows sit at limits: -s takes 1000 and 48000 but not 999 or 48000.5, and -tt
    // takes 0.0000011 but not 0.000001.
    const OptionCase cases[] = {
        {{"-r", "--bogus"}, 0, "", "", false},
        {{"--bogus", "-r"}, 1, "", "varnow: unknown option \"--bogus\"\n", true},
        {{"-V"}, 0, version, "", false},
        {{"--version", "-q"}, 0, version, "", false},
        {{"-V", "-r"}, 0, "", "", false},
        {{}, 1, "", "ERROR: A base file is required.\n", true},
        {{"-b", "base.wav", "-i", "a.wav"},
         1,
         "",
         "ERROR: No output. One of [-o, -d, -t, -m, -c] is required.\n",
         true},
        {{"-b", "base.wav", "-m"}, 1, "", "ERROR: No input. One of [-t, -i, -c] is required.\n", true},
        {{"-i", "a.wav", "-m"}, 1, "", "ERROR: A base file is required.\n", true},
        {{"-i", "a.wav", "-n", "2"},
         1,
         "",
         "ERROR: Number of tracks already defined.\nNote: If set, it must be set before any input our output tracks.\n",
         true},
        {{"-n", "2", "-n", "2"},
         1,
         "",
         "ERROR: Number of tracks already defined.\nNote: If set, it must be set before any input our output tracks.\n",
         true},
        {{"-n", "0"}, 1, "", "ERROR: Invalid number of tracks!\n", true},
        {{"-n", "x"}, 1, "", "ERROR: Invalid number of tracks!\n", true},
        {{"-n"}, 1, "", "varnow: -n needs a value\n", true},
        {{"-d", "-o", "x.wav"}, 1, "", "ERROR: Cannot set both default output and output track names.\n", true},
        {{"-o", "x.wav", "-d"}, 1, "", "ERROR: Cannot set both default output and output track names.\n", true},
        {{"-o", "x.wav", "-o", "y.wav"}, 1, "", "ERROR: Output tracks already set.\n", true},
        {{"-i", "x.wav", "-i", "y.wav"}, 1, "", "ERROR: Input tracks already set.\n", true},
        {{"-n", "2", "-i", "a.wav"}, 1, "", "varnow: -i needs 2 file names, 1 given\n", true},
        {{"-d", "name.wav"}, 1, "", "varnow: unknown option \"name.wav\"\n", true},
        {{"--send_messages"}, 1, "", "ERROR: A base file is required.\n", true},  // the spelling the usage shows
        {{"-b", "b.wav", "--send_messages", "-c", "-r"}, 0, "", "", false},
        {{"-b", "a.wav", "-b", "b.wav"}, 1, "", "varnow: -b: the base is already set\n", true},
        {{"-b"}, 1, "", "varnow: -b needs a value\n", true},
        {{"-b", "b.wav", "-i", "a.wav", "--report"}, 1, "", "varnow: --report needs a value\n", true},
        {{"-b", "b.wav", "-i", "a.wav", "--timeline", "-"}, 1, "", "varnow: --timeline needs a file name\n", true},
        {{"-b", "b.wav", "-i", "a.wav", "--fps", "0"}, 1, "",
         "varnow: --fps needs a frame rate: a whole number of frames per second from 1 to 1000, or 23.976, 29.97, "
         "29.97DF, 59.94 or 59.94DF (drop-frame timecode); \"0\" given\n", true},
        {{"-b", "b.wav", "-i", "a.wav", "--fps", "25x"}, 1, "",
         "varnow: --fps needs a frame rate: a whole number of frames per second from 1 to 1000, or 23.976, 29.97, "
         "29.97DF, 59.94 or 59.94DF (drop-frame timecode); \"25x\" given\n", true},
        {{"-b", "b.wav", "-i", "a.wav", "--report", ""}, 1, "",
         "varnow: --report needs a file name, or - for standard output\n", true},
        {{"-s", "999"},
         1,
         "",
         "ERROR: Invalid sample rate. Number between 1000 and 48000 required (1000 is enough for most cases).\n",
         true},
        {{"-s", "48000.5"}, 1, "", "ERROR: Invalid sample rate.", true},
        {{"-s", "nan"}, 1, "", "ERROR: Invalid sample rate.", true},
        {{"-s", "1000", "-s", "48000", "-r"}, 0, "", "", false},
        {{"-rq", "5"}, 1, "", "ERROR: Invalid quality. Range is from 0 to 4.!\n", true},
        {{"-rq", "-1"}, 1, "", "ERROR: Invalid quality.", true},
        {{"-rq", "4", "-rq", "abc", "-r"}, 0, "", "", false},
        {{"-nt", "0"}, 1, "", "ERROR: Invalid number of tries!\n", true},
        {{"-tt", "0.000001"}, 1, "", "ERROR: Invalid or too small threshold.\n", true},
        {{"-tt", "0.0000011", "-r"}, 0, "", "", false},
        {{"-ts", "0"}, 1, "", "ERROR: Invalid test track size.\n", true},
        {{"-T", "0"}, 1, "", "varnow: -T needs a number of threads above 0, \"0\" given\n", true},
        {{"-T"}, 1, "", "varnow: -T needs a value\n", true},
        {{"--num-threads", "3", "-r"}, 0, "", "", false},
    };
    for (const OptionCase& c : cases) {
        ProcessResult r = varnow(c.args);
        // Rows have no names, so the joined arguments identify a failing one. The checks below do
        // not stop the loop, and one run shows every row that fails.
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        // A prefix comparison: compare looks at no more than err_start's length, and a shorter
        // standard error gives a nonzero result. An empty err_start matches anything, so such rows
        // rely on the usage check.
        EXPECT_EQ(r.err.compare(0, c.err_start.size(), c.err_start), 0) << label << "\n" << r.err;
        bool has_usage = r.err.find(usage_text()) != std::string::npos;
        EXPECT_EQ(has_usage, c.usage) << label;
        if (c.usage) {
            auto at = r.err.find(usage_text());
            // An err_start that ends in a newline is the complete error text, so the usage text
            // must begin right after it. Rows that give just the start of a message, such as
            // "ERROR: Invalid sample rate.", cannot say where it begins.
            if (!c.err_start.empty() && c.err_start.back() == '\n') {
                EXPECT_EQ(at, c.err_start.size()) << label;
            }
        }
    }
}

// -o takes the next n arguments verbatim, even when they look like options.
TEST_F(VarnowProgram, ListsTakeArgumentsVerbatim) {
    std::string a = stereo_clip("va.wav", rate * 2, rate);
    std::string b = stereo_clip("vb.wav", rate * 4, rate);
    // -n 2 makes -o take two names, x.wav and then "-m", so the second track is written to a file
    // called -m.
    ProcessResult r = varnow({"-b", path("base.wav"), "-n", "2", "-i", a, b, "-o", path("x.wav"), "-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // -m was an output name, so no messages
    EXPECT_EQ(access(path("x.wav").c_str(), F_OK), 0);
    // The name has no folder, so the program and this check both resolve it against the working
    // directory, which the child process must share.
    EXPECT_EQ(access("-m", F_OK), 0);
    // The file lies outside the temporary folder, so it has to be removed by hand.
    unlink("-m");
}

TEST(VarnowOptions, UsageTextIsExact) {
    ProcessResult r = varnow({"--bogus"});
    // Compared character for character, in both places the text is printed, so any change to the
    // program's help, even to its spacing, has to be made here too.
    const std::string expected =
        "USAGE: varnow [params]\nOptions:\n\t-n integer\n\t--number-tracks integer\n"
        "\t\tNumber of tracks to match to the base (default 1).\n"
        "If set, it must be set before the list of (input or output) tracks.\n\n"
        "\t-q\t--quiet\n\t\tsuppress messages\n\n\t-v\t--verbose\n\t\tverbose mode\n\n"
        "\t-b track_filename\n\t--base track_filename\n\t\tset the base track\t-i\t--input [filename_1 .. filename_n]\n"
        "\t\tset the n input tracks\n\n\t-o\t--output [filename_1 .. filename_n]\n\t\tset the n output tracks\n\n"
        "\t-d\t--default-output [filename_1 .. filename_n]\n\t\tset the n output tracks\n\n"
        "\t-m\t--send_messages [filename_1 .. filename_n]\n\t\tSend messages/events to standard output\n\n"
        "\t-rq\t--resampling-quality [0-4]\n"
        "\t\tResampling quality (higher takes longer and is more precise. Default is 2.)\n\n"
        "\t-s\t--sample-rate real\n"
        "\t\tSample rate for audio processing (default and minimum is 1000, more means more memory and cpu cycles "
        "and potentially more precise calculation).\n\n"
        "\t-t\t--test\n"
        "\t\ttest mode (requires only base). Tests critical noise boundary according to number of tries and "
        "threshold.\n\n"
        "\t-nt\t--num-tries integer\n"
        "\t\tNumber of tries for test mode (default 5). More means more precise boundary and processing time.\n\n"
        "\t-tt\t--test-threshold real\n"
        "\t\tThreshold for determining a correct match in test mode (Default 1 second)\n\n"
        "\t-ts\t--test-track-size real\n"
        "\t\tSize in seconds of generated track for test mode (Default 120s, needs to be less than the audio "
        "signal's length.)\n\n"
        "\t-c\t--can-open-base\n"
        "\t\tTest to see if the base can be opened (and return a non-zero value if not)\n\n"
        "\t-V\t--version\n\t\tPrint varnow version and return success\n\n"
        "\t-h\t--help\n\t\tPrint this text on standard output and return success\n\n\t-r\t--varnow-return-only\n"
        "\t\tDo nothing and return success (check and see if the executable works)\n\n"
        "\t-T\t--num-threads integer\n"
        "\t\tNumber of threads for fourier transform (default is number of cores) \n\n"
        "\t-M\t--match-info\n"
        "\t\tAfter each track's position, send a track-match message: how well it matches (yes, ambiguous or no), "
        "its polarity and its clock drift. Outputs are then written only for tracks that match.\n\n"
        "\t--all-matches\n\t\tAlso report every other place where a track lies in the base (a track's length apart, "
        "matching strongly): in the report, and with -M as a track-match message each. Outputs are written for the "
        "best place only.\n\n"
        "\t--correct-drift\n\t\tWhere a track's clock drift is known (tracks of 60 s or more; 30 s for camera "
        "sound), write its output at the track's pace, so that it stays aligned with the track over its whole "
        "length.\n\n"
        "\t--timeline FILE.mlt\n\t\tWrite an MLT XML project that Shotcut opens: the base on an audio track, each "
        "matching track's picture and sound on tracks of their own at its place, the recorder's sound beside it (with "
        "--correct-drift, its corrected output).\n\n"
        "\t--kdenlive FILE.kdenlive\n\t\tWrite the same tracks as a Kdenlive project.\n\n"
        "\t--xmeml FILE.xml\n\t\tWrite the same tracks as a Final Cut Pro 7 XML sequence, which Premiere Pro, "
        "DaVinci Resolve and OpenShot import.\n\n"
        "\t--fcpxml FILE.fcpxml\n\t\tWrite the same tracks as an FCPXML 1.9 document (Final Cut Pro, DaVinci "
        "Resolve), with a multicam clip of them.\n\n"
        "\t--otio FILE.otio\n\t\tWrite the same tracks as an OpenTimelineIO timeline (DaVinci Resolve, Kdenlive).\n\n"
        "\t--edl FILE\n\t\tWrite the same placements as CMX 3600 edit decision lists (FILE, then FILE.2 and on where "
        "events would overlap).\n\n"
        "\t--fps RATE\n\t\tFrames per second of the timeline and the EDL: 1 to 1000, 23.976, 29.97, 29.97DF, 59.94 "
        "or 59.94DF (default: the first camera's, else 25).\n\n"
        "\t--report FILE\n\t\tWrite every track's placement, match and output as one JSON document to FILE (- for "
        "standard output).\n\n";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // On an error the text follows the error line on standard error with status 1; --help prints
    // it alone on standard output with status 0.
    EXPECT_EQ(r.err, "varnow: unknown option \"--bogus\"\n" + expected);
    // --help prints the same text on standard output.
    ProcessResult help = varnow({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, expected);
    EXPECT_EQ(help.err, "");
}

}  // namespace

namespace {

// --all-matches: a jingle played twice more, each place as a track-match
// line with its first sample and in the report; the output is the best
// place's only.
TEST(VarnowAllMatches, EachPlaceOfARepeatedJingle) {
    testsupport::TempDir dir;
    std::vector<float> base = testsupport::programme_signal(rate * 40, 5);
    const std::vector<float> jingle = testsupport::programme_signal(rate * 2, 77);
    // Overwrites base samples with the jingle at 4, 19 and 33 s. The last copy ends at 35 s of the
    // 40, so it stays within the vector; a later place or a longer jingle would have to keep to
    // that.
    for (int64_t at : {int64_t(rate) * 4, int64_t(rate) * 19, int64_t(rate) * 33})
        std::copy(jingle.begin(), jingle.end(), base.begin() + at);
    write_wav16(dir.file("base.wav"), 1, rate, base);
    write_wav16(dir.file("jingle.wav"), 1, rate, jingle);
    ProcessResult r = varnow({"-b", dir.file("base.wav"), "-i", dir.file("jingle.wav"), "-o", dir.file("out.wav"), "-m",
                              "-M", "--all-matches", "--report", dir.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::regex best("determined_in:([0-9]+);");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, best)) << r.out;
    // The three places hold identical samples, so any of them may be reported as the best. It goes
    // into the list with the others instead of being compared with a fixed frame.
    std::vector<long> places{std::stol(m[1])};
    // Matches just the lines that have an occurrence field between ncc and polarity. A track-match
    // line without one is passed over, so the best place is not counted twice.
    std::regex other(";match:yes;ncc:[0-9.]+;occurrence:([0-9]+);polarity:1;psr:;z:;");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), other); it != std::sregex_iterator(); ++it)
        places.push_back(std::stol((*it)[1]));
    // Sorting removes the dependence on which place came first. Comparing whole vectors also
    // catches a missing or an extra place: exactly 192000, 912000 and 1584000 must remain.
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<long>{rate * 4L, rate * 19L, rate * 33L})) << r.out;
    const std::string report = testsupport::read_file(dir.file("r.json"));
    // Stops before the number, because which place the report lists first depends on which was
    // chosen as best.
    EXPECT_NE(report.find("\"occurrences\":[{\"first_sample\":"), std::string::npos) << report;
    // One jingle's length, 96000 samples of a mono base, shows that the other places added nothing
    // to the output.
    EXPECT_EQ(testsupport::read_sound(dir.file("out.wav")).size(), jingle.size());
}

}  // namespace
