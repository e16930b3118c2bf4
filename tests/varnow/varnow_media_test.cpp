// varnow on camera-style files: containers with video that libsndfile
// cannot read, made here with ffmpeg from a generated programme.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::run_process;

const int rate = 48000;
const int base_seconds = 30;

ProcessResult varnow(std::vector<std::string> args) {
    args.insert(args.begin(), VARNOW_BINARY);
    return run_process(args);
}

// A base WAV, and ffmpeg-made files cut from it.
class VarnowMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        testsupport::write_wav16(path("base.wav"), 1, rate, testsupport::programme_signal(rate * base_seconds, 3));
    }
    static void TearDownTestSuite() { delete dir; }
    static std::string path(const std::string& name) { return dir->file(name); }

    // [from, from + seconds) of the base, muxed with a test picture.
    static std::string muxed(const std::string& name, double from, double seconds, const std::string& video,
                             const std::string& audio) {
        const std::string out = path(name);
        ProcessResult r = run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-ss", std::to_string(from), "-t",
                                       std::to_string(seconds), "-i", path("base.wav"), "-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=25", "-map", "1:v", "-map", "0:a", "-c:v", video,
                                       "-c:a", audio, "-shortest", out});
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }

    static testsupport::TempDir* dir;
};
testsupport::TempDir* VarnowMedia::dir = nullptr;

// The first sample and length a run reports for each track, in base frames.
std::vector<std::pair<long, long>> positions(const std::string& out) {
    std::vector<std::pair<long, long>> found;
    std::regex line("determined_in:(-?[0-9]+);determined_in_ms:[^;]*;determined_length:([0-9]+);");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        found.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
    return found;
}

TEST_F(VarnowMedia, ContainersAsTracksAreFoundWhereTheyWereCut) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        std::string name, video, audio;
        double from, seconds;
    };
    const Case cases[] = {
        {"h264-aac.mp4", "libx264", "aac", 7.5, 6},
        {"mpeg4-pcm.mkv", "mpeg4", "pcm_s16le", 12.25, 5},
        {"mpeg4-aac.mov", "mpeg4", "aac", 20, 4},
    };
    std::vector<std::string> args{"-b", path("base.wav"), "-n", std::to_string(std::size(cases)), "-i"};
    for (const Case& c : cases) args.push_back(muxed(c.name, c.from, c.seconds, c.video, c.audio));
    args.insert(args.end(), {"-m", "-M"});
    ProcessResult r = varnow(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto found = positions(r.out);
    ASSERT_EQ(found.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // ffmpeg cuts PCM to the sample; AAC's frames may add one frame of
        // 1024 samples at the end. Positions are exact either way, since
        // MP4 and MOV say how much of the start is the encoder's priming.
        // (In MKV those 1024 samples are part of the sound.)
        EXPECT_EQ(found[i].first, std::lround(cases[i].from * rate)) << cases[i].name;
        EXPECT_NEAR(found[i].second, cases[i].seconds * rate, 1024) << cases[i].name;
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 4 * 3) << r.out;
    EXPECT_EQ(r.out.find("match:no"), std::string::npos) << r.out;
}

TEST_F(VarnowMedia, AContainerAsTheBaseGivesItsStretchAsWav) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string base = muxed("base.mkv", 0, base_seconds, "mpeg4", "pcm_s16le");
    // A clip of the WAV placed in the video file's sound, and the stretch
    // written out: the same samples as the clip, as 24-bit WAV.
    const std::string clip = path("clip.wav");
    std::vector<float> all = testsupport::read_sound(path("base.wav"));
    std::vector<float> part(all.begin() + 10 * rate, all.begin() + 14 * rate);
    testsupport::write_wav16(clip, 1, rate, part);
    ProcessResult r = varnow({"-b", base, "-n", "1", "-i", clip, "-o", path("clip.out.wav"), "-m"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto found = positions(r.out);
    ASSERT_EQ(found.size(), 1u) << r.out;
    EXPECT_EQ(found[0], std::make_pair(10L * rate, 4L * rate));
    std::vector<float> written = testsupport::read_sound(path("clip.out.wav"));
    ASSERT_EQ(written.size(), part.size());
    for (std::size_t i = 0; i < part.size(); ++i) ASSERT_NEAR(written[i], part[i], 1e-4) << i;

    ProcessResult probe = varnow({"-b", base, "-c", "-m"});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "MESSAGE:can-open-file;channels:1;file:" + base + ";length:" + std::to_string(base_seconds * rate) +
                             ";sample_rate:48000;\n");
}

