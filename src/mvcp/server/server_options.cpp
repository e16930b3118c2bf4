/*
 * Turns the argument list into settings in one pass from left to right, writing each accepted
 * value into the caller's options as it goes. The first argument that cannot be accepted ends the
 * pass with a message and status 1, so options read before it stay changed and those after it are
 * never looked at. Number ranges are checked here, while host, profile and sandbox values are
 * passed on as text.
 */
#include "server/server_options.h"

#include "number_argument.h"

#include <set>

namespace {

const char usage_text[] =
    "Usage: mvcp-server [-port <port>] [-host <address>] [-profile <name>] [-max-clients <n>] [-max-units <n>]\n"
    "\t[-line-timeout <seconds>] [-sandbox <folder> [-sandbox-degraded]]\n"
    "       mvcp-server --help | --version\n";

} // namespace

server_start parse_server_options(const std::vector<std::string>& args, server_options& options, std::ostream& out,
                                  std::ostream& err, int& status)
{
    status = 0;
    // Only a lone argument counts: "--help -port 80" goes on to the loop and is refused as an
    // unknown option.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usage_text;
        return server_start::answered;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << "mvcp-server " << VELL_VERSION << "\n";
        return server_start::answered;
    }
    auto refuse = [&](const std::string& why) {
        err << "mvcp-server: " << why << "\n" << usage_text;
        status = 1;
        return server_start::answered;
    };
    // A whole number in [lowest, highest], else refused with the usage text.
    auto number = [&](const std::string& option, const std::string& text, long long lowest, long long highest,
                      int& value) {
        long long read = 0;
        if (!vell::whole_argument(text, lowest, highest, read)) {
            // The result is dropped because the message and status are already set; the false
            // below makes the caller return answered.
            refuse(option + " needs a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                   ", \"" + text + "\" given");
            return false;
        }
        value = static_cast<int>(read);
        return true;
    };
    // A name added here without a branch of its own below would end up in setup.
    static const std::set<std::string> with_values{"-port",         "-sandbox", "-max-units", "-max-clients",
                                                   "-line-timeout", "-host",    "-profile"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "-sandbox-degraded") {
            options.sandbox_degraded = true;
            continue;
        }
        if (!with_values.count(option))
            return refuse("unknown option \"" + option + "\"");
        if (i + 1 >= args.size())
            return refuse(option + " needs a value");
        // Steps onto the value, so the loop's own ++i lands on the next option.
        const std::string& value = args[++i];
        int seconds = 0;
        if (option == "-port") {
            if (!number(option, value, 0, 65535, options.port))
                return server_start::answered;
        } else if (option == "-max-units") {
            if (!number(option, value, 1, 1000, options.max_units))
                return server_start::answered;
        } else if (option == "-max-clients") {
            if (!number(option, value, 1, 100000, options.limits.max_clients))
                return server_start::answered;
        } else if (option == "-line-timeout") {
            if (!number(option, value, 1, 86400, seconds))
                return server_start::answered;
            // The limit of 86400 gives 86400000, which fits an int.
            options.limits.line_timeout_ms = seconds * 1000;
        } else if (option == "-host") {
            options.host = value;
        } else {
            // Only -sandbox and -profile get here; repeats are all kept, whereas for the other
            // options the last value wins.
            options.setup.emplace_back(option, value);
        }
    }
    return server_start::run;
}
