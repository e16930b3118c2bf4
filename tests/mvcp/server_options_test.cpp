// mvcp-server's arguments, read in-process: every option, the order the
// profile and the sandbox are set up in, and every refusal.
#include "server/server_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The three kinds of result are checked apart: plain values, the limits, and the setup list, which
// gets only the sandbox and the profile.
TEST(ServerOptions, EveryOptionIsTaken)
{
    server_options o;
    std::ostringstream out, err;
    int status = -1;
    ASSERT_EQ(
        parse_server_options({"-port", "0", "-host", "0.0.0.0", "-sandbox", "/m", "-max-clients", "3", "-line-timeout",
                              "2", "-max-units", "1000", "-profile", "atsc_1080p_25", "-sandbox-degraded"},
                             o, out, err, status),
        server_start::run)
        << err.str();
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.host, "0.0.0.0");
    EXPECT_EQ(o.limits.max_clients, 3);
    // Given in seconds and kept in milliseconds: "2" becomes 2000.
    EXPECT_EQ(o.limits.line_timeout_ms, 2000);
    EXPECT_EQ(o.max_units, 1000);
    EXPECT_TRUE(o.sandbox_degraded);
    // Pairs of option and value, in the order they were typed. -sandbox came before -profile
    // above, so a list sorted or grouped another way fails here.
    const std::vector<std::pair<std::string, std::string>> setup{{"-sandbox", "/m"}, {"-profile", "atsc_1080p_25"}};
    EXPECT_EQ(o.setup, setup);

    // Never passed to the parser, so these are the defaults of the struct itself.
    const server_options plain;
    EXPECT_EQ(plain.host, "127.0.0.1");
    EXPECT_EQ(plain.port, 5250);
}

TEST(ServerOptions, RefusalsNameTheArgumentThenTheUsage)
{
    // The numbers sit just outside their ranges: 65536 is one past the last port, and 0 one below
    // the least -max-units. " 80" shows that a leading blank is not skipped.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"-bogus"}, "unknown option \"-bogus\""},
        {{"-max-units"}, "-max-units needs a value"},
        {{"-port", "x"}, "-port needs a whole number from 0 to 65535, \"x\" given"},
        {{"-port", "65536"}, "-port needs a whole number from 0 to 65535, \"65536\" given"},
        {{"-port", " 80"}, "-port needs a whole number from 0 to 65535, \" 80\" given"},
        {{"-max-units", "0"}, "-max-units needs a whole number from 1 to 1000, \"0\" given"},
        {{"-max-clients", "100001"}, "-max-clients needs a whole number from 1 to 100000, \"100001\" given"},
        {{"-line-timeout", "1.5"}, "-line-timeout needs a whole number from 1 to 86400, \"1.5\" given"},
        {{"--help", "-port", "1"}, "unknown option \"--help\""},
    };
    for (const auto& c : cases) {
        server_options o;
        std::ostringstream out, err;
        // Neither outcome's status, so the 1 expected below must have been written by the parser.
        int status = -1;
        EXPECT_EQ(parse_server_options(c.args, o, out, err, status), server_start::answered) << c.why;
        EXPECT_EQ(status, 1);
        const std::string first = std::string("mvcp-server: ") + c.why + "\n";
        EXPECT_EQ(err.str().substr(0, first.size()), first) << err.str();
        // The search starts where the reason ends and must match right there, so nothing may stand
        // between the two.
        EXPECT_EQ(err.str().find("Usage: mvcp-server", first.size()), first.size()) << err.str();
    }
}

} // namespace