TEST_F(VarnowMedia, FilesWithoutSoundSayWhy) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string silent_video = path("picture-only.mp4");
    ProcessResult made = run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "mpeg4", silent_video});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string text = path("notes.txt");
    std::FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not a sound\n", f);
    std::fclose(f);
    const std::string clip = muxed("good.mkv", 3, 4, "mpeg4", "pcm_s16le");

    ProcessResult r = varnow({"-b", path("base.wav"), "-n", "3", "-i", silent_video, text, clip, "-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ERROR: Error mapping track to base . (" + silent_video + ": cannot read it: no audio stream)\n"
                     "ERROR: Error mapping track to base . (" + text + ": cannot open it: Format not recognised.)\n");
    EXPECT_EQ(positions(r.out).size(), 1u) << r.out;

    ProcessResult base = varnow({"-b", silent_video, "-n", "1", "-i", clip, "-m"});
    EXPECT_EQ(base.status, 1);
    EXPECT_EQ(base.err, "varnow: cannot read the base file " + silent_video + ": no audio stream\n");
    ProcessResult probe = varnow({"-b", silent_video, "-c", "-m"});
    EXPECT_EQ(probe.status, 1);
    EXPECT_EQ(probe.out, "MESSAGE:cannot-open-file;file:" + silent_video + ";\n");
}

// Text posing as a camera file that FFmpeg would read as a list of other
// files (a playlist, a live one that never ends, a concat list, a session
// description): refused with the reason from its first bytes (not after
// the reading's patience ran out), as a track and as a base, and nothing of
// the file it names is read.
TEST_F(VarnowMedia, FilesThatOpenOtherFilesAreRefused) {
    const std::string elsewhere = path("base.wav");
    struct Case {
        const char* name;
        std::string content;
        std::string reason;
    };
    const std::string names_others = " list, which names other files; only the file named is read";
    const Case cases[] = {
        {"playlist.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:30\n#EXTINF:30,\n" + elsewhere + "\n#EXT-X-ENDLIST\n",
         "its content is a hls" + names_others},
        {"live.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:30\n#EXTINF:30,\n" + elsewhere + "\n",
         "its content is a hls" + names_others},
        {"list.mov", "ffconcat version 1.0\nfile " + elsewhere + "\n", "its content is a concat" + names_others},
        {"session.mkv", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n",
         "its content is a sdp" + names_others},
    };
    const std::string clip = muxed("good.mkv", 3, 4, "mpeg4", "pcm_s16le");
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(c.content.c_str(), f);
        std::fclose(f);
        ProcessResult r = varnow({"-b", path("base.wav"), "-n", "2", "-i", file, clip, "-m"});
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.err, "ERROR: Error mapping track to base . (" + file + ": cannot read it: " + c.reason + ")\n");
        EXPECT_EQ(positions(r.out).size(), 1u) << r.out;
        ProcessResult base = varnow({"-b", file, "-c", "-m"});
        EXPECT_EQ(base.status, 1) << c.name;
        EXPECT_EQ(base.out, "MESSAGE:cannot-open-file;file:" + file + ";\n") << c.name;
        EXPECT_EQ(base.err, "varnow: cannot open the base file " + file + ": " + c.reason + "\n") << c.name;
    }
}

}  // namespace

