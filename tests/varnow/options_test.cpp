// What parse_options and validate_options make of a command line, in process.
#include "options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using varnow::Options;

// Keeps the two stages apart, so a test can tell a command line that did not parse from one that
// parsed but failed the checks across options. Both stages write to the same err text.
struct Parsed {
    bool parsed = false, valid = false;
    Options options;
    std::string err;
};

Parsed parse(const std::vector<std::string>& args) {
    Parsed p;
    std::ostringstream err;
    // The 6 takes the place of the machine's thread count, which makes the default for num_threads
    // the same wherever the test runs.
    p.parsed = varnow::parse_options(args, 6, p.options, err);
    // Validation is skipped when parsing failed, so valid stays false and err holds just the parse
    // error.
    p.valid = p.parsed && varnow::validate_options(p.options, err);
    p.err = err.str();
    return p;
}

TEST(VarnowOptionValues, ListsNumbersAndSwitches) {
    // With -n 2, both -i and -o take the next two words whatever they look like. The -m and -d
    // here are therefore file names, and the switches they would otherwise set must stay off.
    Parsed p = parse({"-b", "base.wav", "-n",  "2", "-i",  "a.wav", "-m",  "-o", "x.wav", "-d", "-s", "8000.5",
                      "-T", "3",        "-nt", "7", "-tt", "0.5",   "-ts", "12", "-q",    "-v", "-c"});
    ASSERT_TRUE(p.parsed) << p.err;
    EXPECT_TRUE(p.valid) << p.err;
    const Options& o = p.options;
    EXPECT_EQ(o.base_filename, "base.wav");
    EXPECT_EQ(o.num_files, 2);
    EXPECT_EQ(o.in_tracks, (std::vector<std::string>{"a.wav", "-m"}));  // taken verbatim
    EXPECT_EQ(o.out_tracks, (std::vector<std::string>{"x.wav", "-d"}));
    EXPECT_FALSE(o.send_messages);
    EXPECT_FALSE(o.default_output);
    EXPECT_EQ(o.sample_rate, 8000.5);
    EXPECT_EQ(o.num_threads, 3);
    EXPECT_EQ(o.num_tries, 7);
    EXPECT_EQ(o.threshold, 0.5);
    EXPECT_EQ(o.size_test_track, 12.0);
    EXPECT_TRUE(o.can_open_mode);
    EXPECT_TRUE(o.quiet);
    EXPECT_FALSE(o.verbose);  // quiet wins

    Parsed defaults = parse({"-b", "base.wav", "-i", "a.wav", "-m"});
    ASSERT_TRUE(defaults.valid) << defaults.err;
    EXPECT_EQ(defaults.options.num_files, 1);
    EXPECT_EQ(defaults.options.num_threads, 6);  // the hardware's
    EXPECT_EQ(defaults.options.sample_rate, 1000.0);
    // Without -rq the converter is the one that quality 2 selects in the table of the next test.
    EXPECT_EQ(defaults.options.src_converter, 2);
    EXPECT_TRUE(defaults.options.send_messages);
}

TEST(VarnowOptionValues, QualityChoosesTheConverter) {
    // Higher quality, better converter: ZOH, linear, fastest, medium, best sinc.
    const int32_t converters[] = {3, 4, 2, 1, 0};
    for (int quality = 0; quality <= 4; ++quality) {
        // A base and -c are enough to pass validation, so the quality is the one thing that
        // varies.
        Parsed p = parse({"-rq", std::to_string(quality), "-b", "b.wav", "-c"});
        ASSERT_TRUE(p.valid) << quality;
        EXPECT_EQ(p.options.src_converter, converters[quality]) << quality;
    }
}

TEST(VarnowOptionValues, ChecksAcrossOptions) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // Each command line lacks one thing: the base, an output, or an input. All three still parse,
    // so the error text comes from validate_options.
    const Case cases[] = {
        {{"-i", "a.wav", "-m"}, "ERROR: A base file is required.\n"},
        {{"-b", "b.wav", "-i", "a.wav"}, "ERROR: No output. One of [-o, -d, -t, -m, -c] is required.\n"},
        {{"-b", "b.wav", "-d"}, "ERROR: No input. One of [-t, -i, -c] is required.\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_TRUE(p.parsed) << c.err;
        EXPECT_FALSE(p.valid) << c.err;
        EXPECT_EQ(p.err, c.err);
    }
    // Both -t and -c count as input and output at once, so a base is all they need beside them.
    // The files named are not created here: validation looks at the options, not at the disk.
    for (auto args :
         {std::vector<std::string>{"-b", "b.wav", "-t"}, {"-b", "b.wav", "-c"}, {"-b", "b.wav", "-i", "a", "-d"}})
        EXPECT_TRUE(parse(args).valid) << args[2];
}

}  // namespace
