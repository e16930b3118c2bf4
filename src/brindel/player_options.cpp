/*
 * Walks the arguments once, left to right, filling player_options, and tells the caller whether to
 * run or to return with the given status. Lone help and version requests are answered before the
 * walk, and the first bad argument ends it. A repeated option overwrites its earlier value, except
 * -r and -e, which add up.
 */
#include "player_options.h"

#include <cstdlib>
#include <set>

namespace {

// After a bad argument: the documented command line alone, since a
// controlling application may match this text.
const char usage_text[] = "Usage: brindel -uri <websocket-uri> [-proxy <melted-addr> [-port <melted-port>]]\n"
                          "\t[-r <script-file>] [-e <command>]\n";
// --help: every option, the newer ones too.
const char help_text[] =
    "Usage: brindel -uri <websocket-uri> [-proxy <melted-addr> [-port <melted-port>]]\n"
    "\t[-r <script-file>] [-e <command>] [-profile <name>] [-sandbox <folder> [-sandbox-degraded]]\n"
    "       brindel --help | --version\n";

} // namespace

player_start parse_player_options(const std::vector<std::string>& args, player_options& options, std::ostream& out,
                                  std::ostream& err, int& status)
{
    status = 0;
    // Only a sole argument counts: "--help -uri x" goes on to the loop and is refused as an
    // unknown option.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << help_text;
        return player_start::answered;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << "brindel " << VELL_VERSION << "\n";
        return player_start::answered;
    }
    // Returns the result as well as writing the message, so a bad argument is reported and ends
    // parsing in one return statement.
    auto refuse = [&](const std::string& why) {
        err << "brindel: " << why << "\n" << usage_text;
        status = failed_start_status;
        return player_start::answered;
    };
    // The final else below relies on this set: five of the names have their own branch, so only -r
    // and -e reach it. An option added here needs a branch too.
    static const std::set<std::string> valued{"-proxy", "-port", "-uri", "-profile", "-sandbox", "-r", "-e"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool has_value = i + 1 < args.size();
        if (option == "-sandbox-degraded") {
            options.sandbox_degraded = true;
        } else if (!valued.count(option)) {
            return refuse("unknown option \"" + option + "\"");
        } else if (!has_value) {
            return refuse(option + " needs a value");
        } else if (option == "-proxy") {
            options.proxy = args[++i];
        } else if (option == "-port") {
            // Read as atoi reads it, as the player has always read it.
            options.port = std::atoi(args[++i].c_str());
        } else if (option == "-uri") {
            options.uri = args[++i];
        } else if (option == "-profile") {
            options.profile = args[++i];
        } else if (option == "-sandbox") {
            options.sandbox = args[++i];
        } else {
            // "-r a -e b" is stored as "-r", "a", "-e", "b", the pairs main steps through two at a
            // time.
            options.actions.push_back(option);
            options.actions.push_back(args[++i]);
        }
    }
    // Checked after the loop because -uri may stand anywhere; an empty value counts as none.
    if (options.uri.empty()) {
        err << "Websocket uri not specified.\n";
        status = failed_start_status;
        return player_start::answered;
    }
    return player_start::run;
}
