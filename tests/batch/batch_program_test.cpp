// vell-batch run here as a user runs it: manifests it refuses, items that
// fail, and a killed run resumed.
#include "child_process.h"
#include "eventually.h"
#include "music_signal.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"
#include "wav_bytes.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::run_process;

// Binary mode keeps CRLF and bytes such as 0xFF as given. The temporary stream closes at the end
// of the statement, so the text is in the file before a program is started on it.
void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a search in it finds nothing and the
// expectation fails without an exception.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Seconds of a tone at 8 kHz, 16-bit.
std::string tone(int seconds, double hz, double level)
{
    // One channel, so a second is 8000 samples and 3 seconds make 24000.
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds) * 8000);
    // level is a share of full scale: 0.5 peaks near 16383 of 32767.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(level * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 8000));
    return testsupport::pcm_wav(1, 8000, samples);
}

TEST(BatchManifest, RefusedWithEveryProblemNamedAndNothingRun)
{
    testsupport::TempDir dir;
    for (const char* name : {"base.wav", "take.wav", "other.wav"})
        write(dir.file(name), "x");
    fs::create_directory(dir.path() / "folder");
    const std::string m = dir.file("m.csv");
    struct Case {
        const char* mode;
        std::string manifest;
        std::vector<std::string> errors; // after "vell-batch: M"
    };
    const Case cases[] = {
        {"align", "base,output\nbase.wav,o.wav\n", {":1: no column \"track\""}},
        {"align",
         "base,track,notes\nbase.wav,take.wav,x\n",
         {":1: unknown column \"notes\" (the columns are base, track and output)"}},
        {"align", "base,track,track\nbase.wav,take.wav,take.wav\n", {":1: column \"track\" given twice"}},
        {"align",
         "base,track\nbase.wav,missing.wav\nbase.wav,folder\n",
         {":2: cannot read the track missing.wav: No such file or directory",
          ":3: cannot read the track folder: it is a folder"}},
        {"align",
         "base,track,output\nbase.wav,take.wav,o.wav\nbase.wav,other.wav,o.wav\n",
         {":3: the output o.wav is also line 2's output"}},
        {"align",
         "base,track,output\nbase.wav,take.wav,other.wav\nother.wav,take.wav,x.wav\n",
         {":2: the output " + dir.file("other.wav") + " is an input of line 3"}},
        {"align",
         "base,track,output\nbase.wav,take.wav,o.wav\nbase.wav,other.wav,\n",
         {":3: no output, but line 2 with the same base has one: give every track of a base an output, or none"}},
        // An output inside the batch's own folder would overwrite its reports.
        {"align",
         "base,track,output\nbase.wav,take.wav,out/items/1/report.json\nbase.wav,other.wav,./out/../out\n",
         {":2: the output " + dir.file("out/items/1/report.json") + " lies inside the batch folder " + dir.file("out") +
              ": give it another name, or another --out",
          ":3: the output " + dir.file("out") + " lies inside the batch folder " + dir.file("out") +
              ": give it another name, or another --out"}},
        {"align",
         "base,track\nbase.wav\nbase.wav,take.wav,x\n",
         {":2: 1 field, 2 expected", ":3: 3 fields, 2 expected"}},
        {"align", "base,track\n\"base.wav,take.wav\n", {":2: a quoted field is never closed"}},
        {"align", "base,track\n", {": no rows after the header"}},
        {"align", "", {": empty: a header line and one row per track are needed"}},
        {"levels",
         "file\n\nmissing.wav\n,\n",
         {":3: cannot read the file missing.wav: No such file or directory", ":4: 2 fields, 1 expected"}},
        {"sync",
         "shoot,track\nday,take.wav\n",
         {":1: unknown column \"track\" (the columns are shoot, file and device)", ":1: no column \"file\""}},
        // A shoot is a name, not a file; a device name ends at vell-sync's "=".
        {"sync",
         "shoot,file,device\nday,missing.wav,\nday,take.wav,cam=a\nday,take.wav,\nday,take.wav,rec\n",
         {":2: cannot read the file missing.wav: No such file or directory",
          ":3: the device name \"cam=a\" holds a \"=\"", ":5: the file take.wav is also line 4's, in the same shoot"}},
    };
    for (const Case& c : cases) {
        write(m, c.manifest);
        std::vector<std::string> argv{VELL_BATCH_BINARY, c.mode, m, "--out", dir.file("out")};
        if (std::string(c.mode) == "levels")
            argv.insert(argv.end(), {"--seconds", "2", "--percent", "30"});
        auto r = run_process(argv);
        std::string expected;
        for (const std::string& e : c.errors)
            expected += "vell-batch: " + m + e + "\n";
        EXPECT_EQ(r.status, 1) << c.manifest;
        EXPECT_EQ(r.err, expected) << c.manifest;
        EXPECT_FALSE(fs::exists(dir.file("out/job.json"))) << c.manifest;
    }
    // Quoted fields hold commas and quotes; a byte order mark and CRLF are read.
    write(dir.file("a, \"b\".wav"), tone(3, 440, 0.3));
    write(m, "\xEF\xBB\xBF"
             "file\r\n\"a, \"\"b\"\".wav\"\r\n");
    auto r =
        run_process({VELL_BATCH_BINARY, "levels", m, "--seconds", "1", "--percent", "50", "--out", dir.file("ok")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read(dir.file("ok/report.json"))
                  .find("\"file\":\"" + dir.file("a, \\\"b\\\".wav") + "\",\"line\":2,\"status\":\"done\""),
              std::string::npos)
        << read(dir.file("ok/report.json"));
    // A name that is not UTF-8 (which tamsic refuses; its 4th argument, after
    // --any-depth and the two numbers) still gives a valid document.
    write(dir.file("b\xff"
                   "d.wav"),
          tone(3, 440, 0.3));
    write(m, "file\nb\xff"
             "d.wav\n");
    r = run_process({VELL_BATCH_BINARY, "levels", m, "--seconds", "1", "--percent", "50", "--out", dir.file("bytes")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(read(dir.file("bytes/report.json"))
                  .find("b\\ufffdd.wav\",\"line\":2,\"status\":\"failed\",\"exit_status\":101,\"reason\":\"tamsic: "
                        "argument 4 is not valid UTF-8\"}]}\n"),
              std::string::npos)
        << read(dir.file("bytes/report.json"));
}

// Each shoot of a manifest is one vell-sync run: its devices by folder, or
// as the manifest names them; the shoots' reports are gathered into the
// batch's with their timelines.
TEST(BatchSync, EachShootIsSyncedInItsOwnRun)
{
    testsupport::TempDir dir;
    constexpr int rate = 8000;
    for (const char* folder : {"one/rec", "one/cam", "two"})
        fs::create_directories(dir.path() / folder);
    const std::vector<float> first = testsupport::music_signal(60 * rate, rate, 3),
                             second = testsupport::music_signal(60 * rate, rate, 4);
    testsupport::write_wav16(dir.file("one/rec/take.wav"), 1, rate, first);
    testsupport::write_wav16(dir.file("one/cam/c1.wav"), 1, rate,
                             std::vector<float>(first.begin() + 15 * rate, first.begin() + 35 * rate));
    testsupport::write_wav16(dir.file("two/take.wav"), 1, rate, second);
    testsupport::write_wav16(dir.file("two/c1.wav"), 1, rate,
                             std::vector<float>(second.begin() + 30 * rate, second.begin() + 50 * rate));
    write(dir.file("m.csv"), "shoot,file,device\nfirst,one/rec/take.wav,\nfirst,one/cam/c1.wav,\n"
                             "second,two/take.wav,recorder\nsecond,two/c1.wav,camera\n");
    auto r = run_process({VELL_BATCH_BINARY, "sync", dir.file("m.csv"), "--out", dir.file("out"), "--", "-T", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vell-batch: 2 of 2 items done; 4 clips: 4 placed, 0 not placed; report: "), std::string::npos)
        << r.err;
    const boost::json::value report = boost::json::parse(read(dir.file("out/report.json")));
    const boost::json::array& items = report.at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    const struct {
        const char* shoot;
        const char* camera;
        const char* device;
        double start;
    } expected[] = {{"first", "one/cam/c1.wav", "cam", 15}, {"second", "two/c1.wav", "camera", 30}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].shoot);
        const boost::json::object& item = items[i].as_object();
        EXPECT_EQ(item.at("shoot").as_string(), expected[i].shoot);
        EXPECT_EQ(item.at("status").as_string(), "done");
        EXPECT_TRUE(fs::exists(dir.file("out/" + std::string(item.at("timeline").as_string().c_str()))));
        bool seen = false;
        for (const boost::json::value& clip : item.at("report").at("clips").as_array()) {
            if (clip.at("file").as_string() != dir.file(expected[i].camera))
                continue;
            seen = true;
            EXPECT_EQ(clip.at("device").as_string(), expected[i].device);
            ASSERT_TRUE(clip.at("placed").as_bool());
            EXPECT_NEAR(clip.at("start_seconds").to_number<double>(), expected[i].start, 0.001);
        }
        EXPECT_TRUE(seen);
    }
}

// vell-sync's outputs, asked for without a value, are each shoot's in the
// batch folder: the Kdenlive, Final Cut Pro 7 XML, FCPXML and
// OpenTimelineIO projects and the EDL beside its timeline, the
// recorder's sound under each camera clip in the item's folder; the clip
// that nothing placed is named on standard error with its reason.
TEST(BatchSync, EachShootsProjectsAndSoundsGoIntoTheBatchFolder)
{
    testsupport::TempDir dir;
    constexpr int rate = 8000;
    for (const char* folder : {"rec", "cam"})
        fs::create_directories(dir.path() / folder);
    const std::vector<float> take = testsupport::music_signal(60 * rate, rate, 3);
    testsupport::write_wav16(dir.file("rec/take.wav"), 1, rate, take);
    testsupport::write_wav16(dir.file("cam/c1.wav"), 1, rate,
                             std::vector<float>(take.begin() + 15 * rate, take.begin() + 35 * rate));
    testsupport::write_wav16(dir.file("cam/other.wav"), 1, rate, testsupport::music_signal(10 * rate, rate, 9));
    write(dir.file("m.csv"), "shoot,file\nday,rec/take.wav\nday,cam/c1.wav\nday,cam/other.wav\n");
    auto r = run_process({VELL_BATCH_BINARY, "sync", dir.file("m.csv"), "--out", dir.file("out"), "--", "--kdenlive",
                          "--xmeml", "--fcpxml", "--otio", "--edl", "--out", "--correct-drift"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vell-batch: day: " + dir.file("cam/other.wav") +
                         " is left out: no other device heard it, and it has no clock\n"),
              std::string::npos)
        << r.err;
    const boost::json::value report = boost::json::parse(read(dir.file("out/report.json")));
    const boost::json::object& item = report.at("items").as_array().at(0).as_object();
    EXPECT_EQ(item.at("kdenlive").as_string(), "timelines/1-day.kdenlive");
    // The projects for Premiere Pro, Resolve and Final Cut Pro beside it.
    const struct {
        const char* field;
        const char* file;
        const char* holds;
    } projects[] = {{"xmeml", "timelines/1-day.xml", "<xmeml version=\"5\">"},
                    {"fcpxml", "timelines/1-day.fcpxml", "<fcpxml version=\"1.9\">"},
                    {"otio", "timelines/1-day.otio", "\"OTIO_SCHEMA\": \"Timeline.1\""}};
    for (const auto& p : projects) {
        EXPECT_EQ(item.at(p.field).as_string(), p.file);
        EXPECT_NE(read(dir.file(std::string("out/") + p.file)).find(p.holds), std::string::npos) << p.file;
    }
    // One list a track's worth of events: the first is the shoot's name.
    const boost::json::array& lists = item.at("edl").as_array();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists[0].as_string(), "timelines/1-day.edl");
    for (const boost::json::value& list : lists)
        EXPECT_TRUE(fs::exists(dir.file("out/" + std::string(list.as_string())))) << list;
    EXPECT_EQ(item.at("sounds").as_string(), "items/1/sounds");
    EXPECT_NE(read(dir.file("out/timelines/1-day.kdenlive")).find("<mlt"), std::string::npos);
    EXPECT_NE(read(dir.file("out/timelines/1-day.edl")).find("TITLE: shoot"), std::string::npos);
    // The recorder's stretch under the camera clip, as long as the clip.
    const std::vector<float> sound = testsupport::read_sound(dir.file("out/items/1/sounds/cam/c1.wav"));
    EXPECT_EQ(sound.size(), static_cast<std::size_t>(20 * rate));

    r = run_process({VELL_BATCH_BINARY, "sync", dir.file("m.csv"), "--out", dir.file("out2"), "--", "--correct-drift"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vell-sync's --correct-drift goes with --out"), std::string::npos) << r.err;
}

// A finished item whose report was overwritten since is failed by gather,
// and the batch's report stays one JSON document.
TEST(BatchRun, GatherFailsAnItemWhoseReportIsNotJson)
{
    testsupport::TempDir dir;
    std::vector<int16_t> noise(8000 * 8);
    // A fixed starting state gives the same noise on every run, and noise, unlike a steady tone,
    // does not match itself again one period later.
    uint32_t state = 7;
    for (int16_t& v : noise) {
        state = state * 1664525u + 1013904223u;
        // The upper 16 bits are moved to the range -32768 to 32767 and then divided by 4, which
        // leaves about a quarter of full scale.
        v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4;
    }
    write(dir.file("base.wav"), testsupport::pcm_wav(1, 8000, noise));
    // Samples 16000 to 39999: three seconds of sound that start two seconds into the base.
    write(dir.file("take.wav"),
          testsupport::pcm_wav(1, 8000, std::vector<int16_t>(noise.begin() + 16000, noise.begin() + 40000)));
    write(dir.file("m.csv"), "base,track\nbase.wav,take.wav\n");
    auto r = run_process({VELL_BATCH_BINARY, "align", dir.file("m.csv"), "--out", dir.file("out")});
    // The item has to succeed first, or the overwritten report below would say nothing about
    // gather.
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the report changes. The item's own run stays a success, which is why the failure below
    // has exit status 0.
    write(dir.file("out/items/1/report.json"), "RIFF\x01\x02 not a report");
    r = run_process({VELL_BATCH_BINARY, "gather", dir.file("out")});
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string report = read(dir.file("out/report.json"));
    // The match stops at the opening bracket, so the detail that follows it is left free.
    EXPECT_NE(report.find("\"status\":\"failed\",\"exit_status\":0,\"reason\":\"its report " +
                          dir.file("out/items/1/report.json") + " is not JSON ("),
              std::string::npos)
        << report;
    // Pasting the broken report's bytes into the batch's report would spoil that document too.
    EXPECT_EQ(report.find("RIFF"), std::string::npos) << report;
    EXPECT_NE(r.err.find("vell-batch: 0 of 1 items done, 1 failed"), std::string::npos) << r.err;
}

// Noise a quarter of full scale, the same for the same seed.
std::vector<int16_t> noise_of(uint32_t state, std::size_t n)
{
    std::vector<int16_t> v(n);
    for (int16_t& x : v) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<int16_t>((static_cast<int32_t>(state >> 16) - 32768) / 4);
    }
    return v;
}

// An item shared out in parts is joined as one report of one base: a part
// whose report is not JSON, is of another base, or does not hold one track
// per line fails the item with its reason, and a sound one joins again
// byte for byte.
TEST(BatchRun, PartsAreJoinedOnlyWhenTheirReportsAreOneBasesTracks)
{
    testsupport::TempDir dir;
    const std::vector<int16_t> noise = noise_of(11, 8000 * 8);
    write(dir.file("base.wav"), testsupport::pcm_wav(1, 8000, noise));
    write(dir.file("a.wav"),
          testsupport::pcm_wav(1, 8000, std::vector<int16_t>(noise.begin() + 8000, noise.begin() + 24000)));
    write(dir.file("b.wav"),
          testsupport::pcm_wav(1, 8000, std::vector<int16_t>(noise.begin() + 32000, noise.begin() + 48000)));
    write(dir.file("m.csv"), "base,track\nbase.wav,a.wav\nbase.wav,b.wav\n");
    auto r = run_process({VELL_BATCH_BINARY, "align", dir.file("m.csv"), "--out", dir.file("out"), "-j", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("running 2 of 2 parts of 1 item"), std::string::npos) << r.err;
    const std::string joined = read(dir.file("out/items/1/report.json"));
    const boost::json::value value = boost::json::parse(joined);
    ASSERT_EQ(value.at("tracks").as_array().size(), 2u) << joined;
    const std::string part = dir.file("out/items/1/parts/2/report.json");
    const std::string sound = read(part);
    std::string other_base = sound;
    other_base.replace(other_base.find("base.wav"), 8, "else.wav");
    std::string one_line = sound;
    one_line.replace(one_line.find("[\n{"), 2, "[");
    const struct {
        const char* name;
        std::string report;
        std::string reason;
    } cases[] = {
        {"not JSON", "{\"base\":", "it is not JSON"},
        {"another base", other_base, "of another base than part 1's"},
        {"a track on the head's line", one_line, "it has a track that is not on a line of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(part, c.report);
        fs::remove(dir.file("out/items/1/status"));
        r = run_process({VELL_BATCH_BINARY, "gather", dir.file("out")});
        EXPECT_EQ(r.status, 2) << r.err;
        const std::string status = read(dir.file("out/items/1/status"));
        EXPECT_NE(status.find("its part 2 "), std::string::npos) << status;
        EXPECT_NE(status.find(c.reason), std::string::npos) << status;
    }
    write(part, sound);
    fs::remove(dir.file("out/items/1/status"));
    r = run_process({VELL_BATCH_BINARY, "gather", dir.file("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(dir.file("out/items/1/report.json")), joined);
}

// One recorder's item done is not all its tracks found: the closing line
// and the report count the tracks by verdict, and those not placed (it said
// "1 of 1 items done" alone).
TEST(BatchRun, TheTracksOfTheItemsDoneAreCountedByVerdict)
{
    testsupport::TempDir dir;
    auto noise = [](uint32_t state, std::size_t n) {
        std::vector<int16_t> v(n);
        for (int16_t& x : v) {
            state = state * 1664525u + 1013904223u;
            x = static_cast<int16_t>((static_cast<int32_t>(state >> 16) - 32768) / 4);
        }
        return v;
    };
    const std::vector<int16_t> base = noise(7, 8000 * 8);
    write(dir.file("base.wav"), testsupport::pcm_wav(1, 8000, base));
    write(dir.file("take.wav"),
          testsupport::pcm_wav(1, 8000, std::vector<int16_t>(base.begin() + 16000, base.begin() + 40000)));
    write(dir.file("elsewhere.wav"), testsupport::pcm_wav(1, 8000, noise(99, 8000 * 3)));
    write(dir.file("notes.wav"), "these are notes, not sound");
    write(dir.file("m.csv"), "base,track\nbase.wav,take.wav\nbase.wav,elsewhere.wav\nbase.wav,notes.wav\n");
    auto r = run_process({VELL_BATCH_BINARY, "align", dir.file("m.csv"), "--out", dir.file("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vell-batch: 1 of 1 items done; 3 tracks: 1 yes, 0 ambiguous, 1 no, 1 not placed; report: "),
              std::string::npos)
        << r.err;
    const std::string report = read(dir.file("out/report.json"));
    const std::string end = "}],\"tracks\":{\"yes\":1,\"ambiguous\":0,\"no\":1,\"not_placed\":1}}\n";
    ASSERT_GE(report.size(), end.size());
    EXPECT_EQ(report.substr(report.size() - end.size()), end) << report;
}

// An item that fails is in the report with its reason (the program's last
// line, here tamsic's message on a cut header) and exit status, is listed on
// standard error, and the others are done. An 8-bit file is read (as a
// 24-bit or float one would be), in the same units.
TEST(BatchRun, AFailedItemIsReportedAndTheOthersAreDone)
{
    testsupport::TempDir dir;
    write(dir.file("good.wav"), tone(4, 440, 0.5));
    write(dir.file("narrow.wav"), testsupport::pcm_wav(1, 8000, std::vector<int16_t>(16000), 8));
    write(dir.file("cut.wav"), "RIFF");
    write(dir.file("m.csv"), "file\ngood.wav\ncut.wav\nnarrow.wav\n");
    auto r = run_process({VELL_BATCH_BINARY, "levels", dir.file("m.csv"), "--seconds", "1", "--percent", "50", "--out",
                          dir.file("out"), "-j", "2"});
    EXPECT_EQ(r.status, 2);
    const std::string report = read(dir.file("out/report.json"));
    EXPECT_EQ(report.rfind("{\"mode\":\"levels\",\"manifest\":\"" + dir.file("m.csv") +
                               "\",\"seconds\":1,\"percent\":50,\"items\":[\n{\"item\":1,\"file\":\"" +
                               dir.file("good.wav") + "\",\"line\":2,\"status\":\"done\",\"slices\":[[0, 0, ",
                           0),
              0u)
        << report;
    const std::string why = "tamsic: " + dir.file("cut.wav") + ": Cannot read wave file. truncated RIFF header";
    EXPECT_NE(report.find("{\"item\":2,\"file\":\"" + dir.file("cut.wav") +
                          "\",\"line\":3,\"status\":\"failed\",\"exit_status\":101,\"reason\":\"" + why),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("{\"item\":3,\"file\":\"" + dir.file("narrow.wav") +
                          "\",\"line\":4,\"status\":\"done\",\"slices\":[[0, 0, 32768], "),
              std::string::npos)
        << report;
    EXPECT_NE(r.err.find("vell-batch: item 2 (" + dir.file("cut.wav") + ", line 3): exit status 101: " + why),
              std::string::npos)
        << r.err;
    // The folder is not reused by mistake.
    auto again = run_process({VELL_BATCH_BINARY, "levels", dir.file("m.csv"), "--seconds", "1", "--percent", "50",
                              "--out", dir.file("out")});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "vell-batch: " + dir.file("out") + " already holds a batch: resume it (vell-batch resume " +
                             dir.file("out") + ") or give another --out\n");
}

// A run killed while one file is still being read leaves the files done
// as they are and nothing running; `resume` runs only the rest, and the
// report is the one a whole run gives.
TEST(BatchRun, ResumeAfterAKilledRunRunsOnlyWhatWasNotDone)
{
    testsupport::TempDir dir;
    for (int n = 1; n <= 3; ++n)
        write(dir.file("f" + std::to_string(n) + ".wav"), tone(3 + n, 200.0 * n, 0.2 * n));
    write(dir.file("m.csv"), "file\nf1.wav\nf2.wav\nf3.wav\n");
    const std::vector<std::string> levels{"--seconds", "1", "--percent", "40", "-j", "3"};
    auto args = [&](const std::string& out) {
        std::vector<std::string> a{VELL_BATCH_BINARY, "levels", dir.file("m.csv"), "--out", dir.file(out)};
        a.insert(a.end(), levels.begin(), levels.end());
        return a;
    };
    auto whole = run_process(args("whole"));
    ASSERT_EQ(whole.status, 0) << whole.err;

    // f2.wav is a FIFO nobody writes to: its tamsic waits until it is killed.
    fs::rename(dir.file("f2.wav"), dir.file("f2.real"));
    ASSERT_EQ(::mkfifo(dir.file("f2.wav").c_str(), 0644), 0);
    testsupport::child_process run(args("killed"));
    auto status_of = [&](int item) { return dir.file("killed/items/" + std::to_string(item) + "/status"); };
    ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(status_of(1)) && fs::exists(status_of(3)); }, 120s))
        << run.error_output();
    // Its tamsic has the FIFO open once a writer may open it.
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            const int fd = ::open(dir.file("f2.wav").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        },
        120s));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(60s), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(status_of(2)));
    // Nobody reads the FIFO any more: the item's tamsic was ended too.
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            const int fd = ::open(dir.file("f2.wav").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            return fd < 0 && errno == ENXIO;
        },
        60s));
    struct stat before1 {
    }, before3{};
    ASSERT_EQ(::stat(status_of(1).c_str(), &before1), 0);
    ASSERT_EQ(::stat(status_of(3).c_str(), &before3), 0);

    fs::remove(dir.file("f2.wav"));
    fs::rename(dir.file("f2.real"), dir.file("f2.wav"));
    auto resumed = run_process({VELL_BATCH_BINARY, "resume", dir.file("killed")});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.err.substr(0, resumed.err.find('\n')), "vell-batch: running 1 of 3 items, 1 at a time");
    EXPECT_EQ(read(dir.file("killed/report.json")), read(dir.file("whole/report.json")));
    struct stat after1 {
    }, after3{};
    ASSERT_EQ(::stat(status_of(1).c_str(), &after1), 0);
    ASSERT_EQ(::stat(status_of(3).c_str(), &after3), 0);
    EXPECT_EQ(after1.st_ino, before1.st_ino);
    EXPECT_EQ(after3.st_ino, before3.st_ino);

    auto nothing = run_process({VELL_BATCH_BINARY, "resume", dir.file("killed")});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.err.substr(0, nothing.err.find('\n')), "vell-batch: every item is done already");
}

} // namespace
