// vell-sync's arguments, read in-process: what each asks for, and every
// refusal with its reason followed by the usage text.
#include "sync_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Runs the option parser directly, with no process started, and checks the parsed options, the
// exit status and the text meant for the two output streams. Each test hands an argument list to
// one helper, which gathers everything the parser hands back into a single value for the checks to
// read. The cases cover a full command line and its defaults, requests answered at once, and a
// table of refusals. The status starts at -1, so a check for 0 or 1 fails if the parser never sets
// it.
struct Parsed {
    vellsync::SyncStart start;
    int status = -1;
    std::string out, err;
    vellsync::SyncOptions options;
};

// The 6 is the thread count that applies when -T is absent, as the defaults check further down
// shows. String streams stand in for the terminal, so the tests can compare the text.
Parsed parse(const std::vector<std::string>& args) {
    Parsed p;
    std::ostringstream out, err;
    p.start = vellsync::parse_sync_options(args, 6, p.options, out, err, p.status);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(SyncOptions, EveryOptionIsTaken) {
    // Names are mixed in between options to show that order does not matter. A "-" right after
    // --edl is that option's value, while the later one on its own is taken as a name.
    const Parsed p =
        parse({"rec", "--report", "r.json",    "--timeline", "t.mlt",   "--kdenlive", "k.kdenlive", "--edl",
               "-",   "--device", "cam=*.MP4", "--fps",      "29.97DF", "--out",      "sounds",     "--correct-drift",
               "-s",  "2000",     "-T",        "3",          "cam-a",   "-",          "--xmeml",    "x.xml",
               "--fcpxml", "f.fcpxml", "--otio", "o.otio"});
    ASSERT_EQ(p.start, vellsync::SyncStart::run) << p.err;
    EXPECT_EQ(p.err, "");
    const vellsync::SyncOptions& o = p.options;
    EXPECT_EQ(o.names, (std::vector<std::string>{"rec", "cam-a", "-"}));
    EXPECT_EQ(o.report_path, "r.json");
    EXPECT_EQ(o.editors_files.timeline, "t.mlt");
    EXPECT_EQ(o.editors_files.kdenlive, "k.kdenlive");
    EXPECT_EQ(o.editors_files.edl, "-");
    EXPECT_EQ(o.editors_files.xmeml, "x.xml");
    EXPECT_EQ(o.editors_files.fcpxml, "f.fcpxml");
    EXPECT_EQ(o.editors_files.otio, "o.otio");
    // This has to stop the test on failure, because indexing an empty rules vector below would be
    // undefined.
    ASSERT_EQ(o.rules.size(), 1u);
    EXPECT_EQ(o.rules[0].name, "cam");
    EXPECT_EQ(o.rules[0].pattern, "*.MP4");
    EXPECT_TRUE(o.fps_given);
    // 29.97 stands for the fraction 30000/1001, so the numerator is 30000; the DF suffix only sets
    // the drop-frame flag.
    EXPECT_EQ(o.fps.num, 30000);
    EXPECT_TRUE(o.fps.drop_frame);
    EXPECT_EQ(o.out_folder, "sounds");
    EXPECT_TRUE(o.correct_drift);
    EXPECT_EQ(o.working_rate, 2000);
    EXPECT_EQ(o.threads, 3);

    const Parsed plain = parse({"rec"});
    EXPECT_EQ(plain.options.report_path, "-");
    EXPECT_EQ(plain.options.working_rate, 1000);
    EXPECT_EQ(plain.options.threads, 6);
    EXPECT_FALSE(plain.options.editors_files.any());
}

TEST(SyncOptions, HelpAndVersionAreAnsweredOnStandardOutput) {
    for (const char* ask : {"--help", "-h"}) {
        // The unknown option after the request must not turn the answer into a refusal.
        const Parsed p = parse({"rec", ask, "--bogus"});
        EXPECT_EQ(p.start, vellsync::SyncStart::answered);
        EXPECT_EQ(p.status, 0);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(p.out.rfind("Usage: vell-sync FILE_OR_FOLDER...", 0), 0u) << p.out;
        EXPECT_EQ(p.err, "");
    }
    const Parsed v = parse({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("vell-sync ") + VELL_VERSION + "\n");
}

TEST(SyncOptions, RefusalsSayWhyThenTheUsage) {
    // The working rates 999 and 8001 lie just outside the accepted 1000 to 8000, and "2k" and
    // "4.5" begin with digits but are not whole numbers.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{}, "no files or folders given"},
        {{"--out", "o"}, "no files or folders given"},
        {{"rec", "--report"}, "--report needs a file name (or -)"},
        {{"rec", "--timeline", "-"}, "--timeline needs a file name"},
        {{"rec", "--kdenlive"}, "--kdenlive needs a file name"},
        {{"rec", "--edl"}, "--edl needs a file name (or -)"},
        {{"rec", "--xmeml"}, "--xmeml needs a file name"},
        {{"rec", "--fcpxml", "-"}, "--fcpxml needs a file name"},
        {{"rec", "--otio"}, "--otio needs a file name"},
        {{"rec", "--out", ""}, "--out needs a folder"},
        {{"rec", "--correct-drift"}, "--correct-drift needs --out DIR"},
        {{"rec", "--device", "cam"}, "--device needs NAME=PATTERN, \"cam\" given"},
        {{"rec", "--fps", "24.5"},
         "--fps needs a frame rate (1 to 1000, 23.976, 29.97, 29.97DF, 59.94 or 59.94DF), \"24.5\" given"},
        {{"rec", "-s"}, "-s needs a working rate"},
        {{"rec", "-s", "999"}, "-s needs a working rate from 1000 to 8000, \"999\" given"},
        {{"rec", "-s", "8001"}, "-s needs a working rate from 1000 to 8000, \"8001\" given"},
        {{"rec", "-s", "2k"}, "-s needs a working rate from 1000 to 8000, \"2k\" given"},
        {{"rec", "-T"}, "-T needs a number of threads"},
        {{"rec", "-T", "0"}, "-T needs a number of threads from 1 to 1024, \"0\" given"},
        {{"rec", "-T", "4.5"}, "-T needs a number of threads from 1 to 1024, \"4.5\" given"},
        {{"rec", "--sync"}, "unknown option --sync"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.start, vellsync::SyncStart::answered) << c.why;
        EXPECT_EQ(p.status, 1) << c.why;
        EXPECT_EQ(p.out, "");
        const std::string first = std::string("vell-sync: ") + c.why + "\n";
        // If the error text is shorter than expected, substr returns what there is, so the check
        // fails with a readable difference and does not throw.
        EXPECT_EQ(p.err.substr(0, first.size()), first);
        // The search starts past the reason, so usage text printed before it would not count.
        EXPECT_NE(p.err.find("Usage: vell-sync FILE_OR_FOLDER...", first.size()), std::string::npos) << p.err;
    }
}

}  // namespace
