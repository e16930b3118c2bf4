#include "client/mvcp_parser.h"

#include "protocol/mvcp_script.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

mvcp_response mvcp_parser_connect(mvcp_parser parser)
{
    return parser ? parser->connect() : nullptr;
}

mvcp_response mvcp_parser_execute(mvcp_parser parser, const char* command)
{
    return parser && command ? parser->execute(command) : nullptr;
}

mvcp_response mvcp_parser_executef(mvcp_parser parser, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> text(n > 0 ? n + 1 : 1, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return mvcp_parser_execute(parser, text.data());
}

mvcp_response mvcp_parser_run(mvcp_parser parser, const char* path)
{
    if (!parser || !path)
        return nullptr;
    return run_script(
        path, [parser](const std::string& line) { return parser->execute(line); }, true);
}

mvcp_notifier mvcp_parser_get_notifier(mvcp_parser parser)
{
    return parser ? parser->notifier() : nullptr;
}

void mvcp_parser_close(mvcp_parser parser)
{
    delete parser;
}
