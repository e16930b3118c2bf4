/*
 * Converts between typed times and frame numbers. frame_of_time handles the fN form first, as it
 * needs no frame rate, then splits the text at colons, adds the parts up in base 60 and multiplies
 * by the rate; read_number vets each number. timecode_of goes the other way, through whole
 * milliseconds.
 */
#include "timecode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A whole number of digits, or digits with a fraction; false for anything else.
bool read_number(const std::string& text, bool fraction_allowed, double& value)
{
    if (text.empty())
        return false;
    bool digits = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && fraction_allowed && !point)
            point = true;
        else
            return false;
    }
    // Refuses a lone ".", which has no digit.
    if (!digits)
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

} // namespace

std::optional<int> frame_of_time(const std::string& text, double fps, std::string& why)
{
    const std::string usage = "a time is seconds (12.5), mm:ss, hh:mm:ss.mmm or fN for a frame";
    if (text.size() > 1 && (text[0] == 'f' || text[0] == 'F')) {
        double frame = 0;
        // The range is checked before the cast, as converting a double too large for int is
        // undefined.
        if (!read_number(text.substr(1), false, frame) || frame > 2147483647.0) {
            why = "\"" + text + "\" is not a time: " + usage;
            return std::nullopt;
        }
        return static_cast<int>(frame);
    }
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == ':')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    double seconds = 0;
    bool ok = parts.size() <= 3;
    for (std::size_t i = 0; ok && i < parts.size(); ++i) {
        double value = 0;
        const bool last = i + 1 == parts.size();
        // Only the last part may have a fraction and only the first may reach 60: "90:00" passes,
        // "1:75" does not. "01:02.480" adds up to 1 * 60 + 2.48 = 62.48 seconds.
        ok = read_number(parts[i], last, value) && (i == 0 || value < 60);
        seconds = seconds * 60 + value;
    }
    if (!ok) {
        why = "\"" + text + "\" is not a time: " + usage;
        return std::nullopt;
    }
    if (!(fps > 0)) {
        why = "the clip's frame rate is not known yet; give a frame as fN";
        return std::nullopt;
    }
    // The small addition keeps a product that lands just under a whole frame, such as
    // 28.999999999999996, from losing that frame.
    const double frame = std::floor(seconds * fps + 1e-6);
    if (frame > 2147483647.0) {
        why = "\"" + text + "\" is too far";
        return std::nullopt;
    }
    return static_cast<int>(frame);
}

std::string timecode_of(int frame, double fps)
{
    if (!(fps > 0) || frame < 0)
        return "--:--:--.---";
    // Frame 1562 at 25 fps is 62480 ms, shown as 00:01:02.480.
    const long long ms = std::llround(frame / fps * 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}
