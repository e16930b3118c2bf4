#pragma once

#include <optional>
#include <string>

// Times as a person types and reads them, counted in a clip's frames.

// The frame a typed time names at `fps`: seconds ("12.5"), "mm:ss",
// "hh:mm:ss" (each with an optional fraction, "01:02.480"), or "fN" for
// frame N. None, with `why`, for anything else or a negative time.
std::optional<int> frame_of_time(const std::string& text, double fps, std::string& why);

// "hh:mm:ss.mmm" for a frame at `fps` ("--:--:--.---" when fps is unknown).
std::string timecode_of(int frame, double fps);
