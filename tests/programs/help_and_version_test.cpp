// Every program explains itself: --help prints its usage on standard output
// and --version its version, both with status 0.
#include "run_process.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Runs each listed binary once per help word and once with --version. The checks are EXPECT, not
// ASSERT, so one failing program does not hide the results of the rest, and the name streamed into
// each check tells which run failed.
TEST(HelpAndVersion, EveryProgram)
{
    // help_words differs per program: tamsic is run with --help alone, the others with -h as well.
    // usage_start is compared as a prefix and may span lines, as varnow's does.
    struct Case {
        std::string program;
        std::string name;
        std::string usage_start;
        std::vector<std::string> help_words;
    };
    const Case cases[] = {
        {BRINDEL_BINARY, "brindel", "Usage: brindel -uri <websocket-uri>", {"--help", "-h"}},
        {BRINDEL_CONSOLE_BINARY, "brindel-console", "Usage: brindel-console <port>", {"--help", "-h"}},
        {MVCP_SERVER_BINARY, "mvcp-server", "Usage: mvcp-server [-port <port>]", {"--help", "-h"}},
        {TAMSIC_BINARY, "tamsic", "Usage: tamsic [--any-depth] [SLICE_SECONDS", {"--help"}},
        {VARNOW_BINARY, "varnow", "USAGE: varnow [params]\nOptions:", {"--help", "-h"}},
        {VELL_PLOT_BINARY, "vell-plot", "Usage: vell-plot levels", {"--help", "-h"}},
        {VELL_BATCH_BINARY, "vell-batch", "Usage: vell-batch align MANIFEST", {"--help", "-h"}},
    };
    // No window or sound device is opened for either.
    const std::map<std::string, std::string> env{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    for (const Case& c : cases) {
        for (const std::string& word : c.help_words) {
            auto r = testsupport::run_process({c.program, word}, env);
            EXPECT_EQ(r.status, 0) << c.name << " " << word;
            // rfind with position 0 can match at the start and nowhere else, so 0 means the output
            // begins with usage_start; usage text printed after some other line yields npos and
            // fails.
            EXPECT_EQ(r.out.rfind(c.usage_start, 0), 0u) << c.name << " " << word << ": " << r.out;
            EXPECT_EQ(r.err, "") << c.name << " " << word;
        }
        auto r = testsupport::run_process({c.program, "--version"}, env);
        EXPECT_EQ(r.status, 0) << c.name;
        // varnow prints a text of its own, two lines without VELL_VERSION. The rest are compared
        // whole, so for them `name` has to be spelled as the program prints it.
        if (c.name == "varnow")
            EXPECT_EQ(r.out, "Varnow Version : varnow-1.1\nCompiled with threading support for FFTW.\n");
        else
            EXPECT_EQ(r.out, c.name + " " + VELL_VERSION + "\n");
    }
}

// A refused argument is named on the first line of standard error, before
// any usage text.
TEST(BadArguments, EveryProgramNamesTheOneItRefuses)
{
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string first_line;
    };
    // The status belongs to the expectation and differs between programs: 255, 1, 101 or 2.
    // Nothing here creates m.csv or d: the vell-batch rows expect the complaint to be about the
    // argument, not about a manifest that cannot be read.
    const Case cases[] = {
        {{BRINDEL_BINARY, "-x"}, 255, "brindel: unknown option \"-x\""},
        {{BRINDEL_BINARY, "-uri"}, 255, "brindel: -uri needs a value"},
        {{BRINDEL_CONSOLE_BINARY, "99999"}, 1,
         "brindel-console: the port must be a whole number from 0 to 65535, \"99999\" given"},
        {{BRINDEL_CONSOLE_BINARY, "1", "2"}, 1, "brindel-console: expects one argument, the port; 2 given"},
        {{MVCP_SERVER_BINARY, "-bogus"}, 1, "mvcp-server: unknown option \"-bogus\""},
        {{MVCP_SERVER_BINARY, "-max-units"}, 1, "mvcp-server: -max-units needs a value"},
        {{MVCP_SERVER_BINARY, "-port", "x"}, 1, "mvcp-server: -port needs a whole number from 0 to 65535, \"x\" given"},
        {{TAMSIC_BINARY, "x"}, 101, "tamsic: invalid slice length \"x\": expected an unsigned 32-bit decimal number"},
        {{VARNOW_BINARY, "-x"}, 1, "varnow: unknown option \"-x\""},
        {{VELL_PLOT_BINARY, "levels", "-q"}, 2, "vell-plot: unknown option \"-q\""},
        {{VELL_PLOT_BINARY, "levels", "-s"}, 2, "vell-plot: -s needs a value"},
        {{VELL_PLOT_BINARY, "timeline", "-b"}, 2, "vell-plot: -b needs a value"},
        {{VELL_BATCH_BINARY, "align", "m.csv", "-j", "0"}, 1, "vell-batch: -j needs a number from 1 to 256, \"0\" given"},
        {{VELL_BATCH_BINARY, "levels", "m.csv", "--out"}, 1, "vell-batch: --out needs a value"},
        {{VELL_BATCH_BINARY, "align", "m.csv", "--out", "d", "--", "-o"}, 1,
         "vell-batch: varnow's \"-o\" cannot be passed through (the manifest gives the files; see the list below)"},
    };
    for (const Case& c : cases) {
        auto r = testsupport::run_process(c.argv, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(r.status, c.status) << c.first_line;
        // Without a line feed find gives npos and substr takes the whole text, so a single unended
        // line still compares; empty standard error gives "" and fails the check. Usage text on
        // later lines is ignored.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    }
}

} // namespace
