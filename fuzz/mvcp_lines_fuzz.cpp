// MVCP command lines through the in-process server's parser and command
// table, and the client's response, status-line and list-line parsing.
// Commands that open clips, start consumers or end the server are skipped;
// the server runs sandboxed in an empty folder, so the commands that only
// read paths (CLS, RUN, SET root) are fuzzed too: none may reach outside.
#include "server/local_parser.h"
#include "server/melted_server.h"
#include "protocol/mvcp_list.h"
#include "protocol/mvcp_words.h"
#include "guards/sandbox.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
mvcp_parser& parser()
{
    static mvcp_parser* p = [] {
        static char folder[] = "/tmp/mvcp-lines-fuzz-XXXXXX";
        std::string error;
        if (!::mkdtemp(folder) || !melted_set_sandbox(folder, error))
            std::abort();
        std::atexit([] { ::rmdir(folder); });
        auto* created = new local_parser;
        created->execute("uadd null");
        created->execute("load u0 color:red");
        return created;
    }();
    return *p;
}

bool touches_outside(const std::string& line)
{
    static const std::set<std::string> skipped{"LOAD", "APND", "INSERT", "UADD",    "PLAY",
                                               "FF",   "REW",  "XFER",   "SHUTDOWN"};
    return skipped.count(command_name(line)) > 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (int n = 0; n < 8 && std::getline(input, line); ++n) {
        // The server sees the text up to the first NUL; so must the skip test.
        line = line.c_str();
        if (!touches_outside(line))
            parser().execute(line);
        mvcp_status_t status;
        mvcp_status_parse(status, line);
        mvcp_response response(line);
        response.add("1");
        response.add(line);
        response.code();
        mvcp_list_parse(response);
    }
    return 0;
}
