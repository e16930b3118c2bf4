// On its own in the archive, so that a program defining its own logger does
// not link this one.
#include <cstdarg>
#include <cstdio>

#include "wsclient_logging.h"

int wsclient_on_logging(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
    return n;
}
