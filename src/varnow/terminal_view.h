#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace varnow {

// What a person sees on standard error: at a terminal, one line rewritten as
// the run goes; and a summary line per track, at a terminal or with -v
// (never with -q), so what scripts read never changes unless they ask.
class TerminalView {
public:
    TerminalView(std::ostream& err, bool progress, bool summaries);

    // Replaces the progress line.
    void progress(const std::string& text);
    // Removes the progress line, before anything else is written.
    void clear();
    // A line (or lines) on standard error, the progress line removed first.
    void say(const std::string& text);
    // "clip.wav: starts at 00:01:02.345 (frame 2992560), lasts 00:00:20.000 (960000 frames), match yes"
    void track_summary(const std::string& name, int64_t start, uint64_t length, double rate, const char* verdict);

private:
    std::ostream& err_;
    bool progress_;
    bool summaries_;
    bool shown_ = false;
};

// hh:mm:ss.mmm for a count of frames at `rate`, with a minus sign before it.
std::string clock_time(int64_t frames, double rate);

}  // namespace varnow
