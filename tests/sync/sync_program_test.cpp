// vell-sync end to end on a small generated shoot: a recorder's take split
// into a file that the next continues and one after a gap, two cameras with two clips each (one of them heard
// only by the other camera, in the recorder's gap) and a clip of another
// song. Every clip lands where it was cut, whatever order the files come
// in and however the devices are named.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bwf_file.h"
#include "clock_drift.h"
#include "ltc_signal.h"
#include "music_signal.h"
#include "programme_signal.h"
#include "run_process.h"
#include "sound_lag.h"
#include "temp_dir.h"

namespace {

constexpr int rate = 16000;

// The performance as a camera hears it: duller, quieter, under noise 20 dB down.
std::vector<float> as_a_camera(std::vector<float> x, uint32_t seed) {
    float low = 0;
    double energy = 0;
    for (float& v : x) {
        low += 0.3f * (v - low);
        v = 0.3f * low;
        energy += static_cast<double>(v) * v;
    }
    const float noise_rms = static_cast<float>(std::sqrt(energy / static_cast<double>(x.size())) * 0.1);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, noise_rms);
    for (float& v : x) v += noise(random);
    return x;
}

// A clip of the performance from `from` seconds (of another song where
// `from` < 0), `seconds` long, as a camera hears it unless `seed` is 0.
std::vector<float> cut_clip(const std::vector<float>& performance, double from, double seconds, uint32_t seed) {
    std::vector<float> clip;
    if (from < 0) {
        testsupport::MusicShape other;
        other.note_seconds = 0.3;
        other.key_hz = 131;
        clip = testsupport::music_signal(static_cast<std::size_t>(seconds * rate), rate, 99, other);
    } else {
        const auto first = performance.begin() + static_cast<long>(from * rate);
        clip.assign(first, first + static_cast<long>(seconds * rate));
    }
    return seed ? as_a_camera(clip, seed) : clip;
}

struct Cut {
    const char* device;
    const char* name;
    double from, seconds;  // in the performance; from < 0: another song
};

const Cut cuts[] = {
    {"rec", "take1.wav", 0, 70}, {"rec", "take1b.wav", 70, 70}, {"rec", "take2.wav", 160, 140},
    {"camA", "a1.wav", 10, 40},  {"camA", "a2.wav", 130, 45},   {"camB", "b1.wav", 50, 40},
    {"camB", "b2.wav", 142, 16}, {"camB", "b3.wav", -1, 20},
};

// Writes the shoot, each device's clips in a folder of its own under
// `root`, or all in `root` itself.
void write_shoot(const std::string& root, bool folders) {
    static const std::vector<float> performance = testsupport::music_signal(300 * rate, rate, 11);
    uint32_t seed = 1;
    for (const Cut& c : cuts) {
        const std::vector<float> clip =
            cut_clip(performance, c.from, c.seconds, std::string(c.device) != "rec" ? ++seed : 0);
        const std::string folder = folders ? root + "/" + c.device : root;
        std::filesystem::create_directories(folder);
        testsupport::write_wav16(folder + "/" + c.name, 1, rate, clip);
    }
}

struct SyncRun {
    std::string out, err;
    int status;
};
SyncRun sync(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELL_SYNC_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ProcessResult r = testsupport::run_process(argv);
    return {r.out, r.err, r.status};
}

TEST(VellSync, AShootIsPlacedWhereItWasCutHoweverItIsGiven) {
    testsupport::TempDir dir;
    const std::string cards = dir.file("cards"), card = dir.file("card");
    write_shoot(cards, true);
    write_shoot(card, false);
    struct Given {
        const char* what;
        std::vector<std::string> args;
    };
    const Given ways[] = {
        {"a folder a device", {cards + "/rec", cards + "/camA", cards + "/camB"}},
        {"the folders the other way round", {cards + "/camB", cards + "/camA", cards + "/rec"}},
        {"one folder, devices by name",
         {card, "--device", "rec=take*", "--device", "camA=a*.wav", "--device", "camB=b*"}},
    };
    std::string first_report;
    for (const Given& way : ways) {
        SCOPED_TRACE(way.what);
        const SyncRun run = sync(way.args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (first_report.empty()) first_report = run.out;
        if (std::string(way.what) == "the folders the other way round") {
            EXPECT_EQ(run.out, first_report);
        }
        const boost::json::object report = boost::json::parse(run.out).as_object();
        const boost::json::array& clips = report.at("clips").as_array();
        ASSERT_EQ(clips.size(), std::size(cuts));
        for (const Cut& c : cuts) {
            SCOPED_TRACE(c.name);
            const boost::json::object* found = nullptr;
            for (const boost::json::value& v : clips)
                if (std::filesystem::path(std::string(v.at("file").as_string())).filename() == c.name)
                    found = &v.as_object();
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->at("device").as_string(), c.device);
            EXPECT_NEAR(found->at("length_seconds").to_number<double>(), c.seconds, 1e-3);
            if (c.from < 0) {
                EXPECT_FALSE(found->at("placed").as_bool());
                EXPECT_TRUE(found->at("start_seconds").is_null());
                continue;
            }
            ASSERT_TRUE(found->at("placed").as_bool());
            // The earliest clip, the recorder's first file, starts the shoot;
            // the file that continues it starts exactly where it ends.
            EXPECT_NEAR(found->at("start_seconds").to_number<double>(), c.from, 0.001);
            if (std::string(c.name) == "take1b.wav") {
                EXPECT_EQ(found->at("start_seconds").to_number<double>(), 70.0);
            }
            EXPECT_FALSE(found->at("matched_with").as_array().empty());
        }
    }
}

