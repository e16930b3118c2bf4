// vell-plot's arguments, read in-process: what each picture asks for, and
// every refusal with its reason followed by the usage text.
#include "plot_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Everything one call of the parser leaves behind, kept together so that a test can check the
// result, the status and both streams.
struct Parsed {
    plot::PlotStart start;
    // No test expects -1, so a status of 0 or 2 shows that the parser set it.
    int status = -1;
    std::string out, err;
    plot::PlotOptions options;
};

// The streams are copied to strings only after the call, when all the output is in them.
Parsed parse(const std::vector<std::string>& args) {
    Parsed p;
    std::ostringstream out, err;
    p.start = plot::parse_plot_options(args, p.options, out, err, p.status);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(PlotOptions, EachPictureTakesItsOptions) {
    // Files and options are mixed on purpose: a/one.wav stands between --db and -p and still
    // counts as a file.
    const Parsed levels = parse({"levels", "-s", "2.5", "--db", "a/one.wav", "-p", "10", "two.wav"});
    ASSERT_EQ(levels.start, plot::PlotStart::run) << levels.err;
    EXPECT_EQ(levels.options.picture, plot::PlotOptions::Picture::levels);
    EXPECT_EQ(levels.options.levels.slice_seconds, 2.5);
    // The length is kept as typed too, beside the number read from it.
    EXPECT_EQ(levels.options.levels.slice_text, "2.5");
    EXPECT_TRUE(levels.options.levels.decibels);
    EXPECT_EQ(levels.options.percent, "10");
    EXPECT_EQ(levels.options.files, (std::vector<std::string>{"a/one.wav", "two.wav"}));
    // Names are the files without their folders, in the same order: a/one.wav becomes one.wav.
    EXPECT_EQ(levels.options.levels.names, (std::vector<std::string>{"one.wav", "two.wav"}));

    // One argument holding two words; the first, "3", becomes the slice length. No file is needed
    // here, while -p without files is refused below.
    const Parsed given = parse({"levels", "--tamsic-args", "3 20"});
    ASSERT_EQ(given.start, plot::PlotStart::run) << given.err;
    EXPECT_EQ(given.options.levels.slice_text, "3");

    // The base's length: the last given counts, a file's read when drawing.
    const Parsed timeline = parse({"timeline", "-l", "60", "-b", "base.wav", "-l", "1e2"});
    ASSERT_EQ(timeline.start, plot::PlotStart::run) << timeline.err;
    // Each -l and -b adds an entry in the order typed, so index 1 is the file and index 2 is 1e2,
    // read as 100 seconds.
    ASSERT_EQ(timeline.options.bases.size(), 3u);
    EXPECT_TRUE(timeline.options.bases[1].from_file);
    EXPECT_EQ(timeline.options.bases[1].file, "base.wav");
    EXPECT_EQ(timeline.options.bases[2].seconds, 100);

    for (const char* ask : {"--help", "-h"}) {
        const Parsed help = parse({ask});
        EXPECT_EQ(help.status, 0);
        // rfind from position 0 can match only at the very start, so the usage text must come
        // first on standard output.
        EXPECT_EQ(help.out.rfind("Usage: vell-plot levels", 0), 0u) << help.out;
    }
    EXPECT_EQ(parse({"--version"}).out, std::string("vell-plot ") + VELL_VERSION + "\n");
}

TEST(PlotOptions, RefusalsSayWhy) {
    // The usage flag is false where an option has a value that is not an acceptable number, and
    // true where the command line itself is wrong. 4e7 seconds is refused because a year has about
    // 31.5 million.
    const struct {
        std::vector<std::string> args;
        const char* why;  // "" for the usage text alone
        bool usage;
    } cases[] = {
        {{}, "", true},
        {{"bars"}, "unknown picture \"bars\"", true},
        {{"levels", "-s"}, "-s needs a value", true},
        {{"levels", "-s", "0"}, "-s needs a number of seconds above 0 and at most a year, \"0\" given", false},
        {{"levels", "-s", " 5"}, "-s needs a number of seconds above 0 and at most a year, \" 5\" given", false},
        {{"levels", "-s", "4e7"}, "-s needs a number of seconds above 0 and at most a year, \"4e7\" given", false},
        {{"levels", "--tamsic-args", "x 5"},
         "--tamsic-args needs a number of seconds above 0 and at most a year, \"x\" given",
         false},
        {{"levels", "--loud"}, "unknown option \"--loud\"", true},
        {{"levels", "-p", "5"}, "-p needs the WAV files to analyse", true},
        {{"timeline", "-b"}, "-b needs a value", true},
        {{"timeline", "-l", "nan"}, "-l needs a number of seconds above 0 and at most a year, \"nan\" given", false},
        {{"timeline", "base.wav"}, "unknown option \"base.wav\"", true},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.start, plot::PlotStart::answered) << c.why;
        EXPECT_EQ(p.status, 2) << c.why;
        EXPECT_EQ(p.out, "");
        // With no reason the prefix is empty, so the usage text must then start at position 0.
        const std::string first = *c.why ? std::string("vell-plot: ") + c.why + "\n" : "";
        EXPECT_EQ(p.err.substr(0, first.size()), first) << p.err;
        // One comparison serves both kinds: without usage text, find gives npos, which differs
        // from the prefix's length, so the result is false as the case expects.
        EXPECT_EQ(p.err.find("Usage: vell-plot levels", first.size()) == first.size(), c.usage) << p.err;
    }
}

}  // namespace
