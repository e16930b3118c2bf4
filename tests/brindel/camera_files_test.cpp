// The player on files as cameras and recorders write them: long-GOP H.264
// with AAC, B-frames at 29.97 fps, 24-bit recorder WAVs, and a timeline of
// many tracks, loaded while another clip plays.
#include "eventually.h"
#include "player_session.h"
#include "run_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char ffmpeg[] = "/usr/bin/ffmpeg";

void make(const std::vector<std::string>& args)
{
    std::vector<std::string> all{ffmpeg, "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    auto r = testsupport::run_process(all);
    ASSERT_EQ(r.status, 0) << r.err;
}

// A timeline as varnow writes it: one track per file, each after a blank.
std::string timeline(const std::vector<std::string>& files, int frames)
{
    std::string x = "<mlt producer=\"timeline\">\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        x += "<producer id=\"file" + std::to_string(i) + "\"><property name=\"resource\">" + files[i] +
             "</property></producer>\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        x += "<playlist id=\"track" + std::to_string(i) + "\"><blank length=\"" + std::to_string(25 * i) +
             "\"/><entry producer=\"file" + std::to_string(i) + "\" in=\"0\" out=\"" + std::to_string(frames - 1) +
             "\"/></playlist>\n";
    x += "<tractor id=\"timeline\"><multitrack>\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        x += "<track producer=\"track" + std::to_string(i) + "\"/>\n";
    return x + "</multitrack></tractor></mlt>\n";
}

// A load while a camera file played freed the old clip's decoder from the
// command thread while the read-ahead was opening a clip of the new
// timeline: heap corruption in libavcodec (SIGSEGV, or SIGABRT on
// "Assertion fctx->async_lock failed"), in the first round of three.
TEST(BrindelCameraFiles, LoadingTimelinesWhilePlayingCameraFilesDoesNotCrash)
{
    if (::access(ffmpeg, X_OK) != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::TempDir dir;
    const std::string camera = dir.file("camera.mp4"), phone = dir.file("phone.mp4");
    make({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t",
          "60", "-c:v", "libx264", "-profile:v", "baseline", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac",
          camera});
    make({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30000/1001", "-f", "lavfi", "-i",
          "sine=f=550:r=48000", "-t", "40", "-c:v", "libx264", "-g", "60", "-bf", "3", "-pix_fmt", "yuv420p", "-c:a",
          "aac", phone});
    std::vector<std::string> tracks;
    for (int i = 0; i < 5; ++i) {
        tracks.push_back(dir.file("recorder" + std::to_string(i) + ".wav"));
        make({"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.1", "-ac", "2", "-t", "60", "-c:a", "pcm_s24le",
              tracks.back()});
    }
    tracks.push_back(camera);
    tracks.push_back(phone);
    const std::string document = timeline(tracks, 900);

    player_session s;
    s.start({"-e", "play u0"});
    ASSERT_TRUE(s.wait_handshakes(1, 120s)) << s.player().error_output();
    std::mt19937 random(3);
    auto position = [&] {
        player_session::packet done;
        if (!s.answer(s.exec("usta u0"), done, 60s))
            return std::string("no answer");
        const std::string status(done.body.at("a").at("response").as_string());
        return status.substr(0, status.find(" 1000 ")) + status.substr(status.find(" 1000 ") + 5, 12);
    };
    // Seeks as a dragged slider sends them (one every 50 ms), then play on
    // until the position moves: the read-ahead is busy when the load comes.
    auto seeks_then_playing = [&](int frames) {
        for (int i = 0; i < 20; ++i) {
            s.exec("goto u0 " + std::to_string(random() % frames));
            std::this_thread::sleep_for(50ms);
        }
        const std::string from = position();
        ASSERT_TRUE(testsupport::eventually([&] { return position() != from; }, 60s)) << from;
    };
    for (int round = 0; round < 6; ++round) {
        player_session::packet done;
        ASSERT_TRUE(s.answer(s.exec("load u0 " + camera), done, 60s)) << "round " << round;
        s.exec("play u0");
        seeks_then_playing(1500);
        ASSERT_TRUE(s.answer(s.exec("push u0\n" + document), done, 60s))
            << "round " << round << ": " << s.player().error_output();
        EXPECT_EQ(done.body.at("a").at("response"), boost::json::value("Push accepted"));
        s.exec("play u0");
        seeks_then_playing(900);
        ASSERT_TRUE(s.answer(s.exec("usta u0"), done, 60s))
            << "round " << round << ": " << s.player().error_output();
    }
    player_session::packet stopped;
    ASSERT_TRUE(s.answer(s.request(R"({"m":4,"a":{}})"), stopped, 60s));
    EXPECT_EQ(s.player().wait(60s), 0) << s.player().error_output();
}

} // namespace
