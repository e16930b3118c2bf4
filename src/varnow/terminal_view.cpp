/*
 * Writes the progress line and the summaries to one stream, with shown_ remembering whether a
 * progress line is still standing. Whatever else is printed calls clear() first, so that text
 * doesn't run on from the progress line.
 */
#include "terminal_view.h"

#include <cmath>
#include <cstdio>

namespace varnow {

TerminalView::TerminalView(std::ostream& err, bool progress, bool summaries)
    : err_(err), progress_(progress), summaries_(summaries) {}

void TerminalView::progress(const std::string& text) {
    if (!progress_) return;
    // The carriage return goes back to the line's start and ESC[K erases what a longer earlier
    // text left behind.
    err_ << '\r' << text << "\x1b[K";
    err_.flush();
    shown_ = true;
}

void TerminalView::clear() {
    if (!shown_) return;
    err_ << "\r\x1b[K";
    err_.flush();
    shown_ = false;
}

void TerminalView::say(const std::string& text) {
    clear();
    err_ << text;
    err_.flush();
}

void TerminalView::track_summary(const std::string& name, int64_t start, uint64_t length, double rate,
                                 const char* verdict) {
    if (!summaries_) return;
    clear();
    err_ << name << ": starts at " << clock_time(start, rate) << " (frame " << start << "), lasts "
         << clock_time(static_cast<int64_t>(length), rate) << " (" << length << " frames)";
    if (verdict) err_ << ", match " << verdict;
    err_ << '\n';
    err_.flush();
}

// Rounding to whole milliseconds comes before the split, so a carry reaches every field: 59.9996 s
// becomes 60000 ms and prints 00:01:00.000. The sign is set apart first: -72000 frames at 48000
// give -00:00:01.500.
std::string clock_time(int64_t frames, double rate) {
    const bool negative = frames < 0;
    const double seconds = std::fabs(static_cast<double>(frames)) / rate;
    const int64_t ms = static_cast<int64_t>(std::llround(seconds * 1000.0));
    char text[48];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld.%03lld", negative ? "-" : "",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

}  // namespace varnow
