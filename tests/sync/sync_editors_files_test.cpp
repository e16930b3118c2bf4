// vell-sync's Final Cut Pro 7 XML, FCPXML and OpenTimelineIO files, read
// back by strict readers of each format: every placed clip of the report
// stands at its place within half a frame, in every file, at 29.97, 23.976
// and 25 frames per second; every file they name exists, whatever its
// name holds (a space, '&', '#', '%', a non-ASCII letter).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "interchange_readers.h"
#include "music_signal.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

constexpr int rate = 16000;

struct Cut {
    const char* device;
    const char* name;
    double from, seconds;  // in the performance; from < 0: something else
};

const char* const odd_device = "cam B & #1 %\xc3\xa9";

// The recorder in stereo, camera A's two clips (the first with a
// timecode), camera B's clip and a sound from elsewhere.
const Cut cuts[] = {{"rec", "take.wav", 0, 60},
                    {"cam A", "a1.mov", 5, 20},
                    {"cam A", "a2.mov", 35, 20},
                    {odd_device, "b1 & #%\xc3\xa9.mp4", 20, 25},
                    {odd_device, "other.wav", -1, 10}};

struct Shoot {
    std::vector<std::string> folders;
    std::map<std::string, const Cut*> by_path;
};

// The shoot's cards under `root`, the cameras' clips with pictures at
// `fps` (an ffmpeg rate); false without ffmpeg.
bool write_shoot(const std::string& root, const std::string& fps, Shoot& shoot) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) return false;
    static const std::vector<float> performance = testsupport::music_signal(60 * rate, rate, 21);
    for (const Cut& c : cuts) {
        const std::string folder = root + "/" + c.device;
        if (std::filesystem::create_directories(folder)) shoot.folders.push_back(folder);
        std::vector<float> clip =
            c.from < 0 ? testsupport::programme_signal(static_cast<std::size_t>(c.seconds * rate), 99)
                       : std::vector<float>(performance.begin() + static_cast<long>(c.from * rate),
                                            performance.begin() + static_cast<long>((c.from + c.seconds) * rate));
        const std::string path = folder + "/" + c.name;
        shoot.by_path[path] = &c;
        const std::string extension = std::filesystem::path(path).extension().string();
        if (extension == ".wav" && std::string(c.device) == "rec") {
            // Stereo: the second channel a little quieter.
            std::vector<float> stereo;
            for (float v : clip) stereo.insert(stereo.end(), {v, 0.7f * v});
            testsupport::write_wav16(path, 2, rate, stereo);
            continue;
        }
        if (extension == ".wav") {
            testsupport::write_wav16(path, 1, rate, clip);
            continue;
        }
        const std::string sound = root + "/sound.wav";
        testsupport::write_wav16(sound, 1, rate, clip);
        std::vector<std::string> make{"/usr/bin/ffmpeg",
                                      "-loglevel",
                                      "error",
                                      "-y",
                                      "-i",
                                      sound,
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc=size=160x120:rate=" + fps,
                                      "-map",
                                      "1:v",
                                      "-map",
                                      "0:a",
                                      "-c:v",
                                      "mpeg4",
                                      "-c:a",
                                      extension == ".mp4" ? "aac" : "pcm_s16le",
                                      "-shortest"};
        if (std::string(c.name) == "a1.mov") make.insert(make.end(), {"-timecode", "10:00:00:00"});
        make.push_back(path);
        const testsupport::ProcessResult made = testsupport::run_process(make);
        if (made.status != 0) throw std::runtime_error("ffmpeg cannot make " + path + ": " + made.err);
        std::filesystem::remove(sound);
    }
    return true;
}

// Where the report puts each placed clip.
std::map<std::string, double> placed_clips(const std::string& report) {
    std::map<std::string, double> placed;
    const boost::json::value parsed = boost::json::parse(report);
    for (const boost::json::value& v : parsed.at("clips").as_array())
        if (v.at("placed").as_bool())
            placed[std::string(v.at("file").as_string())] = v.at("start_seconds").to_number<double>();
    return placed;
}

// Every stretch names a file of the shoot, at the report's place (where its
// file's start would be) within half a frame; every placed clip (with a
// picture, for the pictures) has one.
void expect_at_the_reports_places(const std::vector<testsupport::Stretch>& stretches,
                                  const std::map<std::string, double>& placed, double frame, const char* what,
                                  bool pictures = false) {
    SCOPED_TRACE(what);
    std::set<std::string> seen;
    for (const testsupport::Stretch& s : stretches) {
        EXPECT_TRUE(std::filesystem::exists(s.file)) << s.file;
        const auto found = placed.find(s.file);
        ASSERT_NE(found, placed.end()) << s.file << " is not placed in the report";
        EXPECT_LE(std::fabs(s.at - s.in - found->second), frame / 2 + 1e-9) << s.file << " on " << s.track;
        seen.insert(s.file);
    }
    for (const auto& [file, start] : placed)
        if (!pictures || std::filesystem::path(file).extension() != ".wav") {
            EXPECT_TRUE(seen.count(file)) << file << " is missing";
        }
}

