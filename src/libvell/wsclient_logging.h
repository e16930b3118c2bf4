#pragma once

// The RPC layer's printf-style logger: one line per call, no prefix. The
// library's own definition writes to standard error; a program that defines
// its own (the tests capture the lines) links that one instead.
int wsclient_on_logging(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
