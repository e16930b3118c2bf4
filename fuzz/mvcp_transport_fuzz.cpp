// Transport and consumer-setting command lines through the in-process
// server with a running "null" consumer: the unit is played, paused, moved
// and reconfigured, and stopped at the end of every input (a STOP that never
// returns shows up as a timeout). Clips are colours only; other resources
// would open files.
#include "server/local_parser.h"
#include "server/melted_server.h"
#include "protocol/mvcp_words.h"

#include <set>
#include <sstream>

namespace {
mvcp_parser& parser()
{
    static mvcp_parser* p = [] {
        auto* created = new local_parser;
        created->execute("uadd null");
        return created;
    }();
    return *p;
}

bool allowed(const std::string& line)
{
    static const std::set<std::string> transport{"PLAY", "PAUSE", "STOP",   "REW",   "FF",   "STEP",
                                                 "GOTO", "SIN",   "SOUT",   "USET",  "UGET", "USTA",
                                                 "LIST", "CLEAR", "REMOVE", "CLEAN", "WIPE", "MOVE"};
    static const std::set<std::string> loading{"LOAD", "APND", "INSERT"};
    std::string name = command_name(line);
    if (transport.count(name))
        return true;
    if (!loading.count(name))
        return false;
    std::vector<std::string> words;
    return split_words(line, words) && words.size() > 2 &&
           (words[2].rfind("color:", 0) == 0 || words[2].rfind("colour:", 0) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    parser().execute("load u0 color:red 0 99");
    for (int n = 0; n < 8 && std::getline(input, line); ++n) {
        line = line.c_str(); // the server sees the text up to the first NUL
        if (allowed(line))
            parser().execute(line);
    }
    parser().execute("stop u0");
    return 0;
}
