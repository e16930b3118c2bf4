// vell-plot's pictures as a person sees them: rendered to PNG by a real SVG
// renderer (rsvg-convert), then looked at where the numbers say the loudest
// slices and the placed tracks are.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "charts.h"
#include "music_signal.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using testsupport::run_process;

// The pictures' layout, as a reader measures it on them: 1000 pixels wide,
// the time axis from x = 160 to x = 980, the first panel from y = 40 with
// bars standing on y = 150.
constexpr int picture_width = 1000;
constexpr double axis_left = 160, axis_right = 980;
constexpr double panel_top = 40, bars_bottom = 150;

// The column of time `t` on an axis from `first` to `last` seconds.
double x_of(double t, double first, double last) {
    return axis_left + (t - first) / (last - first) * (axis_right - axis_left);
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    std::string colour_at(double x, double y) const {
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        if (px < 0 || py < 0 || px >= width || py >= height) return "outside";
        const unsigned char* p = &rgba[(static_cast<std::size_t>(py) * width + px) * 4];
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
        return text;
    }
};

Picture read_png(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

Picture rasterise(const std::string& svg, const std::string& png) {
    testsupport::ProcessResult rendered = run_process({"/usr/bin/rsvg-convert", svg, "-o", png});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    return read_png(png);
}

// Runs `command` in a shell, then renders the SVG it wrote.
Picture render(const std::string& command, const std::string& svg, const std::string& png) {
    testsupport::ProcessResult made = run_process({"/bin/sh", "-c", command});
    EXPECT_EQ(made.status, 0) << command << "\n" << made.err;
    return rasterise(svg, png);
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The page as a browser shows it: headless Chromium's screenshot of the SVG.
Picture screenshot(const std::string& svg, const std::string& png, const std::string& profile, int width,
                   int height) {
    testsupport::ProcessResult shot = run_process(
        {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
         "--user-data-dir=" + profile, "--window-size=" + std::to_string(width) + "," + std::to_string(height),
         "--screenshot=" + png, "file://" + svg});
    EXPECT_EQ(shot.status, 0) << shot.err;
    return read_png(png);
}

class PlotPictures : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/rsvg-convert", X_OK) != 0)
            GTEST_SKIP() << "rsvg-convert (Debian's librsvg2-bin) is missing, so no picture can be rendered";
    }
    testsupport::TempDir dir;
};

// Eight one-second slices at 8 kHz; slices 2 and 5 are the loudest two, the
// 25 % tamsic selects. Writes the levels picture of them to `svg`.
void draw_eight_slices(const testsupport::TempDir& dir, const std::string& svg) {
    const double gains[] = {0.1, 0.2, 0.9, 0.15, 0.3, 0.8, 0.05, 0.25};
    std::vector<float> samples;
    for (double g : gains)
        for (int i = 0; i < 8000; ++i) samples.push_back(static_cast<float>(g * std::sin(i * 0.3)));
    const std::string wav = dir.file("steps.wav");
    testsupport::write_wav16(wav, 1, 8000, samples);
    const std::string command = std::string(TAMSIC_BINARY) + " 1 25 " + quoted(wav) + " | " VELL_PLOT_BINARY
                                " levels -s 1 " + quoted(wav) + " > " + quoted(svg);
    testsupport::ProcessResult made = run_process({"/bin/sh", "-c", command});
    EXPECT_EQ(made.status, 0) << command << "\n" << made.err;
}

// The loudest slices red, the others blue, each bar as high as its level.
void expect_eight_slices(const Picture& p) {
    ASSERT_GE(p.width, picture_width);
    const double bottom = bars_bottom - 3;
    for (int slice = 0; slice < 8; ++slice) {
        const double x = x_of(slice + 0.5, 0, 8);
        EXPECT_EQ(p.colour_at(x, bottom), slice == 2 || slice == 5 ? plot::loudest_colour : plot::slice_colour)
            << "slice " << slice;
    }
    // Bars grow with the level: above the quietest slice's bar is white.
    EXPECT_EQ(p.colour_at(x_of(6.5, 0, 8), panel_top + 20), "#ffffff");
    EXPECT_EQ(p.colour_at(x_of(2.5, 0, 8), panel_top + 20), plot::loudest_colour);
}

