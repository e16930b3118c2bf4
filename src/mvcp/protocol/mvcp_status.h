#pragma once

#include <string>

// These numbers reach the controlling application unchanged, so they are fixed.
enum unit_status {
    unit_unknown = 0,
    unit_undefined = 1,
    unit_offline = 2,
    unit_not_loaded = 3,
    unit_stopped = 4,
    unit_playing = 5,
    unit_paused = 6,
    unit_disconnected = 7,
};

// One unit's status, in the field order of a USTA line.
struct mvcp_status_t {
    int unit = 0;
    unit_status status = unit_unknown;
    std::string clip;
    int position = 0;
    int speed = 0;
    double fps = 0;
    int in = 0;
    int out = 0;
    int length = 0;
    std::string tail_clip;
    int tail_position = 0;
    int tail_in = 0;
    int tail_out = 0;
    int tail_length = 0;
    int seekable = 0;
    int generation = 0;
    int clip_index = 0;
};

bool operator==(const mvcp_status_t& a, const mvcp_status_t& b);
inline bool operator!=(const mvcp_status_t& a, const mvcp_status_t& b)
{
    return !(a == b);
}

const char* unit_status_word(unit_status status);
// The USTA body line of a status.
std::string mvcp_status_format(const mvcp_status_t& status);
// Parses a USTA body line; false (and the status untouched) when malformed.
bool mvcp_status_parse(mvcp_status_t& status, const std::string& line);
