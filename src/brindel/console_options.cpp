/*
 * Reads the console's command line into a port and a page flag, or answers it on the spot. Help
 * and version are tried first, then --web is taken out and what is left must be one port number.
 * The caller goes on only when the result is run; for answered it exits with status, which only a
 * refusal makes 1.
 */
#include "console_options.h"

#include "number_argument.h"

console_start parse_console_options(const std::vector<std::string>& args, console_options& options, std::ostream& out,
                                    std::ostream& err, int& status)
{
    status = 0;
    // The count is checked too, so --help beside another argument is not help: "--help --web"
    // leaves "--help" as the port and is refused.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << "Usage: brindel-console <port> [--web]\n"
               "       brindel-console --help | --version\n"
               "Listens on 127.0.0.1:<port> (0 picks one) as the controlling application; input lines:\n"
               "push FILE, load FILE, exec LINE, bye, stop. Every packet received is printed as a JSON line.\n"
               "At a terminal (standard input and output both) it talks to a person instead: short commands\n"
               "(play, pause, stop, seek TIME, load FILE, status, raw on|off; help lists them), one line per\n"
               "change of clip or state, and the position on a line rewritten in place.\n"
               "--web also serves a control page at http://127.0.0.1:<port>/ on the same port.\n";
        return console_start::answered;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << "brindel-console " << VELL_VERSION << "\n";
        return console_start::answered;
    }
    std::vector<std::string> positional;
    // --web may stand before or after the port, or twice. Any other word counts as positional, so
    // a mistyped option is refused below.
    for (const std::string& arg : args) {
        if (arg == "--web")
            options.web = true;
        else
            positional.push_back(arg);
    }
    long long port = 0;
    // The port is parsed into a long long first and stored only once it is accepted, so a refusal
    // leaves options.port as it was.
    if (positional.size() == 1 && vell::whole_argument(positional[0], 0, 65535, port)) {
        options.port = static_cast<int>(port);
        return console_start::run;
    }
    // Exactly one positional argument is left for the else branch, which makes positional[0] valid
    // there. "--web" alone reports 0 given.
    if (positional.size() != 1)
        err << "brindel-console: expects one argument, the port; " << positional.size() << " given\n";
    else
        err << "brindel-console: the port must be a whole number from 0 to 65535, \"" << positional[0] << "\" given\n";
    err << "Usage: brindel-console <port> [--web]\n";
    status = 1;
    return console_start::answered;
}
