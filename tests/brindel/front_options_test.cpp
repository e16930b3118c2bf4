// The player's and the console's arguments, read in-process: what each
// asks for, and every refusal as the controlling application reads it.
#include "console_options.h"
#include "player_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Refusals are compared whole, so changing even a tab or a newline in this text fails them. It
// follows the one-line reason for a bad option, but not the complaint about a missing uri.
const char player_usage[] = "Usage: brindel -uri <websocket-uri> [-proxy <melted-addr> [-port <melted-port>]]\n"
                            "\t[-r <script-file>] [-e <command>]\n";

TEST(PlayerOptions, EveryOptionIsTakenAndActionsKeepTheirOrder)
{
    player_options o;
    std::ostringstream out, err;
    int status = -1;
    ASSERT_EQ(parse_player_options({"-uri", "ws://127.0.0.1:9/", "-e", "uls", "-proxy", "host", "-port", "77x", "-r",
                                    "s.mvcp", "-profile", "atsc_1080p_25", "-sandbox", "/m", "-sandbox-degraded", "-e",
                                    "play u0"},
                                   o, out, err, status),
              player_start::run)
        << err.str();
    EXPECT_EQ(o.uri, "ws://127.0.0.1:9/");
    EXPECT_EQ(o.proxy, "host");
    // -port is read as atoi reads it.
    EXPECT_EQ(o.port, 77);
    EXPECT_EQ(o.profile, "atsc_1080p_25");
    EXPECT_EQ(o.sandbox, "/m");
    EXPECT_TRUE(o.sandbox_degraded);
    // Scripts and commands share one flat list of flag and value pairs, so a -r between two -e
    // stays between them. The -proxy and -sandbox options that stood among them leave no trace
    // here.
    EXPECT_EQ(o.actions, (std::vector<std::string>{"-e", "uls", "-r", "s.mvcp", "-e", "play u0"}));
    EXPECT_EQ(err.str(), "");
    // The default needs a fresh object, since o now holds 77.
    EXPECT_EQ(player_options().port, 5250);
}

TEST(PlayerOptions, RefusalsAreTheTextsTheApplicationMatches)
{
    // A lone -uri is reported as lacking its value, not as a missing uri. --help followed by
    // another argument is refused as an unknown option; it is answered only when it stands alone,
    // as in the loop further down.
    const struct {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"-uri", "ws://x/", "-x"}, std::string("brindel: unknown option \"-x\"\n") + player_usage, 255},
        {{"-uri"}, std::string("brindel: -uri needs a value\n") + player_usage, 255},
        {{"-uri", "ws://x/", "-e"}, std::string("brindel: -e needs a value\n") + player_usage, 255},
        {{}, "Websocket uri not specified.\n", 255},
        {{"-proxy", "host"}, "Websocket uri not specified.\n", 255},
        {{"--help", "-uri"}, std::string("brindel: unknown option \"--help\"\n") + player_usage, 255},
    };
    for (const auto& c : cases) {
        player_options o;
        std::ostringstream out, err;
        // Neither 0 nor 255, so a status the parser leaves unset fails the check below.
        int status = -1;
        // The same result covers refusals and answered questions; the status tells them apart, 255
        // here and 0 for help and version.
        EXPECT_EQ(parse_player_options(c.args, o, out, err, status), player_start::answered) << c.err;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err.str(), c.err);
        EXPECT_EQ(out.str(), "");
    }
    for (const std::string ask : {"--help", "-h", "--version"}) {
        player_options o;
        std::ostringstream out, err;
        int status = -1;
        EXPECT_EQ(parse_player_options({ask}, o, out, err, status), player_start::answered);
        EXPECT_EQ(status, 0);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test and the rest of the help text may change freely.
        EXPECT_EQ(out.str().rfind(ask == "--version" ? "brindel " VELL_VERSION "\n" : "Usage: brindel -uri", 0), 0u)
            << out.str();
    }
}

TEST(ConsoleOptions, ThePortAndTheControlPage)
{
    // For a refused row err holds just the reason, and the usage line is added at the comparison.
    // Port and web are compared only in rows that run, so the true in the lone --web row is not
    // checked.
    const struct {
        std::vector<std::string> args;
        bool runs;
        int port;
        bool web;
        std::string err;
    } cases[] = {
        {{"0"}, true, 0, false, ""},
        {{"--web", "65535"}, true, 65535, true, ""},
        {{"8080", "--web"}, true, 8080, true, ""},
        {{"65536"},
         false,
         0,
         false,
         "brindel-console: the port must be a whole number from 0 to 65535, \"65536\" given\n"},
        {{" 80"}, false, 0, false, "brindel-console: the port must be a whole number from 0 to 65535, \" 80\" given\n"},
        {{"-1"}, false, 0, false, "brindel-console: the port must be a whole number from 0 to 65535, \"-1\" given\n"},
        {{""}, false, 0, false, "brindel-console: the port must be a whole number from 0 to 65535, \"\" given\n"},
        {{}, false, 0, false, "brindel-console: expects one argument, the port; 0 given\n"},
        {{"--web"}, false, 0, true, "brindel-console: expects one argument, the port; 0 given\n"},
        {{"1", "2"}, false, 0, false, "brindel-console: expects one argument, the port; 2 given\n"},
    };
    for (const auto& c : cases) {
        console_options o;
        std::ostringstream out, err;
        int status = -1;
        const console_start start = parse_console_options(c.args, o, out, err, status);
        EXPECT_EQ(start == console_start::run, c.runs) << c.err;
        if (c.runs) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(o.port, c.port);
            EXPECT_EQ(o.web, c.web);
            EXPECT_EQ(err.str(), "");
        } else {
            // The console refuses with 1 where the player uses 255.
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err.str(), c.err + "Usage: brindel-console <port> [--web]\n");
        }
    }
    console_options o;
    std::ostringstream out, err;
    int status = -1;
    EXPECT_EQ(parse_console_options({"--version"}, o, out, err, status), console_start::answered);
    EXPECT_EQ(out.str(), "brindel-console " VELL_VERSION "\n");
}

} // namespace