TEST_F(PlotPictures, LevelsMarkTheLoudestSlices) {
    const std::string svg = dir.file("levels.svg");
    draw_eight_slices(dir, svg);
    const Picture p = rasterise(svg, dir.file("levels.png"));
    ASSERT_EQ(p.width, picture_width);
    expect_eight_slices(p);
}

// The same picture in a browser, where most people will open it.
TEST(PlotInABrowser, LevelsMarkTheLoudestSlices) {
    if (access("/usr/bin/chromium", X_OK) != 0)
        GTEST_SKIP() << "Chromium is not installed (Debian's chromium), so no browser can show the picture";
    testsupport::TempDir dir;
    const std::string svg = dir.file("levels.svg");
    draw_eight_slices(dir, svg);
    const Picture p = screenshot(svg, dir.file("levels.png"), dir.file("chromium-profile"), picture_width, 400);
    ASSERT_EQ(p.width, picture_width);
    expect_eight_slices(p);
}

// The dBFS axis: a tick and its value at -96, -72, -48, -24 and 0, each
// where its level would put a bar's top; the legend's two colours; m:ss
// time labels for a picture under an hour. tamsic is run by vell-plot, and
// the same picture comes from tamsic's output with --tamsic-args.
TEST_F(PlotPictures, LevelsHaveAValueAxisALegendAndOneTimeFormat) {
    const std::string wav = dir.file("steps.wav");
    std::vector<float> samples;
    for (int slice = 0; slice < 10; ++slice)
        for (int i = 0; i < 8000; ++i) samples.push_back(static_cast<float>((0.1 + slice % 7 * 0.1) * std::sin(i * 0.3)));
    testsupport::write_wav16(wav, 1, 8000, samples);  // 10 s
    const std::string svg = dir.file("db.svg");
    const Picture p = render(std::string(VELL_PLOT_BINARY) + " levels --db -s 1 -p 20 " + quoted(wav) + " > " +
                                 quoted(svg),
                             svg, dir.file("db.png"));
    ASSERT_EQ(p.width, picture_width);
    const std::string text = testsupport::read_file(svg);
    for (int value : {-96, -72, -48, -24, 0}) {
        const double y = bars_bottom - (bars_bottom - panel_top) * (value + 96) / 96.0;
        EXPECT_NE(p.colour_at(axis_left - 2, y), "#ffffff") << value;  // the tick (anti-aliased)
        EXPECT_EQ(p.colour_at(axis_left - 2, y + 6), "#ffffff") << value;
        EXPECT_NE(text.find(">" + std::to_string(value) + "</text>"), std::string::npos) << value;
    }
    EXPECT_NE(text.find(">dBFS</text>"), std::string::npos);
    // Time labels: 10 s in 2-second steps, all as m:ss.
    for (const char* label : {">0:00</text>", ">0:04</text>", ">0:10</text>"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    EXPECT_EQ(text.find(" s</text>"), std::string::npos);
    // The legend: a swatch of each colour in the row above the panel.
    for (const char* colour : {plot::slice_colour, plot::loudest_colour}) {
        bool found = false;
        for (int x = picture_width / 2; x < picture_width && !found; ++x) found = p.colour_at(x, 17) == colour;
        EXPECT_TRUE(found) << colour;
    }
    EXPECT_NE(text.find(">loudest slices</text>"), std::string::npos);

    const std::string piped = dir.file("piped.svg");
    testsupport::ProcessResult same = run_process(
        {"/bin/sh", "-c",
         std::string(TAMSIC_BINARY) + " 1 20 " + quoted(wav) + " | " VELL_PLOT_BINARY " levels --db --tamsic-args "
         "'1 20' " + quoted(wav) + " > " + quoted(piped)});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(testsupport::read_file(piped), text);
}

// Over an hour, every time label is h:mm:ss; the verdicts' legend.
TEST(PlotTimes, AnHourOrMoreShowsHours) {
    const testsupport::ProcessResult r = testsupport::run_process(
        {"/bin/sh", "-c",
         "printf 'MESSAGE:track-position-determined;determined_in:0;determined_in_ms:3000000;determined_length:1;"
         "determined_length_ms:600000;file:a.wav;\\n' | " VELL_PLOT_BINARY " timeline -l 4000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every time label (the texts made of digits and colons) is h:mm:ss.
    std::regex label(">([0-9:.]+)</text>");
    int labels = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), label); it != std::sregex_iterator(); ++it, ++labels)
        EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[0-9]+:[0-5][0-9]:[0-5][0-9]"))) << (*it)[1];
    EXPECT_GE(labels, 5);
    EXPECT_NE(r.out.find(">1:06:40</text>"), std::string::npos) << r.out;
    for (const char* entry : {">yes</text>", ">ambiguous</text>", ">no</text>", ">base</text>"})
        EXPECT_NE(r.out.find(entry), std::string::npos) << entry;
}

TEST_F(PlotPictures, TimelinePlacesEachTrackWithItsVerdict) {
    const int rate = 48000;
    const std::vector<float> base = testsupport::music_signal(30 * rate, rate, 1);
    testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
    // A copy from 5 s to 20 s; the last 4 s of the base and 3 s past it; a
    // clip of another song.
    testsupport::write_wav16(dir.file("copy.wav"), 1, rate,
                             std::vector<float>(base.begin() + 5 * rate, base.begin() + 20 * rate));
    std::vector<float> tail(base.end() - 4 * rate, base.end());
    tail.resize(7 * rate, 0.0f);
    testsupport::write_wav16(dir.file("tail.wav"), 1, rate, tail);
    testsupport::MusicShape song;
    song.key_hz = 131;
    song.note_seconds = 0.29;
    testsupport::write_wav16(dir.file("other.wav"), 1, rate, testsupport::music_signal(8 * rate, rate, 5, song));

    const std::string messages = dir.file("messages.txt"), svg = dir.file("timeline.svg");
    const Picture p = render(std::string(VARNOW_BINARY) + " -b " + quoted(dir.file("base.wav")) + " -n 3 -i " +
                                 quoted(dir.file("copy.wav")) + " " + quoted(dir.file("tail.wav")) + " " +
                                 quoted(dir.file("other.wav")) + " -m -M > " + quoted(messages) + " && " +
                                 VELL_PLOT_BINARY " timeline -b " + quoted(dir.file("base.wav")) + " < " +
                                 quoted(messages) + " > " + quoted(svg),
                             svg, dir.file("timeline.png"));
    ASSERT_EQ(p.width, picture_width);

    // Where varnow said each track is, and its verdict.
    std::ifstream in(messages);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::regex placed("determined_in_ms:([-0-9.e]+);determined_length:[0-9]+;determined_length_ms:([0-9.e]+);");
    std::regex verdict(";match:([a-z]+);");
    std::vector<std::pair<double, double>> spans;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), placed); it != std::sregex_iterator(); ++it)
        spans.push_back({std::stod((*it)[1]) / 1000, std::stod((*it)[2]) / 1000});
    std::vector<std::string> verdicts;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), verdict); it != std::sregex_iterator(); ++it)
        verdicts.push_back((*it)[1]);
    ASSERT_EQ(spans.size(), 3u) << all;
    ASSERT_EQ(verdicts.size(), 3u) << all;
    EXPECT_NE(verdicts[0], "no");
    EXPECT_EQ(verdicts[2], "no");

    double first = 0, last = 30;
    for (auto [start, length] : spans) {
        first = std::min(first, start);
        last = std::max(last, start + length);
    }
    EXPECT_GT(last, 32.0);  // the tail runs past the base
    const double row = 26;
    EXPECT_EQ(p.colour_at(x_of(15, first, last), panel_top + 4), plot::base_colour);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const double y = panel_top + (i + 1) * row + 4;
        const double middle = spans[i].first + spans[i].second / 2;
        const char* colour = verdicts[i] == "yes" ? plot::yes_colour
                             : verdicts[i] == "ambiguous" ? plot::ambiguous_colour
                                                          : plot::no_colour;
        EXPECT_EQ(p.colour_at(x_of(middle, first, last), y), colour) << "track " << i;
        // Nothing is drawn in the row before the track starts.
        EXPECT_EQ(p.colour_at(x_of(spans[i].first, first, last) - 5, y), "#ffffff") << "track " << i;
    }
    // The part of the tail past the base is crossed out by a dark line.
    const double past = x_of(31.5, first, last);
    EXPECT_EQ(p.colour_at(past, panel_top + 2 * row + (row - 8) / 2), "#333333");
    EXPECT_NE(p.colour_at(past, panel_top + 2 * row + 2), "#333333");
}

}  // namespace