// Damaged files as cameras leave them: each gets its own reason, not
// libsndfile's "not recognised" nor a read of what is left called whole.
// An MP4 whose index comes first (as cameras write it) and that was cut to
// a tenth still opens: it was read as 2.9 s of its 29 s, placed, and
// called fine; it gets a WARNING with both lengths, and the report says so.
TEST_F(VarnowMedia, DamagedFilesAreNamedAndCutShortOnesWarned) {
    auto cut = [&](const std::string& from, const std::string& to, long bytes) {
        std::string all;
        std::FILE* in = std::fopen(from.c_str(), "rb");
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) all.append(block, n);
        std::fclose(in);
        std::FILE* out = std::fopen(to.c_str(), "wb");
        std::fwrite(all.data(), 1, static_cast<std::size_t>(bytes < 0 ? static_cast<long>(all.size()) + bytes : bytes),
                    out);
        std::fclose(out);
        return to;
    };
    // The index (moov) at the end, as ffmpeg writes by default: cutting the
    // end takes it away.
    const std::string indexed_last = muxed("indexed-last.mov", 1, 20, "mpeg4", "pcm_s16le");
    const std::string no_index = cut(indexed_last, path("no-index.mov"), 100000);
    const std::string empty = cut(indexed_last, path("empty.mp4"), 0);
    const std::string folder = path("folder.mp4");
    ASSERT_EQ(run_process({"/bin/mkdir", "-p", folder}).status, 0);
    const std::string missing_index =
        "unreadable: its index (moov atom) is missing: the recording was cut short or not finished (moov atom not "
        "found)";
    struct Case {
        std::string file, reason;
    };
    for (const Case& c : {Case{no_index, missing_index}, Case{empty, "it is empty"}, Case{folder, "it is a folder"}}) {
        ProcessResult r = varnow({"-b", path("base.wav"), "-i", c.file, "-m", "--report", path("report.json")});
        EXPECT_EQ(r.err, "ERROR: Error mapping track to base . (" + c.file + ": cannot read it: " + c.reason + ")\n");
        ProcessResult base = varnow({"-b", c.file, "-c", "-m"});
        EXPECT_EQ(base.err, "varnow: cannot open the base file " + c.file + ": " + c.reason + "\n");
    }

    ProcessResult made = run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", path("base.wav"), "-f",
                                      "lavfi", "-i", "testsrc=size=160x120:rate=25", "-map", "1:v", "-map", "0:a",
                                      "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-movflags", "+faststart",
                                      path("indexed-first.mp4")});
    ASSERT_EQ(made.status, 0) << made.err;
    std::FILE* whole = std::fopen(path("indexed-first.mp4").c_str(), "rb");
    std::fseek(whole, 0, SEEK_END);
    const long size = std::ftell(whole);
    std::fclose(whole);
    const std::string short_file = cut(path("indexed-first.mp4"), path("cut-short.mp4"), size / 10);
    ProcessResult r = varnow({"-b", path("base.wav"), "-i", short_file, "-m", "--report", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch held;
    ASSERT_TRUE(std::regex_match(r.err, held,
                                 std::regex("WARNING: " + short_file +
                                            " is cut short: its container promises 30\\.0 s of sound, and holds "
                                            "([0-9.]+) s\\.\n")))
        << r.err;
    EXPECT_LT(std::stod(held[1]), 6.0);
    EXPECT_NE(r.out.find("\"cut_short\":{\"promised_seconds\":30"), std::string::npos) << r.out;
    // The whole file promises what it holds: no warning.
    ProcessResult whole_run = varnow({"-b", path("base.wav"), "-i", path("indexed-first.mp4"), "-m"});
    EXPECT_EQ(whole_run.err, "");
}

// A FLAC base cut short still claims its whole length, and once a seek past
// its real end failed, libsndfile refused every seek: a track cut from it at
// 5 s was read against silence and placed, "yes", at the claimed end. It is
// read as what it holds, with the warning containers get.
TEST_F(VarnowMedia, ACutShortFlacBaseIsReadAsWhatItHolds) {
    if (::access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox is not installed";
    auto sox = [](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/sox"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = run_process(argv);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    // 2.5 hours at 8 kHz, too long to be held whole: the programme, then
    // silence, which FLAC makes small.
    const std::string programme = path("programme-8k.wav"), music = path("music.flac"), day = path("day.flac");
    sox({path("base.wav"), "-r", "8000", programme});
    sox({programme, music});
    sox({programme, day, "pad", "0", "8970"});
    sox({programme, path("copy.wav"), "trim", "5", "5"});
    // About half the programme is left.
    const auto music_bytes = std::filesystem::file_size(music);
    const std::string cut = path("day-cut.flac");
    std::filesystem::copy_file(day, cut);
    std::filesystem::resize_file(cut, music_bytes / 2);

    const ProcessResult r = varnow({"-b", cut, "-i", path("copy.wav"), "-m", "--report", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch held;
    ASSERT_TRUE(std::regex_match(r.err, held,
                                 std::regex("WARNING: " + cut +
                                            " is cut short: its header promises 9000\\.0 s of sound, and holds "
                                            "([0-9.]+) s\\.\n")))
        << r.err;
    EXPECT_GT(std::stod(held[1]), 8.0);
    EXPECT_LT(std::stod(held[1]), 25.0);
    EXPECT_NE(r.out.find("\"cut_short\":{\"promised_seconds\":9000"), std::string::npos) << r.out;
    const auto found = positions(r.out);
    ASSERT_EQ(found.size(), 1u) << r.out;
    EXPECT_NEAR(found[0].first, 5 * 8000, 1);
}
