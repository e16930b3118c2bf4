#pragma once

#include <string>

namespace editors {

// A timeline's frame rate as editors name it: a whole number, or one of the
// NTSC rates (24000/1001, 30000/1001, 60000/1001), these last two also as
// drop-frame timecode.
struct FrameRate {
    int num = 25;
    int den = 1;
    bool drop_frame = false;

    double per_second() const { return static_cast<double>(num) / den; }
    // The nominal rate timecode counts in (30 for 29.97).
    int nominal() const { return (num + den - 1) / den; }
    long long frames_at(double seconds) const;
    // HH:MM:SS:FF, or HH:MM:SS;FF with frame numbers dropped as SMPTE does.
    std::string timecode(long long frames) const;
    // Frame numbers drop-frame timecode skips each minute but every tenth.
    long long dropped_per_minute() const { return drop_frame ? nominal() / 15 : 0; }
    // What the FCM line of an EDL says.
    const char* frame_code_mode() const { return drop_frame ? "DROP FRAME" : "NON-DROP FRAME"; }
};

// "HH:MM:SS:FF" (or ';' before FF for drop frame) at `fps` frames per
// second, in seconds; < 0 when it is not a timecode.
double timecode_seconds(const std::string& text, double fps);

// "25", "23.976", "29.97", "29.97DF", ...; false for anything else.
bool parse_frame_rate(const std::string& text, FrameRate& rate);

// The rate a stream's rational frame rate stands for: an NTSC rate where it
// is one, else the nearest whole rate; false when there is none.
bool frame_rate_of(int num, int den, FrameRate& rate);

}  // namespace editors
