/*
 * Turns a unit's status into the 17 words of a USTA line and back, and compares two statuses.
 * Formatting quotes both clip names, and parsing splits the line by the same word rules, so a name
 * with blanks comes back as one word. The word order is written out in both the format and the
 * parse function, so a change to one needs the same change in the other.
 */
#include "protocol/mvcp_status.h"

#include "protocol/mvcp_words.h"

#include <cstdio>
#include <tuple>

namespace {
// Indexed by the unit_status value, so the order must follow the enum.
const char* const words[] = {"unknown", "undefined", "offline", "not_loaded",
                             "stopped", "playing",   "paused",  "disconnected"};

// Ties references without copying; a field left out here would be ignored by both == and !=.
auto fields(const mvcp_status_t& s)
{
    return std::tie(s.unit, s.status, s.clip, s.position, s.speed, s.fps, s.in, s.out, s.length, s.tail_clip,
                    s.tail_position, s.tail_in, s.tail_out, s.tail_length, s.seekable, s.generation, s.clip_index);
}
} // namespace

bool operator==(const mvcp_status_t& a, const mvcp_status_t& b)
{
    return fields(a) == fields(b);
}

const char* unit_status_word(unit_status status)
{
    // A number outside the enum gives "unknown" instead of a read past the table.
    return status >= unit_unknown && status <= unit_disconnected ? words[status] : words[unit_unknown];
}

std::string mvcp_status_format(const mvcp_status_t& s)
{
    // Two decimals travel, so 23.976 is sent as "23.98" and does not parse back to the same value.
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.2f", s.fps);
    auto n = [](int v) { return std::to_string(v); };
    return n(s.unit) + " " + unit_status_word(s.status) + " " + quote_word(s.clip) + " " + n(s.position) + " " +
           n(s.speed) + " " + fps + " " + n(s.in) + " " + n(s.out) + " " + n(s.length) + " " + quote_word(s.tail_clip) +
           " " + n(s.tail_position) + " " + n(s.tail_in) + " " + n(s.tail_out) + " " + n(s.tail_length) + " " +
           n(s.seekable) + " " + n(s.generation) + " " + n(s.clip_index);
}

bool mvcp_status_parse(mvcp_status_t& status, const std::string& line)
{
    std::vector<std::string> w;
    if (!split_words(line, w) || w.size() != 17)
        return false;
    // Filled apart from the caller's status, which is assigned only after every word has parsed.
    mvcp_status_t s;
    int mode = -1;
    for (int i = 0; i <= unit_disconnected; ++i)
        if (w[1] == words[i])
            mode = i;
    if (mode < 0)
        return false;
    s.status = static_cast<unit_status>(mode);
    s.clip = w[2];
    s.tail_clip = w[9];
    int* ints[] = {&s.unit,    &s.position, &s.speed,       &s.in,       &s.out,        &s.length,    &s.tail_position,
                   &s.tail_in, &s.tail_out, &s.tail_length, &s.seekable, &s.generation, &s.clip_index};
    // The word position of each entry in ints; the four left out are the status word (1), the clip
    // (2), the fps (5) and the tail clip (9).
    const int at[] = {0, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < 13; ++i)
        if (!parse_int(w[at[i]], *ints[i]))
            return false;
    if (!parse_double(w[5], s.fps))
        return false;
    status = s;
    return true;
}