TEST(VellSyncEditorsFiles, EveryPlacedClipStandsAtItsPlaceInEachEditorsFile) {
    struct Rate {
        const char* ffmpeg;
        double fps;
        int nominal;
    };
    for (const Rate& r :
         {Rate{"30000/1001", 30000.0 / 1001, 30}, Rate{"24000/1001", 24000.0 / 1001, 24}, Rate{"25", 25, 25}}) {
        SCOPED_TRACE(r.ffmpeg);
        testsupport::TempDir dir;
        Shoot shoot;
        if (!write_shoot(dir.file("cards"), r.ffmpeg, shoot)) GTEST_SKIP() << "ffmpeg is not installed";
        const std::string xmeml = dir.file("shoot.xml"), fcpxml = dir.file("shoot.fcpxml"),
                          otio = dir.file("shoot.otio");
        std::vector<std::string> argv{VELL_SYNC_BINARY};
        argv.insert(argv.end(), shoot.folders.begin(), shoot.folders.end());
        argv.insert(argv.end(), {"--xmeml", xmeml, "--fcpxml", fcpxml, "--otio", otio});
        const testsupport::ProcessResult run = testsupport::run_process(argv);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::map<std::string, double> placed = placed_clips(run.out);
        ASSERT_EQ(placed.size(), 4u) << run.out;
        const double frame = 1 / r.fps;
        // a1.mov's own timecode, 10:00:00:00, counted in frames of its rate.
        const double a1_timecode = 36000.0 * r.nominal / r.fps;
        auto own_start_of_a1 = [&](const std::vector<testsupport::Stretch>& stretches) {
            for (const testsupport::Stretch& s : stretches)
                if (shoot.by_path.at(s.file)->name == std::string("a1.mov")) return s.own_start;
            return -1.0;
        };

        const testsupport::XmemlRead x = testsupport::read_xmeml_strictly(xmeml);
        EXPECT_NEAR(x.fps, r.fps, 1e-9);
        expect_at_the_reports_places(x.video, placed, frame, "xmeml pictures", true);
        expect_at_the_reports_places(x.audio, placed, frame, "xmeml sound");
        EXPECT_EQ(x.video.size(), 3u);
        EXPECT_NEAR(own_start_of_a1(x.video), a1_timecode, frame / 2);
        // The recorder's stereo on two tracks, a channel each.
        std::set<int> recorder_channels;
        for (const testsupport::Stretch& s : x.audio)
            if (shoot.by_path.at(s.file)->device == std::string("rec")) recorder_channels.insert(s.channel);
        EXPECT_EQ(recorder_channels, (std::set<int>{1, 2}));
        // Each camera clip's picture linked with its sound, the recorder's
        // two channels with each other.
        std::size_t linked = 0;
        for (const std::vector<std::string>& links : x.links) linked += links.size() == 2;
        EXPECT_EQ(linked, 2 * x.video.size() + 2);

        const testsupport::FcpxmlRead f = testsupport::read_fcpxml_strictly(fcpxml);
        EXPECT_NEAR(f.frame_seconds, frame, 1e-12);
        expect_at_the_reports_places(f.project, placed, frame, "FCPXML project");
        expect_at_the_reports_places(f.angles, placed, frame, "FCPXML multicam");
        EXPECT_EQ(f.project.size(), 4u);
        EXPECT_EQ(std::set<std::string>(f.angle_names.begin(), f.angle_names.end()),
                  (std::set<std::string>{"rec", "cam A", odd_device}));
        EXPECT_NEAR(own_start_of_a1(f.project), a1_timecode, frame / 2);

        const testsupport::OtioRead o = testsupport::read_otio_strictly(otio);
        EXPECT_NEAR(o.rate, r.fps, 1e-9);
        expect_at_the_reports_places(o.video, placed, frame, "OTIO pictures", true);
        expect_at_the_reports_places(o.audio, placed, frame, "OTIO sound");
        EXPECT_EQ(o.video.size(), 3u);
        EXPECT_EQ(o.audio.size(), 4u);
        EXPECT_NEAR(own_start_of_a1(o.video), a1_timecode, frame / 2);
    }
}

}  // namespace
