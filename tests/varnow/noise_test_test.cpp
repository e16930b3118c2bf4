/*
 * Tests the noise search first in process and then as a program. The in-process tests give test_n
 * scripted trials and check its verdict, the number of trials it uses and its printed lines, and
 * they check the final decibel line. The program tests run the binary on one base file that the
 * fixture writes once for the suite, with a seed passed through the environment so that the random
 * trials can be repeated.
 */
#include "noise_test.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

// Drives test_n with scripted trial results: 'S' matched, 'F' failed.
struct LevelCase {
    int32_t tries;
    std::string results;
    bool passes;
    std::size_t trials_run;
};

TEST(NoiseTest, LevelStopsAsSoonAsAMajorityIsReached) {
    // A level ends once one side holds more than half of the tries: with 5 tries, SSS passes after
    // 3 trials. With an even count a tie is possible and counts as a pass: SFSF has two matches
    // after three trials, which is not yet more than half of 4, so the fourth runs and the 2 to 2
    // result passes.
    const LevelCase cases[] = {
        {5, "SSSFF", true, 3},  {5, "FFFSS", false, 3}, {5, "SFSFS", true, 5}, {5, "FSFSF", false, 5},
        {5, "SFFSF", false, 5}, {4, "SFSF", true, 4},   {4, "FFSS", true, 4},  {4, "FSFF", false, 4},
        {4, "SSSF", true, 3},   {1, "S", true, 1},      {1, "F", false, 1},    {2, "FS", true, 2},
        {2, "SF", true, 2},     {3, "SFF", false, 3},
    };
    for (const LevelCase& c : cases) {
        std::size_t next = 0;
        // The counter records how many trials were drawn, and at() throws if test_n asks for more
        // than the script holds.
        auto trial = [&] { return c.results.at(next++) == 'S'; };
        varnow::Options options;
        std::ostringstream out;
        EXPECT_EQ(varnow::test_n(12.5, c.tries, trial, options, out), c.passes) << c.tries << " " << c.results;
        EXPECT_EQ(next, c.trials_run) << c.tries << " " << c.results;
        EXPECT_EQ(out.str(), "Testing with Sigma = 12.5\n");
    }
}

TEST(NoiseTest, QuietAndVerboseLines) {
    struct Case {
        bool quiet, verbose;
        std::string out;
    };
    // Quiet removes the heading but leaves the match lines, which depend on verbose alone. The
    // last case sets both flags directly; on a command line, -q together with -v leaves verbose
    // off.
    const Case cases[] = {
        {false, false, "Testing with Sigma = 0.1\n"},
        {false, true, "Testing with Sigma = 0.1\nMatch Succeeded!\nMatch Failed!\nMatch Succeeded!\n"},
        {true, false, ""},
        {true, true, "Match Succeeded!\nMatch Failed!\nMatch Succeeded!\n"},
    };
    for (const Case& c : cases) {
        int k = 0;
        // Trials 0 and 2 match and trial 1 fails, so the majority of 3 is not settled until the
        // third trial and all three lines appear.
        auto trial = [&] { return k++ != 1; };
        varnow::Options options;
        options.quiet = c.quiet;
        options.verbose = c.verbose;
        std::ostringstream out;
        EXPECT_TRUE(varnow::test_n(0.1, 3, trial, options, out));
        EXPECT_EQ(out.str(), c.out);
    }
}

TEST(NoiseTest, CriticalNoiseLineInDecibels) {
    // The level is -20 times log10 of sigma, so noise weaker than 1 gives positive decibels: 0.1
    // gives 20 and 2 gives -6.0206. A sigma of 1 must print as 0, without a minus sign.
    EXPECT_EQ(varnow::critical_noise_line(1.0), "Critical noise 1 (0 db)\n");
    EXPECT_EQ(varnow::critical_noise_line(0.1), "Critical noise 0.1 (20 db)\n");
    EXPECT_EQ(varnow::critical_noise_line(2.0), "Critical noise 2 (-6.0206 db)\n");
    EXPECT_EQ(varnow::critical_noise_line(150.00305), "Critical noise 150.003 (-43.522 db)\n");
}

