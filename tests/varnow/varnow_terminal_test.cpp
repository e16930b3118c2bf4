// What a person sees when standard error is a terminal (a pseudo-terminal
// from script(1)): progress on one rewritten line, a summary per track.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "music_signal.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

const int rate = 48000;

// Runs varnow with standard output and error on a terminal; what the
// terminal showed, carriage returns before line ends removed.
std::string on_a_terminal(const std::string& arguments) {
    const std::string command = std::string("'") + VARNOW_BINARY + "' " + arguments;
    testsupport::ProcessResult r = testsupport::run_process({"/usr/bin/script", "-qec", command, "/dev/null"});
    std::string shown;
    for (std::size_t i = 0; i < r.out.size(); ++i)
        if (!(r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n')) shown += r.out[i];
    return shown;
}

TEST(VarnowTerminal, ProgressAndASummaryPerTrack) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is missing, so no terminal can be made";
    testsupport::TempDir dir;
    const std::vector<float> base = testsupport::music_signal(40 * rate, rate, 1);
    testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
    testsupport::write_wav16(dir.file("clip.wav"), 1, rate,
                             std::vector<float>(base.begin() + 72000 + 12345, base.begin() + 72000 + 12345 + 10 * rate));
    const std::string args = "-b '" + dir.file("base.wav") + "' -i '" + dir.file("clip.wav") + "' -d -M";

    const std::string shown = on_a_terminal(args);
    const std::string clip = dir.file("clip.wav");
    for (const std::string& step : {"\rReading the base " + dir.file("base.wav") + " ...\x1b[K",
                                    "\rTrack 1 of 1: reading " + clip + " ...\x1b[K",
                                    "\rTrack 1 of 1: placing " + clip + " ...\x1b[K",
                                    "\rTrack 1 of 1: writing " + clip + ".varnow ...\x1b[K"})
        EXPECT_NE(shown.find(step), std::string::npos) << step << "\nin " << shown;
    EXPECT_NE(shown.find("\r\x1b[K" + clip + ": starts at 00:00:01.757 (frame 84345), lasts 00:00:10.000 (480000 "
                         "frames), match "),
              std::string::npos)
        << shown;
    // The line is cleared at the end.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K");

    // -q: nothing; -m: progress but no summary (the messages say it).
    EXPECT_EQ(on_a_terminal(args + " -q"), "");
    const std::string with_messages = on_a_terminal(args + " -m");
    EXPECT_EQ(with_messages.find(": starts at "), std::string::npos) << with_messages;
    EXPECT_NE(with_messages.find("MESSAGE:track-match;"), std::string::npos) << with_messages;
    EXPECT_NE(with_messages.find("\rTrack 1 of 1: placing "), std::string::npos) << with_messages;
}

// -t: the level, the trials done and the time left, cleared before every
// line the test prints; off a terminal the output is as it always was.
TEST(VarnowTerminal, NoiseTestShowsLevelsTrialsAndTimeLeft) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is missing, so no terminal can be made";
    testsupport::TempDir dir;
    testsupport::write_wav16(dir.file("base.wav"), 1, 8000, testsupport::music_signal(30 * 8000, 8000, 2));
    const std::string args = "-b '" + dir.file("base.wav") + "' -t -nt 3 -ts 5";

    const std::string shown = on_a_terminal(args);
    for (const std::string& step : {std::string("\rReading the base ") + dir.file("base.wav") + " ...\x1b[K",
                                    std::string("\r\x1b[KTesting with Sigma = 100\n"),
                                    std::string("\rTesting noise 100 (level 1): 1 of 3 trials, about ")})
        EXPECT_NE(shown.find(step), std::string::npos) << step << "\nin " << shown;
    // How much time is left depends on the machine's speed; its form does not.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\rTesting noise 100 \\(level 1\\): 1 of 3 trials, about "
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2} left")))
        << shown;
    EXPECT_NE(shown.find("(level 2): 1 of 3 trials"), std::string::npos) << shown;
    const std::size_t last = shown.rfind("\r\x1b[KCritical noise ");
    ASSERT_NE(last, std::string::npos) << shown;
    EXPECT_EQ(shown.find('\r', last + 1), std::string::npos) << shown;

    // Off a terminal: only the lines the test always printed.
    testsupport::ProcessResult plain =
        testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-t", "-nt", "3", "-ts", "5"});
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.find('\r'), std::string::npos);
    EXPECT_EQ(plain.out.rfind("Testing with Sigma = 100\n", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("Critical noise "), std::string::npos) << plain.out;
}

}  // namespace