// The editors' files hold every placed clip where the report puts it, and
// not the clip that overlaps nothing.
TEST(VellSync, TheEditorsFilesHoldThePlacedClips) {
    testsupport::TempDir dir;
    const std::string cards = dir.file("cards");
    write_shoot(cards, true);
    const std::string mlt = dir.file("shoot.mlt"), kdenlive = dir.file("shoot.kdenlive"), edl = dir.file("shoot.edl");
    const SyncRun run = sync({cards + "/rec", cards + "/camA", cards + "/camB", "--timeline", mlt, "--kdenlive",
                              kdenlive, "--edl", edl, "--fps", "25", "--report", dir.file("report.json")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string timeline = testsupport::read_file(mlt), project = testsupport::read_file(kdenlive);
    // The edit decision lists, as many as the channels need.
    std::string lists = testsupport::read_file(edl);
    for (int n = 2; std::filesystem::exists(dir.file("shoot." + std::to_string(n) + ".edl")); ++n)
        lists += testsupport::read_file(dir.file("shoot." + std::to_string(n) + ".edl"));
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string path = cards + "/" + c.device + "/" + c.name;
        const bool placed = c.from >= 0;
        EXPECT_EQ(timeline.find("<property name=\"resource\">" + path + "</property>") != std::string::npos, placed);
        EXPECT_EQ(project.find("<property name=\"resource\">" + path + "</property>") != std::string::npos, placed);
        EXPECT_EQ(lists.find(std::string("* FROM CLIP NAME: ") + c.name) != std::string::npos, placed);
    }
    // One audio track a device, named after it; the first take at the start.
    for (const char* device : {"rec", "camA", "camB"})
        EXPECT_NE(project.find(std::string("<property name=\"kdenlive:track_name\">") + device + "</property>"),
                  std::string::npos);
    EXPECT_NE(lists.find("TAKE1    A     C        00:00:00:00 00:01:10:00 00:00:00:00 00:01:10:00"), std::string::npos)
        << lists;
    // camA's second clip at 130 s: frame 3250 at 25 fps.
    EXPECT_NE(lists.find("00:02:10:00 00:02:55:00\n* FROM CLIP NAME: a2.wav"), std::string::npos) << lists;
}

// --out writes the recorder's sound under each camera clip; with
// --correct-drift it keeps with a camera whose clock runs 300 ppm fast to
// the clip's last second, where it would be 27 ms off otherwise.
TEST(VellSync, TheRecordersSoundIsWrittenAtEachCamerasPace) {
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(150 * rate, rate, 5);
    std::filesystem::create_directories(dir.file("rec"));
    std::filesystem::create_directories(dir.file("camA"));
    testsupport::write_wav16(dir.file("rec/take.wav"), 1, rate, performance);
    std::vector<float> seen(performance.begin() + 20 * rate, performance.begin() + 112 * rate);
    std::vector<float> paced = testsupport::drifted(seen, 300);
    ASSERT_GE(paced.size(), static_cast<std::size_t>(90 * rate));
    paced.resize(90 * rate);
    testsupport::write_wav16(dir.file("camA/a1.wav"), 1, rate, as_a_camera(paced, 3));
    for (const bool at_pace : {true, false}) {
        SCOPED_TRACE(at_pace ? "at the camera's pace" : "at the recorder's");
        const std::string out = dir.file(at_pace ? "paced" : "plain");
        std::vector<std::string> args{dir.file("rec"), dir.file("camA"), "--out", out};
        if (at_pace) args.push_back("--correct-drift");
        const SyncRun run = sync(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const boost::json::value report = boost::json::parse(run.out);
        const boost::json::array& clips = report.at("clips").as_array();
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ(clips[0].at("output").as_string(), out + "/camA/a1.wav");
        EXPECT_TRUE(clips[1].at("output").is_null());
        int rate_read = 0;
        const std::vector<float> written = testsupport::read_sound(out + "/camA/a1.wav", nullptr, &rate_read);
        EXPECT_EQ(rate_read, rate);
        ASSERT_EQ(written.size(), paced.size());
        // The first, middle and last second lie with the camera's own sound.
        for (const long at : {0L, 45L * rate, 89L * rate}) {
            SCOPED_TRACE(at);
            const long lag = testsupport::best_lag(paced, written, at, rate, 600);
            if (at_pace || at == 0) {
                EXPECT_LE(std::abs(lag), rate / 1000);
            } else if (at == 89L * rate) {
                EXPECT_GT(std::abs(lag), 20 * rate / 1000);
            }
        }
    }
}

// A recorder's take and camera clips cut from it, each in `folder`.
struct SmallShoot {
    std::vector<float> performance = testsupport::music_signal(60 * rate, rate, 7);
    void recorder(const std::string& path) const { write_sound(path, 0, 60, 0); }
    void camera(const std::string& path, double from, double seconds, uint32_t seed = 2) const {
        write_sound(path, from, seconds, seed);
    }

private:
    void write_sound(const std::string& path, double from, double seconds, uint32_t seed) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const auto first = performance.begin() + static_cast<long>(from * rate);
        std::vector<float> clip(first, first + static_cast<long>(seconds * rate));
        testsupport::write_wav16(path, 1, rate, seed ? as_a_camera(clip, seed) : clip);
    }
};

// A device's WAV of `sound` with a generator's LTC on its second channel,
// from `seconds` after midnight.
void write_with_ltc(const std::string& path, const std::vector<float>& sound, double seconds) {
    const std::vector<float> ltc = testsupport::ltc_signal(rate, seconds, sound.size());
    std::vector<float> stereo;
    for (std::size_t k = 0; k < sound.size(); ++k) stereo.insert(stereo.end(), {sound[k], ltc[k]});
    testsupport::write_wav16(path, 2, rate, stereo);
}

// A camera's MOV of `sound` with a small picture, its container tagged by
// the ffmpeg options `tags` (a timecode, a creation time); ffmpeg's
// complaint when it cannot be made, else "".
std::string camera_mov(const testsupport::TempDir& dir, const std::string& path, const std::vector<float>& sound,
                       const std::vector<std::string>& tags) {
    testsupport::write_wav16(dir.file("sound.wav"), 1, rate, sound);
    std::vector<std::string> argv{"/usr/bin/ffmpeg",
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "color=black:size=64x48:rate=25",
                                  "-i",
                                  dir.file("sound.wav"),
                                  "-shortest",
                                  "-c:v",
                                  "mjpeg",
                                  "-c:a",
                                  "pcm_s16le"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(path);
    const testsupport::ProcessResult made = testsupport::run_process(argv);
    return made.status == 0 ? "" : made.err;
}

const boost::json::object& clip_named(const boost::json::value& report, const std::string& file) {
    for (const boost::json::value& v : report.at("clips").as_array())
        if (v.at("file").as_string() == file) return v.as_object();
    throw std::runtime_error("no clip " + file + " in the report");
}

// Clips that share only a little of themselves with the recorder, at its
// edges: 7 s of a 67 s clip before its start, 20 s of a 90 s clip at its
// end. Each is placed by the piece that lies inside (the rule for a clip
// hanging over an edge asked for 40 % of it, and 20 s).
TEST(VellSync, AClipThatOverlapsTheRecorderOnlyALittleIsPlaced) {
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(300 * rate, rate, 11);
    const struct {
        const char* device;
        const char* name;
        double from, seconds;
    } shoot[] = {{"rec", "t1.wav", 60, 100}, {"camA", "a1.wav", 0, 67}, {"camB", "b1.wav", 140, 90}};
    uint32_t seed = 1;
    for (const auto& c : shoot) {
        std::vector<float> clip = cut_clip(performance, c.from, c.seconds, 0);
        if (std::string(c.device) != "rec") clip = as_a_camera(clip, ++seed);
        std::filesystem::create_directories(dir.file(c.device));
        testsupport::write_wav16(dir.file(std::string(c.device) + "/" + c.name), 1, rate, clip);
    }
    const SyncRun run = sync({dir.file("rec"), dir.file("camA"), dir.file("camB")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    for (const auto& c : shoot) {
        SCOPED_TRACE(c.name);
        const boost::json::object& clip = clip_named(report, dir.file(std::string(c.device) + "/" + c.name));
        ASSERT_TRUE(clip.at("placed").as_bool()) << run.out;
        EXPECT_EQ(clip.at("placed_by").as_string(), "sound");
        EXPECT_NEAR(clip.at("start_seconds").to_number<double>(), c.from, 0.002);
    }
    EXPECT_NE(run.err.find("vell-sync: 3 clips: 3 placed by sound; none left out\n"), std::string::npos) << run.err;
}

// A shoot that a break splits: nobody records from 100 s to 160 s. The
// recorder's second file is placed by its broadcast-WAV time reference,
// which its first file shows runs with sound, and the camera clip that
// shares its sound comes with it; a second recorder whose references
// disagree with sound by 2 s is named and not used; a clip of another song
// is left out, saying why. The same in any order.
TEST(VellSync, ClocksPlaceWhatABreakCutOffAndEveryClipLeftOutSaysWhy) {
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(300 * rate, rate, 11);
    const long long ten = 36000LL * rate;  // 10:00:00, in samples
    struct Clip {
        const char* device;
        const char* name;
        double from, seconds;  // in the performance; from < 0: another song
        double reference;      // its clock, seconds after 10:00:00; < 0: none
    } const shoot[] = {
        {"rec", "t1.wav", 0, 100, 0},   {"rec", "t2.wav", 160, 100, 160}, {"cam", "c1.wav", 20, 40, -1},
        {"cam", "c2.wav", 180, 40, -1}, {"cam", "c3.wav", -1, 20, -1},    {"zoom", "z1.wav", 10, 30, 10},
        {"zoom", "z2.wav", 55, 35, 57}, {"zoom", "z3.wav", 225, 30, 225},
    };
    uint32_t seed = 1;
    for (const Clip& c : shoot) {
        const std::vector<float> clip =
            cut_clip(performance, c.from, c.seconds, std::string(c.device) == "cam" ? ++seed : 0);
        std::filesystem::create_directories(dir.file(c.device));
        const long long reference = c.reference < 0 ? -1 : ten + static_cast<long long>(c.reference * rate);
        ASSERT_TRUE(testsupport::write_bwf(dir.file(std::string(c.device) + "/" + c.name), rate, clip, reference));
    }
    const SyncRun run = sync({dir.file("rec"), dir.file("cam"), dir.file("zoom")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sync({dir.file("zoom"), dir.file("cam"), dir.file("rec")}).out, run.out);
    const boost::json::value report = boost::json::parse(run.out);
    const struct {
        const char* file;
        const char* placed_by;  // nullptr: left out
        const char* clock_or_reason;
    } expected[] = {
        {"rec/t1.wav", "sound", nullptr},
        {"rec/t2.wav", "clock", "time_reference"},
        {"cam/c1.wav", "sound", nullptr},
        {"cam/c2.wav", "sound", nullptr},
        {"cam/c3.wav", nullptr, "no other device heard it, and it has no clock"},
        {"zoom/z1.wav", "sound", nullptr},
        {"zoom/z2.wav", "sound", nullptr},
        {"zoom/z3.wav", "sound", nullptr},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        const boost::json::object& clip = clip_named(report, dir.file(e.file));
        if (!e.placed_by) {
            EXPECT_FALSE(clip.at("placed").as_bool());
            EXPECT_EQ(clip.at("reason").as_string(), e.clock_or_reason);
            EXPECT_NE(run.err.find("vell-sync: WARNING: " + dir.file(e.file) + " is left out: " + e.clock_or_reason),
                      std::string::npos)
                << run.err;
            continue;
        }
        ASSERT_TRUE(clip.at("placed").as_bool()) << clip;
        EXPECT_EQ(clip.at("placed_by").as_string(), e.placed_by);
        if (e.clock_or_reason) {
            EXPECT_EQ(clip.at("clock").as_string(), e.clock_or_reason);
        }
        double truth = 0;
        for (const Clip& c : shoot)
            if (dir.file(std::string(c.device) + "/" + c.name) == dir.file(e.file)) truth = c.from;
        EXPECT_NEAR(clip.at("start_seconds").to_number<double>(), truth, 0.002);
    }
    const boost::json::array& clocks = report.at("clocks").as_array();
    ASSERT_EQ(clocks.size(), 2u) << report;
    for (const boost::json::value& c : clocks) {
        SCOPED_TRACE(c.at("device").as_string().c_str());
        EXPECT_EQ(c.at("clock").as_string(), "time_reference");
        if (c.at("device").as_string() == "rec") {
            EXPECT_TRUE(c.at("used").as_bool());
            EXPECT_LT(c.at("difference_seconds").to_number<double>(), 0.002);
        } else {
            EXPECT_FALSE(c.at("used").as_bool());
            EXPECT_EQ(c.at("reason").as_string(), "its device's clock disagrees with sound by 1.000 s");
        }
    }
    EXPECT_NE(run.err.find("vell-sync: 8 clips: 6 placed by sound, 1 by their time references; 1 left out: " +
                           dir.file("cam/c3.wav") + " (no other device heard it, and it has no clock)\n"),
              std::string::npos)
        << run.err;
}

// A break that no clock bridges: the recorder's second file has no time
// reference. The clips after it, which sound ties to each other, are a
// group of their own (group 2, its times from its own zero), and in the
// editors' files they follow the shoot after a 10 s gap; a single clip
// that nothing ties stays left out.
TEST(VellSync, ClipsThatNothingTiesToTheShootAreAGroupOfTheirOwn) {
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(300 * rate, rate, 11);
    const struct {
        const char* device;
        const char* name;
        double from, seconds;
        int group;
        double start;  // in its group
    } shoot[] = {
        {"rec", "t1.wav", 0, 100, 1, 0},   {"rec", "t2.wav", 160, 100, 2, 0}, {"cam", "c1.wav", 20, 40, 1, 20},
        {"cam", "c2.wav", 180, 40, 2, 20}, {"cam", "c3.wav", -1, 20, 0, 0},
    };
    uint32_t seed = 1;
    for (const auto& c : shoot) {
        const std::vector<float> clip =
            cut_clip(performance, c.from, c.seconds, std::string(c.device) == "cam" ? ++seed : 0);
        std::filesystem::create_directories(dir.file(c.device));
        testsupport::write_wav16(dir.file(std::string(c.device) + "/" + c.name), 1, rate, clip);
    }
    const std::string edl = dir.file("shoot.edl");
    const SyncRun run = sync({dir.file("rec"), dir.file("cam"), "--edl", edl, "--fps", "25"});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    for (const auto& c : shoot) {
        SCOPED_TRACE(c.name);
        const boost::json::object& clip = clip_named(report, dir.file(std::string(c.device) + "/" + c.name));
        if (!c.group) {
            EXPECT_FALSE(clip.at("placed").as_bool());
            EXPECT_EQ(clip.at("reason").as_string(), "no other device heard it, and it has no clock");
            continue;
        }
        ASSERT_TRUE(clip.at("placed").as_bool()) << run.out;
        EXPECT_EQ(clip.at("group").to_number<int>(), c.group);
        EXPECT_NEAR(clip.at("start_seconds").to_number<double>(), c.start, 0.002);
    }
    EXPECT_NE(run.err.find("vell-sync: 5 clips: 4 placed by sound (2 of them in 1 group that nothing ties to the "
                           "shoot, each on its own); 1 left out: "),
              std::string::npos)
        << run.err;
    // The shoot ends at 100 s; the group starts 10 s later, c2 20 s into it.
    std::string lists = testsupport::read_file(edl);
    for (int n = 2; std::filesystem::exists(dir.file("shoot." + std::to_string(n) + ".edl")); ++n)
        lists += testsupport::read_file(dir.file("shoot." + std::to_string(n) + ".edl"));
    EXPECT_NE(lists.find("00:01:50:00 00:03:30:00\n* FROM CLIP NAME: t2.wav"), std::string::npos) << lists;
    EXPECT_NE(lists.find("00:02:10:00 00:02:50:00\n* FROM CLIP NAME: c2.wav"), std::string::npos) << lists;
}

// LTC from one generator on the second channel of two devices' clips: the
// camera's clip placed by sound shows how the generator's time lies on the
// shoot, and so places the camera's clip in the break and the other
// device's, which nothing else heard. The timecode channel is not matched:
// what is matched is the clip's own sound.
TEST(VellSync, TimecodeOnAChannelPlacesEveryDeviceThatHeardTheGenerator) {
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(300 * rate, rate, 11);
    const struct {
        const char* device;
        const char* name;
        double from, seconds;
        bool ltc;
    } shoot[] = {
        {"rec", "t1.wav", 0, 100, false},
        {"cam", "c1.wav", 20, 40, true},
        {"cam", "c2.wav", 130, 30, true},
        {"zoom", "z1.wav", 200, 30, true},
    };
    const double ten = 36000;  // the generator's time at the shoot's start
    uint32_t seed = 1;
    for (const auto& c : shoot) {
        std::vector<float> clip = cut_clip(performance, c.from, c.seconds, 0);
        std::filesystem::create_directories(dir.file(c.device));
        const std::string path = dir.file(std::string(c.device) + "/" + c.name);
        if (!c.ltc) {
            testsupport::write_wav16(path, 1, rate, clip);
            continue;
        }
        write_with_ltc(path, as_a_camera(clip, ++seed), ten + c.from);
    }
    const SyncRun run = sync({dir.file("rec"), dir.file("cam"), dir.file("zoom")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const struct {
        const char* file;
        const char* placed_by;
    } expected[] = {
        {"rec/t1.wav", "sound"}, {"cam/c1.wav", "sound"}, {"cam/c2.wav", "clock"}, {"zoom/z1.wav", "clock"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        const boost::json::object& clip = clip_named(report, dir.file(e.file));
        ASSERT_TRUE(clip.at("placed").as_bool()) << run.out;
        EXPECT_EQ(clip.at("placed_by").as_string(), e.placed_by);
        if (std::string(e.placed_by) == "clock") {
            EXPECT_EQ(clip.at("clock").as_string(), "ltc");
        }
        double truth = 0;
        for (const auto& c : shoot)
            if (dir.file(std::string(c.device) + "/" + c.name) == dir.file(e.file)) truth = c.from;
        EXPECT_NEAR(clip.at("start_seconds").to_number<double>(), truth, 0.002);
    }
    const boost::json::array& clocks = report.at("clocks").as_array();
    ASSERT_EQ(clocks.size(), 1u) << report;
    EXPECT_EQ(clocks[0].at("device").as_string(), "LTC");
    EXPECT_TRUE(clocks[0].at("used").as_bool());
}

// A clock checked only once another clock has placed its clip: the
// recorder's time reference bridges its break and places its second file
// with the camera clip in it; that clip's LTC then places the camera's clip
// that nobody else heard. LTC was checked before, with no clip of it in
// place, and that clip stayed out.
TEST(VellSync, AClockPlacesWhatAnotherClockCheckedItBy) {
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(200 * rate, rate, 11);
    const double ten = 36000;  // 10:00:00 at the shoot's start, by every clock
    const struct {
        const char* device;
        const char* name;
        double from, seconds;
        bool ltc;
    } shoot[] = {
        {"rec", "t1.wav", 0, 60, false},    {"rec", "t2.wav", 100, 60, false},  {"cam-a", "a1.wav", 5, 20, false},
        {"cam-a", "a2.wav", 30, 25, false}, {"cam-l", "l1.wav", 110, 30, true}, {"cam-l", "l2.wav", 80, 10, true},
    };
    uint32_t seed = 1;
    for (const auto& c : shoot) {
        std::vector<float> clip = cut_clip(performance, c.from, c.seconds, 0);
        std::filesystem::create_directories(dir.file(c.device));
        const std::string path = dir.file(std::string(c.device) + "/" + c.name);
        if (std::string(c.device) == "rec") {
            ASSERT_TRUE(testsupport::write_bwf(path, rate, clip, static_cast<long long>((ten + c.from) * rate)));
        } else if (!c.ltc) {
            testsupport::write_wav16(path, 1, rate, as_a_camera(clip, ++seed));
        } else {
            write_with_ltc(path, as_a_camera(clip, ++seed), ten + c.from);
        }
    }
    const SyncRun run = sync({dir.file("rec"), dir.file("cam-a"), dir.file("cam-l")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const boost::json::object& t2 = clip_named(report, dir.file("rec/t2.wav"));
    ASSERT_TRUE(t2.at("placed").as_bool()) << run.out;
    EXPECT_EQ(t2.at("clock").as_string(), "time_reference");
    const boost::json::object& l2 = clip_named(report, dir.file("cam-l/l2.wav"));
    ASSERT_TRUE(l2.at("placed").as_bool()) << run.out;
    EXPECT_EQ(l2.at("clock").as_string(), "ltc");
    EXPECT_NEAR(l2.at("start_seconds").to_number<double>(), 80, 0.002);
}

// Cameras' timecode, as MOV files carry it (a tmcd track): a camera whose
// time of day runs with sound on two clips apart places its clip in the
// break; a camera whose record-run timecode counts only what it recorded
// disagrees with sound across its gap, and is not used.
TEST(VellSync, TimeOfDayTimecodePlacesAcrossABreakAndRecordRunDoesNot) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "no ffmpeg";
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(200 * rate, rate, 11);
    const struct {
        const char* device;
        const char* name;
        double from, seconds;
        const char* timecode;  // nullptr: a recorder's WAV
    } shoot[] = {
        {"rec", "t1.wav", 0, 100, nullptr},        {"free", "f1.mov", 20, 20, "10:00:20:00"},
        {"free", "f2.mov", 60, 20, "10:01:00:00"}, {"free", "f3.mov", 130, 20, "10:02:10:00"},
        {"run", "r1.mov", 25, 20, "01:00:00:00"},  {"run", "r2.mov", 65, 20, "01:00:20:00"},
        {"run", "r3.mov", 160, 20, "01:00:40:00"},
    };
    uint32_t seed = 1;
    for (const auto& c : shoot) {
        std::vector<float> clip = cut_clip(performance, c.from, c.seconds, 0);
        std::filesystem::create_directories(dir.file(c.device));
        const std::string path = dir.file(std::string(c.device) + "/" + c.name);
        if (!c.timecode) {
            testsupport::write_wav16(path, 1, rate, clip);
            continue;
        }
        ASSERT_EQ(camera_mov(dir, path, as_a_camera(clip, ++seed), {"-timecode", c.timecode}), "");
    }
    const SyncRun run = sync({dir.file("rec"), dir.file("free"), dir.file("run")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const boost::json::object& f3 = clip_named(report, dir.file("free/f3.mov"));
    ASSERT_TRUE(f3.at("placed").as_bool()) << run.out;
    EXPECT_EQ(f3.at("placed_by").as_string(), "clock");
    EXPECT_EQ(f3.at("clock").as_string(), "timecode");
    EXPECT_NEAR(f3.at("start_seconds").to_number<double>(), 130, 0.002);
    const boost::json::object& r3 = clip_named(report, dir.file("run/r3.mov"));
    EXPECT_FALSE(r3.at("placed").as_bool()) << run.out << run.err;
    EXPECT_EQ(std::string(r3.at("reason").as_string()),
              "no other device heard it, and its clock cannot be used: its device's clock disagrees with sound by "
              "10.000 s");
    for (const boost::json::value& c : report.at("clocks").as_array()) {
        SCOPED_TRACE(c.at("device").as_string().c_str());
        EXPECT_EQ(c.at("clock").as_string(), "timecode");
        EXPECT_EQ(c.at("used").as_bool(), c.at("device").as_string() == "free");
    }
}

// A camera with no timecode still has its files' creation times: where two
// of its clips that sound placed agree with them (within the second they
// count in), they place its clip that nothing else heard, to a second. A
// camera that writes when it stopped, not when it started, disagrees with
// sound and places nothing; a clip of the day before is not put into this
// one by its time of day.
TEST(VellSync, CreationTimesPlaceWhatNothingElseHeardWhereTheyAgreeWithSound) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "no ffmpeg";
    testsupport::TempDir dir;
    const std::vector<float> performance = testsupport::music_signal(200 * rate, rate, 11);
    const struct {
        const char* device;
        const char* name;
        double from, seconds;
        const char* made;  // nullptr: a recorder's WAV
    } shoot[] = {
        {"rec", "t1.wav", 0, 100, nullptr},
        // Made at its start, in whole seconds.
        {"stamped", "s1.mov", 20, 20, "2026-05-01T14:00:20Z"},
        {"stamped", "s2.mov", 60.5, 20, "2026-05-01T14:01:00Z"},
        {"stamped", "s3.mov", 130.2, 20, "2026-05-01T14:02:10Z"},
        // Made when it stopped.
        {"late", "l1.mov", 25, 20, "2026-05-01T14:00:45Z"},
        {"late", "l2.mov", 65, 25, "2026-05-01T14:01:30Z"},
        {"late", "l3.mov", 160, 20, "2026-05-01T14:03:00Z"},
        // Left on the card from the day before: another piece, its time of
        // day after the shoot's end.
        {"stamped", "yesterday.mov", -1, 20, "2026-04-30T14:05:00Z"},
    };
    uint32_t seed = 1;
    for (const auto& c : shoot) {
        std::vector<float> clip = cut_clip(performance, c.from, c.seconds, 0);
        std::filesystem::create_directories(dir.file(c.device));
        const std::string path = dir.file(std::string(c.device) + "/" + c.name);
        if (!c.made) {
            testsupport::write_wav16(path, 1, rate, clip);
            continue;
        }
        ASSERT_EQ(
            camera_mov(dir, path, as_a_camera(clip, ++seed), {"-metadata", std::string("creation_time=") + c.made}),
            "");
    }
    const SyncRun run = sync({dir.file("rec"), dir.file("stamped"), dir.file("late")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const boost::json::object& s3 = clip_named(report, dir.file("stamped/s3.mov"));
    ASSERT_TRUE(s3.at("placed").as_bool()) << run.out;
    EXPECT_EQ(s3.at("placed_by").as_string(), "clock");
    EXPECT_EQ(s3.at("clock").as_string(), "creation_time");
    EXPECT_NEAR(s3.at("start_seconds").to_number<double>(), 130.2, 1.0);
    // Sound, not the clock, places the clips it ties.
    EXPECT_EQ(clip_named(report, dir.file("stamped/s2.mov")).at("placed_by").as_string(), "sound");
    const boost::json::object& l3 = clip_named(report, dir.file("late/l3.mov"));
    EXPECT_FALSE(l3.at("placed").as_bool()) << run.out;
    EXPECT_EQ(std::string(l3.at("reason").as_string()),
              "no other device heard it, and its clock cannot be used: its device's clock disagrees with sound by "
              "2.500 s");
    const boost::json::object& yesterday = clip_named(report, dir.file("stamped/yesterday.mov"));
    EXPECT_FALSE(yesterday.at("placed").as_bool()) << run.out;
    EXPECT_EQ(std::string(yesterday.at("reason").as_string()),
              "it was made on another day: its file says 2026-04-30T14:05:00.000000Z, its device's clips that sound "
              "placed 2026-05-01T14:00:20.000000Z");
    EXPECT_NE(run.err.find(", 1 by their creation times (to a second); 2 left out: "), std::string::npos) << run.err;
}

// An output that is one of the shoot's files, or another output, is refused
// before anything is read or written: --out over the cards' own folder
// wrote the recorder's stretch over the second recorder's file, and
// --report over a take replaced it with JSON.
TEST(VellSync, OutputsOverInputsOrEachOtherAreRefused) {
    testsupport::TempDir dir;
    const std::string cards = dir.file("cards"), take = cards + "/rec/take.wav", clip = cards + "/rec2/clip.wav";
    const SmallShoot shoot;
    shoot.recorder(take);
    shoot.camera(clip, 10, 30);
    const std::string x = cards + "/cam/x.wav";
    shoot.camera(x, 20, 30, 3);
    const std::string take_bytes = testsupport::read_file(take), clip_bytes = testsupport::read_file(clip);
    const std::vector<std::string> given{cards + "/rec", cards + "/rec2", cards + "/cam"};
    const std::string report = dir.file("report.json");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"--out over the cards", {"--out", cards}, "the output " + x + " is the same file as the input " + x},
        {"--out over the cards, spelled round",
         {"--out", cards + "/none/.."},
         "the output " + cards + "/none/../cam/x.wav is the same file as the input " + x},
        {"--report over a take", {"--report", take}, "the output " + take + " is the same file as the input " + take},
        {"--timeline over a clip",
         {"--timeline", clip},
         "the output " + clip + " is the same file as the input " + clip},
        {"--kdenlive over a clip",
         {"--kdenlive", clip},
         "the output " + clip + " is the same file as the input " + clip},
        {"--edl over a take", {"--edl", take}, "the output " + take + " is the same file as the input " + take},
        {"--xmeml over a take", {"--xmeml", take}, "the output " + take + " is the same file as the input " + take},
        {"--fcpxml over a clip", {"--fcpxml", clip}, "the output " + clip + " is the same file as the input " + clip},
        {"--otio over a take", {"--otio", take}, "the output " + take + " is the same file as the input " + take},
        {"--report and --timeline one file",
         {"--report", report, "--timeline", report},
         "the output " + report + " is the same file as output file " + report},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = given;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SyncRun run = sync(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vell-sync: " + c.says + ": nothing was read or written\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(testsupport::read_file(take), take_bytes);
        EXPECT_EQ(testsupport::read_file(clip), clip_bytes);
        EXPECT_FALSE(std::filesystem::exists(report));
        EXPECT_FALSE(std::filesystem::exists(cards + "/none"));
    }
    // /dev/null may take every output.
    const SyncRun quiet = sync({given[0], given[1], given[2], "--report", "/dev/null", "--timeline", "/dev/null"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
}

// Two clips of one device that differ only in their extension get the
// recorder's sound in two files, each named in the report; the second no
// longer replaced the first.
TEST(VellSync, ClipsSharingANameGetOutputsOfTheirOwn) {
    if (::access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox is not installed";
    testsupport::TempDir dir;
    const SmallShoot shoot;
    shoot.recorder(dir.file("rec/take.wav"));
    shoot.camera(dir.file("cam/x.wav"), 5, 20);
    shoot.camera(dir.file("cam/tmp.wav"), 30, 20, 4);
    ASSERT_EQ(testsupport::run_process({"/usr/bin/sox", dir.file("cam/tmp.wav"), dir.file("cam/x.flac")}).status, 0);
    std::filesystem::remove(dir.file("cam/tmp.wav"));
    const std::string out = dir.file("out");
    const SyncRun run = sync({dir.file("rec"), dir.file("cam"), "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const struct {
        std::string clip, output;
        double from;
    } expected[] = {{dir.file("cam/x.wav"), out + "/cam/x.wav.wav", 5},
                    {dir.file("cam/x.flac"), out + "/cam/x.flac.wav", 30}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.clip);
        const boost::json::object& c = clip_named(report, e.clip);
        ASSERT_TRUE(c.at("placed").as_bool());
        ASSERT_EQ(c.at("output").as_string(), e.output);
        // Each holds the recorder's stretch under its own clip.
        const std::vector<float> written = testsupport::read_sound(e.output);
        ASSERT_EQ(written.size(), static_cast<std::size_t>(20 * rate));
        const std::vector<float> under(shoot.performance.begin() + static_cast<long>(e.from * rate),
                                       shoot.performance.begin() + static_cast<long>((e.from + 20) * rate));
        EXPECT_LE(std::abs(testsupport::best_lag(under, written, 0, rate, 600)), 3);
    }
}

// Cameras write fixed folder names: two cards' DCIM/100MEDIA are two
// devices, named by the folders above them that differ, and both placed.
// They were one device, and the second camera's clip was dropped as an
// overlap of the first's.
TEST(VellSync, CardFoldersOfOneNameAreDevicesOfTheirOwn) {
    testsupport::TempDir dir;
    const SmallShoot shoot;
    shoot.recorder(dir.file("rec/take.wav"));
    shoot.camera(dir.file("a/DCIM/100MEDIA/C0001.wav"), 10, 30, 5);
    shoot.camera(dir.file("b/DCIM/100MEDIA/C0001.wav"), 20, 30, 6);
    const SyncRun run =
        sync({dir.file("rec"), dir.file("a/DCIM/100MEDIA"), dir.file("b/DCIM/100MEDIA"), "--out", dir.file("out")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const struct {
        std::string file, device;
        double from;
    } expected[] = {{dir.file("a/DCIM/100MEDIA/C0001.wav"), "a", 10}, {dir.file("b/DCIM/100MEDIA/C0001.wav"), "b", 20}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        const boost::json::object& c = clip_named(report, e.file);
        EXPECT_EQ(c.at("device").as_string(), e.device);
        ASSERT_TRUE(c.at("placed").as_bool());
        EXPECT_NEAR(c.at("start_seconds").to_number<double>(), e.from, 0.001);
        EXPECT_EQ(c.at("output").as_string(), dir.file("out/" + e.device + "/C0001.wav"));
    }
}

// A WAV whose header claims a rate of 1 Hz holds, at the rate clips are
// matched at, far more than memory: it is left out with the reason, and
// the rest of the shoot is placed. It grew the process until it died.
TEST(VellSync, AClipTooLongToHoldIsLeftOutWithTheReason) {
    testsupport::TempDir dir;
    const SmallShoot shoot;
    shoot.recorder(dir.file("rec/take.wav"));
    shoot.camera(dir.file("cam/a.wav"), 10, 30);
    // 8-bit mono, 1 Hz, 4 MB of data: 46 days of sound.
    const uint32_t data = 4u << 20;
    std::string wav = "RIFF";
    auto le = [&wav](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    le(36 + data, 4);
    wav += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(1, 4), le(1, 4), le(1, 2), le(8, 2);
    wav += "data";
    le(data, 4);
    wav.append(data, static_cast<char>(0x80));
    std::ofstream(dir.file("cam/huge.wav"), std::ios::binary) << wav;
    const SyncRun run = sync({dir.file("rec"), dir.file("cam")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const boost::json::object& huge = clip_named(report, dir.file("cam/huge.wav"));
    EXPECT_FALSE(huge.at("placed").as_bool());
    EXPECT_EQ(std::string(huge.at("reason").as_string()).rfind("it is too long to hold: 4194304 s of sound take ", 0),
              0u)
        << huge;
    EXPECT_TRUE(clip_named(report, dir.file("cam/a.wav")).at("placed").as_bool());
    EXPECT_NE(run.err.find("vell-sync: WARNING: " + dir.file("cam/huge.wav") + " is left out: it is too long to hold"),
              std::string::npos)
        << run.err;
}

// A clip shorter than sound can place (a camera started and stopped at
// once) says so: its reason was that no other device heard it, though the
// recorder did.
TEST(VellSync, AClipTooShortToPlaceSaysSo) {
    testsupport::TempDir dir;
    const SmallShoot shoot;
    shoot.recorder(dir.file("rec/take.wav"));
    shoot.camera(dir.file("cam/a.wav"), 10, 30);
    shoot.camera(dir.file("cam/blip.wav"), 45, 1.5, 0);
    const SyncRun run = sync({dir.file("rec"), dir.file("cam")});
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value report = boost::json::parse(run.out);
    const boost::json::object& blip = clip_named(report, dir.file("cam/blip.wav"));
    EXPECT_FALSE(blip.at("placed").as_bool());
    EXPECT_EQ(blip.at("reason").as_string(),
              "at 1.5 s it is too short for sound to place, which takes 3 s, and it has no clock");
    EXPECT_TRUE(clip_named(report, dir.file("cam/a.wav")).at("placed").as_bool());
    EXPECT_NE(
        run.err.find("vell-sync: WARNING: " + dir.file("cam/blip.wav") + " is left out: at 1.5 s it is too short"),
        std::string::npos)
        << run.err;
}

// A name with control bytes is shown as a string literal, not written raw
// to the terminal.
TEST(VellSync, WarningsShowControlBytesInNamesEscaped) {
    testsupport::TempDir dir;
    const SmallShoot shoot;
    shoot.recorder(dir.file("rec/take.wav"));
    const std::string odd = dir.file("rec/\x1b[2Jgone\n.wav");
    std::ofstream(odd) << "not a sound";
    const SyncRun run = sync({dir.file("rec")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("vell-sync: WARNING: \"" + dir.file("rec/\\u001b[2Jgone\\u000a.wav") + "\" is left out: "),
              std::string::npos)
        << run.err;
}

TEST(VellSync, BadArgumentsAreRefusedWithAReason) {
    testsupport::TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no files or folders given"},
        {{dir.file("nothing-here")}, "no such file or folder: "},
        {{dir.path().string()}, "the folders given hold no files"},
        {{dir.path().string(), "--device", "cam"}, "--device needs NAME=PATTERN"},
        {{dir.path().string(), "--fps", "0"}, "--fps needs a frame rate"},
        {{dir.path().string(), "-x"}, "unknown option -x"},
        {{dir.path().string(), "--correct-drift"}, "--correct-drift needs --out DIR"},
    };
    for (const auto& c : cases) {
        const SyncRun run = sync(c.args);
        EXPECT_EQ(run.status, 1) << c.says;
        EXPECT_NE(run.err.find(std::string("vell-sync: ") + c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