namespace {

testsupport::ProcessResult plot_of(const std::string& input, const std::string& args) {
    return testsupport::run_process(
        {"/bin/sh", "-c", "printf '%b' \"$1\" | " VELL_PLOT_BINARY " " + args, "sh", input});
}

// Numbers no picture can be drawn from are refused (status 2), and names of
// any bytes still make a picture an SVG reader opens.
TEST(PlotInput, AbsurdNumbersAreRefusedAndNamesAreMadeSafe) {
    struct Case {
        const char* input;
        const char* args;
        const char* error;
    };
    const Case refused[] = {
        {"Slices [[0, 0, 1e999]]\n", "levels", "vell-plot: standard input holds a slice level that is not a finite number\n"},
        {"Slices [[2000000000, 0, 1.5]]\n", "levels", "vell-plot: standard input holds a file index outside 0 to 9999\n"},
        {"Slices [[0, 1e12, 1.5]]\n", "levels",
         "vell-plot: standard input holds a slice index outside 0 to 100000000\n"},
        {"Slices [[-1, 0, 1.5]]\n", "levels", "vell-plot: standard input holds a file index outside 0 to 9999\n"},
        {"MESSAGE:track-position-determined;determined_in:0;determined_in_ms:inf;determined_length:1;"
         "determined_length_ms:1;file:a.wav;\n",
         "timeline", "vell-plot: standard input holds a time that is not a finite number: inf\n"},
        {"", "timeline -l nan", "vell-plot: -l needs a number of seconds above 0 and at most a year, \"nan\" given\n"},
        {"", "levels -s 1e300", "vell-plot: -s needs a number of seconds above 0 and at most a year, \"1e300\" given\n"},
        // Text that is not the program's output names its first bad line.
        {"Slices [[0, 0, 1]]\nhello\n", "levels",
         "vell-plot: standard input holds line 2 (\"hello\"), which is not tamsic's output\n"},
        {"", "levels", "vell-plot: standard input holds no Slices line: it is not tamsic's output\n"},
        {"MESSAGE:base-read;file:b.wav;\nERROR: x\n", "timeline",
         "vell-plot: standard input holds line 2 (\"ERROR: x\"), which is not a message of varnow -m\n"},
        {"\n", "timeline", "vell-plot: standard input holds no message of varnow -m\n"},
    };
    for (const Case& c : refused) {
        const testsupport::ProcessResult r = plot_of(c.input, c.args);
        EXPECT_EQ(r.status, 2) << c.input << c.args;
        EXPECT_EQ(r.err, c.error) << c.input << c.args;
        EXPECT_EQ(r.out, "") << c.input << c.args;
    }

    testsupport::TempDir dir;
    const std::string svg = dir.file("names.svg");
    const testsupport::ProcessResult made = plot_of(
        "MESSAGE:track-position-determined;determined_in:0;determined_in_ms:0;determined_length:1;"
        "determined_length_ms:1000;file:bell\\007 \\377\\300 caf\\303\\251.wav;\n",
        "timeline -l 2 > '" + svg + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    std::ifstream in(svg);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("bell\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd caf\xc3\xa9.wav"), std::string::npos)
        << text.str();
    const testsupport::ProcessResult read =
        testsupport::run_process({"/usr/bin/rsvg-convert", svg, "-o", dir.file("names.png")});
    EXPECT_EQ(read.status, 0) << read.err;
}

}  // namespace

namespace {

// vell-plot runs tamsic with --any-depth: a recorder's 24-bit file is drawn
// (it failed with "tamsic failed (status 255)" alone), and a failure names
// tamsic's own message.
TEST(PlotInput, LevelsOfA24BitFileAndTamsicsOwnReasonForAFailure) {
    testsupport::TempDir dir;
    const std::string deep = dir.file("recorder.wav"), cut = dir.file("cut.wav");
    ASSERT_EQ(run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=440:r=8000:d=3",
                           "-c:a", "pcm_s24le", deep})
                  .status,
              0);
    std::ofstream(cut) << "RIFF";
    const testsupport::ProcessResult drawn =
        run_process({"/bin/sh", "-c", std::string(VELL_PLOT_BINARY) + " levels -s 1 -p 30 '" + deep + "'"});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.out.rfind("<?xml", 0), 0u);
    const testsupport::ProcessResult failed =
        run_process({"/bin/sh", "-c", std::string(VELL_PLOT_BINARY) + " levels -s 1 -p 30 '" + cut + "'"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "vell-plot: tamsic failed (status 101): tamsic: " + cut +
                              ": Cannot read wave file. truncated RIFF header: unexpected end of file\n");
}

}  // namespace
