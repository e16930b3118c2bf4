/*
 * Converts between seconds, frame counts and timecode text, and reads frame rates from text or
 * from a stream's fraction. Both timecode directions lean on the nominal rate and
 * dropped_per_minute, so that labels and real frames agree under drop frame. The functions that
 * fill a rate leave it untouched when they return false.
 */
#include "frame_rate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace editors {

long long FrameRate::frames_at(double seconds) const { return std::llround(seconds * num / den); }

std::string FrameRate::timecode(long long frames) const {
    const long long fps = nominal();
    bool negative = frames < 0;
    if (negative) frames = -frames;
    // A clock's day: timecode starts again at midnight.
    const long long dropped = dropped_per_minute();
    const long long per_ten_minutes = fps * 600 - dropped * 9, per_minute = fps * 60 - dropped;
    // Wraps real frames, 144 stretches of ten minutes, so it has to come before the skipped
    // numbers are added.
    frames %= per_ten_minutes * 144;
    if (drop_frame) {
        // Two frame numbers a minute (four at 59.94) are skipped, except in
        // every tenth minute.
        const long long tens = frames / per_ten_minutes, rest = frames % per_ten_minutes;
        // At 29.97DF a minute holds 1798 frames: frame 1799 stays 00:00:59;29, while frame 1800
        // gains 2 and reads 00:01:00;02.
        frames += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / per_minute) : 0);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld%c%02lld", negative ? "-" : "", frames / (3600 * fps),
                  frames / (60 * fps) % 60, frames / fps % 60, drop_frame ? ';' : ':', frames % fps);
    return text;
}

double timecode_seconds(const std::string& text, double fps) {
    FrameRate rate;
    int h = 0, m = 0, s = 0, f = 0;
    char separator = 0, end = 0;
    // The sixth field is there to catch trailing text: a good timecode fills exactly five. Scaling
    // by 1001 makes 29.97 the fraction 30000/1001.
    if (!frame_rate_of(std::lround(fps * 1001), 1001, rate) ||
        std::sscanf(text.c_str(), "%2d:%2d:%2d%c%3d%c", &h, &m, &s, &separator, &f, &end) != 5 ||
        (separator != ':' && separator != ';' && separator != '.') || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 ||
        s > 59 || f < 0 || f >= rate.nominal())
        return -1;
    // Set before the count below, as dropped_per_minute is 0 without it. 01:00:00;00 at 29.97 is
    // 108000 - 2 * 54 = 107892 frames, about 3599.996 seconds.
    rate.drop_frame = separator == ';';
    const long long minutes = h * 60LL + m;
    const long long frames = (minutes * 60 + s) * rate.nominal() + f - rate.dropped_per_minute() * (minutes - minutes / 10);
    return frames / rate.per_second();
}

bool parse_frame_rate(const std::string& text, FrameRate& rate) {
    struct Named {
        const char* name;
        int num, den;
        bool drop;
    };
    static const Named named[] = {{"23.976", 24000, 1001, false}, {"23.98", 24000, 1001, false},
                                  {"29.97", 30000, 1001, false},  {"29.97DF", 30000, 1001, true},
                                  {"59.94", 60000, 1001, false},  {"59.94DF", 60000, 1001, true}};
    for (const Named& n : named)
        if (strcasecmp(text.c_str(), n.name) == 0) {
            rate = {n.num, n.den, n.drop};
            return true;
        }
    char* end = nullptr;
    const long whole = std::strtol(text.c_str(), &end, 10);
    // strtol would accept leading blanks and a sign, hence the test of the first character.
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || whole < 1 || whole > 1000) return false;
    rate = {static_cast<int>(whole), 1, false};
    return true;
}

bool frame_rate_of(int num, int den, FrameRate& rate) {
    if (num <= 0 || den <= 0) return false;
    const double fps = static_cast<double>(num) / den;
    // NTSC rates are tried first, since rounding would turn them into whole ones: 2997/100 becomes
    // 30000/1001, not 30. The tolerance is narrow enough to keep 24 apart from 23.976.
    for (int nominal : {24, 30, 60})
        if (std::fabs(fps - nominal * 1000.0 / 1001) < 0.005) {
            rate = {nominal * 1000, 1001, false};
            return true;
        }
    const long whole = std::lround(fps);
    if (whole < 1 || whole > 1000) return false;
    rate = {static_cast<int>(whole), 1, false};
    return true;
}

}  // namespace editors
