// Playback as a person sees and hears it: real clips pushed to brindel (and
// loaded into mvcp-server), the window grabbed from an X server, the sound
// captured by SDL's disk audio driver.
#include "child_process.h"
#include "eventually.h"
#include "player_session.h"
#include "run_process.h"
#include "temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

// Last: Xlib's macros (Bool, None, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

const char ffmpeg[] = "/usr/bin/ffmpeg";

// X_OK asks whether this process may execute the file, not merely whether it exists.
bool have_ffmpeg()
{
    return ::access(ffmpeg, X_OK) == 0;
}

// Five solid markers (red, lime, blue and yellow corners, magenta centre),
// each an eighth of the width and a sixth of the height, on grey; a 440 Hz
// tone at an eighth of full scale in both channels; 25 fps, 12 s.
std::string make_clip(const testsupport::TempDir& dir, int width, int height)
{
    // The size is part of the name so that clips of different shapes can share one directory.
    const std::string path = dir.file("clip-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4");
    // iw and ih are left for ffmpeg to evaluate, so one filter serves every size. At 1280x720 a
    // box is 160x120 and the lime one starts at x=1120. The magenta one spans 560 to 720 and 300
    // to 420, centred on 640,360. check_picture relies on these proportions.
    const std::string box = "drawbox=w=iw/8:h=ih/6:t=fill:";
    const std::string filter = box + "x=0:y=0:color=red," + box + "x=iw*7/8:y=0:color=lime," + box +
                               "x=0:y=ih*5/6:color=blue," + box + "x=iw*7/8:y=ih*5/6:color=yellow," + box +
                               "x=iw*7/16:y=ih*5/12:color=magenta";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto r = testsupport::run_process({ffmpeg,     "-v",      "error",     "-y",
                                       "-f",       "lavfi",   "-i",        "color=c=gray:s=" + size + ":r=25:d=12",
                                       "-f",       "lavfi",   "-i",        "sine=f=440:r=48000:d=12",
                                       "-vf",      filter,    "-c:v",      "libx264",
                                       "-pix_fmt", "yuv420p", "-c:a",      "aac",
                                       "-ac",      "2",       "-shortest", path});
    // An ASSERT cannot be used in a function that returns a value, so a failed encode is recorded
    // here and the path is returned all the same.
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

std::string document(const std::string& clip, bool with_720p_profile)
{
    // Without a profile element the document leaves the choice of profile to whoever loads it. The
    // element describes square pixels at 1280x720, 25 fps.
    std::string profile = with_720p_profile
                              ? "<profile width='1280' height='720' progressive='1' sample_aspect_num='1' "
                                "sample_aspect_den='1' display_aspect_num='16' display_aspect_den='9' "
                                "frame_rate_num='25' frame_rate_den='1' colorspace='709'/>"
                              : "";
    return "<mlt>" + profile + "<producer id='p'><property name='resource'>" + clip +
           "</property></producer><playlist id='pl'><entry producer='p'/></playlist></mlt>";
}

class x_server {
public:
    // The process id picks a display from :100 to :899, so that test processes running side by
    // side tend to get different ones. Process 1234 gives (1234 + 400) % 800 = 34, hence :134.
    explicit x_server(const std::string& screen = "1600x1000")
        : display(":" + std::to_string(100 + (::getpid() + 400) % 800))
    {
        // The x24 asks for 24-bit colour, which grab_window needs in order to read a pixel as
        // 0xRRGGBB.
        server = std::make_unique<testsupport::child_process>(
            std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0", screen + "x24", "-nolisten", "tcp"});
        // The socket's name is the display without its colon, X134 for :134. Waiting for it keeps
        // clients from connecting before the server listens.
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        testsupport::eventually([&] { return ::access(socket.c_str(), F_OK) == 0; }, 10s);
    }
    ~x_server()
    {
        // Xvfb is asked to end and waited for before the member that owns the process is
        // destroyed.
        server->signal(SIGTERM);
        server->wait(10s);
    }
    const std::string display;

private:
    std::unique_ptr<testsupport::child_process> server;
};

// The largest top-level window of the display, as 0xRRGGBB pixels.
struct picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // Pixels are stored row by row and the index is not checked, so x must lie in 0..width-1 and y
    // in 0..height-1.
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Returns false, leaving out as it was, when the display cannot be opened, no window is visible or
// the image cannot be fetched. Each call opens its own connection and looks at the window tree
// afresh, so it suits polling.
bool grab_window(const std::string& display, picture& out)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    Window root = DefaultRootWindow(d), parent, *children = nullptr, best = 0;
    unsigned count = 0;
    int best_area = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            // Windows that are not mapped are passed over. Of two equally large ones the first
            // listed wins.
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                a.width * a.height > best_area) {
                best = children[i];
                best_area = a.width * a.height;
            }
        }
        XFree(children);
    }
    bool grabbed = false;
    XWindowAttributes a;
    // The attributes read in the loop are gone by now, and the image request needs the current
    // size of the chosen window.
    if (best && XGetWindowAttributes(d, best, &a)) {
        if (XImage* image = XGetImage(d, best, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
            out.width = a.width;
            out.height = a.height;
            out.pixels.resize(static_cast<std::size_t>(a.width * a.height));
            // XGetPixel hides the image's byte order and row padding; the mask drops whatever lies
            // above the 24 colour bits.
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    out.pixels[static_cast<std::size_t>(y * a.width + x)] =
                        static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
            XDestroyImage(image);
            grabbed = true;
        }
    }
    XCloseDisplay(d);
    return grabbed;
}

