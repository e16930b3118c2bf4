#pragma once

// The RPC layer's printf-style logger. The layer declares and calls it; the
// program that links the layer defines it (one line per call, no prefix).
int wsclient_on_logging(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
