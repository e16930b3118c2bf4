#pragma once

#include "protocol/mvcp_notifier.h"
#include "protocol/mvcp_response.h"

#include <string>

// A connection to a video server: in-process or over TCP. Use it through the
// mvcp_parser_ functions below.
struct mvcp_parser_t {
    virtual ~mvcp_parser_t() = default;
    // The greeting, or NULL when the server cannot be reached.
    virtual mvcp_response connect() = 0;
    // The response, or NULL when the server did not answer.
    virtual mvcp_response execute(const std::string& line) = 0;
    virtual mvcp_notifier notifier() = 0;
};
using mvcp_parser = mvcp_parser_t*;

mvcp_parser mvcp_parser_init_remote(const char* host, int port);
mvcp_response mvcp_parser_connect(mvcp_parser parser);
mvcp_response mvcp_parser_execute(mvcp_parser parser, const char* command);
mvcp_response mvcp_parser_executef(mvcp_parser parser, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Reads the script here and runs each command line through the parser.
mvcp_response mvcp_parser_run(mvcp_parser parser, const char* path);
mvcp_notifier mvcp_parser_get_notifier(mvcp_parser parser);
void mvcp_parser_close(mvcp_parser parser);