// Encoding and scaling shift colours a little, so each channel may be off by up to 80. That is
// still narrow enough to tell grey from the rest: 0x80 is 128 away from 0 and 127 away from 0xFF.
bool near(std::uint32_t pixel, std::uint32_t expected)
{
    for (int shift : {16, 8, 0}) {
        int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 80)
            return false;
    }
    return true;
}

// Where each marker and each bar must show, for a clip of the given shape
// fitted whole into the window with its aspect kept.
std::string check_picture(const picture& p, double clip_aspect)
{
    // A clip wider than the window gets bars above and below, any other gets them at the sides. In
    // a 768x576 window a 16:9 clip becomes 768x432 with top = 72, and a 9:16 clip becomes 324x576
    // with left = 222. A 4:3 clip fills it.
    double w = p.width, h = p.height, left = 0, top = 0;
    if (clip_aspect > w / h) {
        h = w / clip_aspect;
        top = (p.height - h) / 2;
    } else {
        w = h * clip_aspect;
        left = (p.width - w) / 2;
    }
    struct spot {
        const char* what;
        double x, y; // in the clip, 0..1; outside: a bar
        std::uint32_t colour;
    };
    // The coloured points are the centres of the boxes drawn by make_clip: half of an eighth is
    // 1/16, half of a sixth is 1/12. The two grey points lie just outside a box, so a marker drawn
    // too large is noticed.
    std::vector<spot> spots = {{"red corner", 1 / 16., 1 / 12., 0xFF0000},
                               {"lime corner", 15 / 16., 1 / 12., 0x00FF00},
                               {"blue corner", 1 / 16., 11 / 12., 0x0000FF},
                               {"yellow corner", 15 / 16., 11 / 12., 0xFFFF00},
                               {"magenta centre", 0.5, 0.5, 0xFF00FF},
                               {"grey below the red corner", 1 / 16., 0.25, 0x808080},
                               {"grey left of the lime corner", 13 / 16., 1 / 12., 0x808080}};
    if (top > 8)
        spots.push_back({"black bar above", 0.5, -top / 2 / h, 0x000000});
    if (left > 8)
        spots.push_back({"black bar on the left", -left / 2 / w, 0.5, 0x000000});
    std::ostringstream problems;
    for (const spot& s : spots) {
        int x = static_cast<int>(left + s.x * w), y = static_cast<int>(top + s.y * h);
        std::uint32_t seen = p.at(x, y);
        if (!near(seen, s.colour))
            problems << s.what << " at " << x << "," << y << " is " << std::hex << seen << std::dec << "; ";
    }
    // Empty means that every point matched; callers compare with "".
    return problems.str();
}

