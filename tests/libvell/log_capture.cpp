/*
 * Collects the client's log messages as formatted lines in one mutex-guarded list, where tests can
 * copy, clear or wait for them.
 */
#include "log_capture.h"

#include "wsclient_logging.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex mutex;
std::condition_variable changed;
std::vector<std::string> lines;
} // namespace

int wsclient_on_logging(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 characters is cut off, while n still counts the full length.
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
    changed.notify_all();
    return n;
}

std::vector<std::string> log_lines()
{
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

void clear_log()
{
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
}

bool wait_log(const std::string& line, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Only a whole line matches, and one logged before the call counts, so clear_log() must come
    // first when a new occurrence is wanted.
    return changed.wait_for(lock, timeout, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
}
