// Every program explains itself: --help prints its usage on standard output
// and --version its version, both with status 0.
#include "run_process.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(HelpAndVersion, EveryProgram)
{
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
        {TAMSIC_BINARY, "tamsic", "Usage: tamsic [SLICE_SECONDS", {"--help"}},
        {VARNOW_BINARY, "varnow", "USAGE: varnow [params]\nOptions:", {"--help", "-h"}},
        {VELL_PLOT_BINARY, "vell-plot", "Usage: vell-plot levels", {"--help", "-h"}},
    };
    // No window or sound device is opened for either.
    const std::map<std::string, std::string> env{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    for (const Case& c : cases) {
        for (const std::string& word : c.help_words) {
            auto r = testsupport::run_process({c.program, word}, env);
            EXPECT_EQ(r.status, 0) << c.name << " " << word;
            EXPECT_EQ(r.out.rfind(c.usage_start, 0), 0u) << c.name << " " << word << ": " << r.out;
            EXPECT_EQ(r.err, "") << c.name << " " << word;
        }
        auto r = testsupport::run_process({c.program, "--version"}, env);
        EXPECT_EQ(r.status, 0) << c.name;
        if (c.name == "varnow")
            EXPECT_EQ(r.out, "Varnow Version : varnow-1.1\nCompiled with threading support for FFTW.\n");
        else
            EXPECT_EQ(r.out, c.name + " " + VELL_VERSION + "\n");
    }
}

} // namespace