// Grabs the window until it shows a clip of that shape whole (and is
// `height` lines high, when given); what is still wrong after 30 s.
std::string wait_for_picture(const std::string& display, double clip_aspect, picture& p, int height = 0)
{
    std::string problems = "no window";
    // Polling is needed because the window may not exist yet or may still show the previous clip.
    // Each grab overwrites p, so on return it holds the last picture seen, whose size the callers
    // check.
    testsupport::eventually(
        [&] {
            if (!grab_window(display, p))
                return false;
            problems = check_picture(p, clip_aspect);
            // The height is looked at only once the picture is right, since a clip can be fitted
            // correctly into a window of the wrong size.
            if (problems.empty() && height > 0 && p.height != height)
                problems = "the window is " + std::to_string(p.height) + " lines high";
            return problems.empty();
        },
        30s);
    return problems;
}

class Playback : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaving dir null is the signal for SetUp to skip each test. The clips are made once for
        // the suite because encoding them is slow compared with reading them.
        if (!have_ffmpeg() || ::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        dir = new testsupport::TempDir;
        wide = make_clip(*dir, 1280, 720);
        standard = make_clip(*dir, 640, 480);
        portrait = make_clip(*dir, 720, 1280);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!dir)
            GTEST_SKIP() << "ffmpeg or Xvfb is not installed";
    }
    static testsupport::TempDir* dir;
    static std::string wide, standard, portrait;
};

testsupport::TempDir* Playback::dir = nullptr;
std::string Playback::wide, Playback::standard, Playback::portrait;

TEST_F(Playback, EveryClipIsShownWholeWithItsAspectKept)
{
    struct clip_case {
        const std::string* clip;
        double aspect;
        bool document_profile;
    };
    // The last case plays the wide clip again from a document that names its own profile; the
    // window must still keep the size set by the player's profile.
    const clip_case clips[] = {
        {&wide, 16 / 9., false}, {&standard, 4 / 3., false}, {&portrait, 9 / 16., false}, {&wide, 16 / 9., true}};
    struct profile_case {
        std::vector<std::string> args;
        int window_width, window_height;
    };
    // The default window is 4:3 and the other 16:9, so both kinds of bar occur. In 1280x720 the
    // 4:3 clip is 960 wide with 160 at each side.
    const profile_case profiles[] = {{{}, 768, 576}, {{"-profile", "atsc_720p_25"}, 1280, 720}};
    // The default 1600x1000 screen exceeds both windows, so neither has to be scaled down to fit.
    x_server x;
    for (const profile_case& profile : profiles) {
        player_session s;
        std::vector<std::string> args = profile.args;
        args.insert(args.end(), {"-e", "play u0"});
        s.start(args, {{"DISPLAY", x.display}, {"SDL_VIDEODRIVER", "x11"}});
        ASSERT_TRUE(s.wait_handshakes(1, 120s)) << s.player().error_output();
        for (const clip_case& c : clips) {
            const std::string label = *c.clip + (c.document_profile ? " (document with a 720p profile)" : "") +
                                      (profile.args.empty() ? " in the default profile" : " in atsc_720p_25");
            player_session::packet done;
            // The first line is the command and everything after it is the document. The clips go
            // one after another to the same running player.
            ASSERT_TRUE(s.answer(s.exec("push u0\n" + document(*c.clip, c.document_profile)), done, 20s)) << label;
            ASSERT_EQ(done.body.at("c"), boost::json::value(0)) << label;
            picture p;
            EXPECT_EQ(wait_for_picture(x.display, c.aspect, p), "") << label << "\n" << s.player().error_output();
            EXPECT_EQ(p.width, profile.window_width) << label;
            EXPECT_EQ(p.height, profile.window_height) << label;
        }
        player_session::packet stopped;
        ASSERT_TRUE(s.answer(s.request(R"({"m":4,"a":{}})"), stopped));
        // The player must be gone before the next round, as grab_window takes the largest window
        // on the display and could pick a leftover one.
        EXPECT_EQ(s.player().wait(20s), 0);
    }
}