testsupport::ProcessResult varnow_run(std::vector<std::string> args, const std::string& seed) {
    args.insert(args.begin(), VARNOW_BINARY);
    return testsupport::run_process(args, {{"VARNOW_TEST_SEED", seed}});
}

class NoiseTestProgram : public ::testing::Test {
protected:
    // The directory and the two-minute base at 8000 Hz are static because both program tests read
    // them and neither changes them.
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        testsupport::write_wav16(dir->file("base.wav"), 1, 8000, testsupport::programme_signal(8000 * 120, 5));
    }
    static void TearDownTestSuite() { delete dir; }
    static std::string base() { return dir->file("base.wav"); }
    static testsupport::TempDir* dir;
};
testsupport::TempDir* NoiseTestProgram::dir = nullptr;

TEST_F(NoiseTestProgram, SearchStartsAt100AndRepeatsWithTheSameSeed) {
    // The -i and -o options have no effect on a noise test: the second run below leaves them out
    // and must print the same text.
    auto first = varnow_run({"-b", base(), "-t", "-ts", "4", "-nt", "1", "-i", "ignored.wav", "-o", "x.wav"}, "7");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("Testing with Sigma = 100\n", 0), 0u) << first.out;
    EXPECT_EQ(first.out.find("MESSAGE:"), std::string::npos);
    // The bracket hands the bisection a width of 100: 14 further levels.
    std::size_t levels = 0;
    for (std::size_t at = 0; (at = first.out.find("Testing with", at)) != std::string::npos; ++at) ++levels;
    // The level at 100 is counted from the start, and each following multiple of 100 found in
    // sequence adds one. If headings for 200 and 300 appear, this reaches 3 and the expected total
    // is 17. The newline in the search text stops 200 from matching a longer number such as 200.5.
    std::size_t bracket_levels = 1;
    for (int sigma = 200; first.out.find("Sigma = " + std::to_string(sigma) + "\n") != std::string::npos; sigma += 100)
        ++bracket_levels;
    EXPECT_EQ(levels, bracket_levels + 14) << first.out;
    EXPECT_NE(first.out.find("\nCritical noise "), std::string::npos);

    auto again = varnow_run({"-b", base(), "-t", "-ts", "4", "-nt", "1"}, "7");
    EXPECT_EQ(again.out, first.out);
}

TEST_F(NoiseTestProgram, QuietVerboseAndSizeError) {
    auto quiet = varnow_run({"-b", base(), "-t", "-ts", "4", "-nt", "1", "-q", "-v"}, "3");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.rfind("Critical noise ", 0), 0u) << quiet.out;
    // The first newline is also the last character, so the critical noise line is the whole output
    // even though -v was given.
    EXPECT_EQ(quiet.out.find('\n'), quiet.out.size() - 1);

    auto verbose = varnow_run({"-b", base(), "-t", "-ts", "4", "-nt", "1", "-v"}, "3");
    EXPECT_NE(verbose.out.find("Testing with Sigma = 100\nMatch "), std::string::npos) << verbose.out;

    // 120 seconds is the exact length of the base, so a test track as long as the base is already
    // refused.
    auto too_long = varnow_run({"-b", base(), "-t", "-ts", "120"}, "3");
    EXPECT_EQ(too_long.status, 1);
    EXPECT_EQ(too_long.out, "");
    EXPECT_EQ(too_long.err, "ERROR: Track size larger than base size. Choose smaller track size or longer base.\n");

    auto missing = varnow_run({"-b", dir->file("none.wav"), "-t"}, "3");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "varnow: cannot open the base file " + dir->file("none.wav") +
                               ": System error : No such file or directory.\n");
}

}  // namespace