// Signed 16-bit stereo at 48 kHz, as SDL's disk driver writes it.
struct capture {
    std::string path;
    // The file is read again on each call because it grows while the player runs.
    std::size_t size() const { return testsupport::read_file(path).size(); }
    // The last `seconds` of the capture, per channel.
    std::vector<std::vector<double>> tail(double seconds) const
    {
        std::string bytes = testsupport::read_file(path);
        // A frame is 4 bytes, two channels of two bytes; an incomplete one at the end is dropped.
        // When less has been recorded than asked for, the result is shorter, so callers check its
        // length: 0.5 s must give 24000 samples.
        std::size_t frames = bytes.size() / 4, take = std::min<std::size_t>(frames, std::size_t(seconds * 48000));
        std::vector<std::vector<double>> channels(2);
        for (std::size_t f = frames - take; f < frames; ++f)
            for (int c = 0; c < 2; ++c) {
                std::int16_t v;
                // Copying avoids reading a 16-bit value through a char pointer. Left starts at f *
                // 4, right two bytes later.
                std::memcpy(&v, bytes.data() + f * 4 + static_cast<std::size_t>(c) * 2, 2);
                channels[static_cast<std::size_t>(c)].push_back(v / 32768.0);
            }
        return channels;
    }
};

double rms(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    // No samples count as 0, just like silence, which is why the silence check also demands a full
    // length.
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Frequency from the rising zero crossings.
double frequency(const std::vector<double>& x)
{
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            ++crossings;
    // Over 24000 samples a 440 Hz tone rises through zero about 220 times, and 220 * 48000 / 24000
    // = 440. One crossing more or less shifts the result by 2 Hz, well within the 10 Hz allowed.
    return crossings * 48000.0 / static_cast<double>(x.size());
}

// The tone of the clip (440 Hz at an eighth of full scale, RMS 0.088) plays
// in both channels, and stops while the unit is paused.
void expect_tone_then_silence(const capture& sound, const std::function<void()>& pause)
{
    std::string heard;
    bool tone = testsupport::eventually(
        [&] {
            auto channels = sound.tail(0.5);
            std::ostringstream s;
            // Until half a second has been recorded the attempt fails, however good the samples
            // are.
            bool ok = channels[0].size() == 24000;
            for (const auto& ch : channels) {
                s << "rms " << rms(ch) << " frequency " << frequency(ch) << "; ";
                ok = ok && std::abs(rms(ch) - 0.088) < 0.03 && std::abs(frequency(ch) - 440) < 10;
            }
            heard = s.str();
            return ok;
        },
        30s);
    EXPECT_TRUE(tone) << heard;
    pause();
    // Sound from before the pause must first move out of the last 0.2 s, 9600 samples per channel,
    // so this is polled too.
    auto silent_tail = [&] {
        auto channels = sound.tail(0.2);
        return channels[0].size() == 9600 && rms(channels[0]) < 0.001 && rms(channels[1]) < 0.001;
    };
    ASSERT_TRUE(testsupport::eventually(silent_tail, 10s)) << "rms " << rms(sound.tail(0.2)[0]);
    // Whatever is written from now on stays silent.
    const std::size_t from = sound.size();
    // 48000 * 4 bytes are one second of stereo. The wait also shows that output goes on during the
    // pause, so the silence is really written and not just a file that stopped growing.
    ASSERT_TRUE(testsupport::eventually([&] { return sound.size() >= from + 48000 * 4; }, 20s));
    std::string after = testsupport::read_file(sound.path).substr(from);
    std::size_t loud = 0;
    for (std::size_t i = 0; i + 1 < after.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, after.data() + i, 2);
        // Both channels are scanned as one row of samples. 32 of 32768 is about 0.001, the same
        // limit as for the RMS above, but here each single sample must keep to it.
        loud += std::abs(v) > 32;
    }
    EXPECT_EQ(loud, 0u);
}

std::map<std::string, std::string> disk_audio(const std::string& file)
{
    // The dummy video driver and software rendering let the sound tests run without an X server.
    return {{"SDL_VIDEODRIVER", "dummy"},
            {"SDL_RENDER_DRIVER", "software"},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", file}};
}

// With -profile auto a portrait clip given first asks for a 720x1280
// window; on an 800x600 screen it opened 680 lines taller than the screen.
// It is scaled down to fit, its shape kept, and the clip fills it.
TEST_F(Playback, AWindowLargerThanTheScreenIsScaledDownToFit)
{
    x_server x("800x600");
    player_session s;
    s.start({"-profile", "auto", "-e", "play u0"}, {{"DISPLAY", x.display}, {"SDL_VIDEODRIVER", "x11"}});
    ASSERT_TRUE(s.wait_handshakes(1, 120s)) << s.player().error_output();
    player_session::packet done;
    ASSERT_TRUE(s.answer(s.exec("load u0 " + portrait), done, 20s));
    ASSERT_TRUE(s.answer(s.exec("play u0"), done, 20s));
    picture p;
    // Waiting for 600 lines matters because the clip would look right in a window of any height.
    EXPECT_EQ(wait_for_picture(x.display, 9 / 16., p, 600), "") << s.player().error_output();
    EXPECT_EQ(p.height, 600);
    // The integer division gives 337 for an exact 337.5, so widths from 336 to 338 pass.
    EXPECT_NEAR(p.width, 600 * 720 / 1280, 1);
    player_session::packet stopped;
    ASSERT_TRUE(s.answer(s.request(R"({"m":4,"a":{}})"), stopped));
    EXPECT_EQ(s.player().wait(20s), 0);
}

TEST_F(Playback, PushedClipIsHeardInBothChannelsUntilPaused)
{
    capture sound{dir->file("brindel-sound.raw")};
    player_session s;
    s.start({"-e", "play u0"}, disk_audio(sound.path));
    ASSERT_TRUE(s.wait_handshakes(1, 120s)) << s.player().error_output();
    player_session::packet done;
    ASSERT_TRUE(s.answer(s.exec("push u0\n" + document(standard, false)), done, 20s));
    // A failed ASSERT in here leaves only the lambda; the check for silence still runs after it.
    expect_tone_then_silence(sound, [&] { ASSERT_TRUE(s.answer(s.exec("pause u0"), done, 20s)); });
    ASSERT_TRUE(s.answer(s.request(R"({"m":4,"a":{}})"), done));
    EXPECT_EQ(s.player().wait(20s), 0);
}

// One MVCP command line over TCP; the response's first line.
std::string mvcp_command(int port, const std::string& line)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    // Each command gets its own connection. If connecting fails the result is empty, which the
    // callers' comparisons report.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string command = line + "\r\n";
        ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
        char buffer[512];
        // The greeting line, then the response's first line.
        while (std::count(received.begin(), received.end(), '\n') < 2) {
            // Zero means the peer closed the connection and a negative value an error; either ends
            // the reading with what has arrived.
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // The first newline ends the greeting, so "greeting\r\n201 OK\r\n" gives "201 OK". With no
    // complete second line, everything received is returned, to show up in the failure message.
    auto first = received.find('\n');
    auto second = first == std::string::npos ? std::string::npos : received.find("\r\n", first + 1);
    return second == std::string::npos ? received : received.substr(first + 1, second - first - 1);
}

TEST_F(Playback, ServerUnitIsHeardUntilPaused)
{
    capture sound{dir->file("server-sound.raw")};
    testsupport::child_process server({MVCP_SERVER_BINARY, "-port", "0"}, disk_audio(sound.path));
    std::string line;
    ASSERT_TRUE(server.read_line(line, 20s)) << server.error_output();
    // The port was given as 0, so the number in use is taken from behind the last colon of the
    // server's first line.
    const int port = std::atoi(line.substr(line.rfind(':') + 1).c_str());
    // The unit has to be added before the next commands can address it as u0.
    EXPECT_EQ(mvcp_command(port, "uadd sdl2"), "201 OK");
    EXPECT_EQ(mvcp_command(port, "load u0 " + standard), "200 OK");
    EXPECT_EQ(mvcp_command(port, "play u0"), "200 OK");
    expect_tone_then_silence(sound, [&] { EXPECT_EQ(mvcp_command(port, "pause u0"), "200 OK"); });
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(20s), 0);
}

} // namespace
