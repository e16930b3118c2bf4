#include "protocol/mvcp_list.h"

#include "protocol/mvcp_words.h"

#include <cstdio>
#include <vector>

namespace {
// Status line, then the generation, then the clips.
constexpr int first_clip_line = 2;
} // namespace

int mvcp_list_count(mvcp_list list)
{
    if (!list)
        return 0;
    int lines = mvcp_response_count(list->response);
    return lines > first_clip_line ? lines - first_clip_line : 0;
}

int mvcp_list_get(mvcp_list list, int index, mvcp_list_entry entry)
{
    if (index < 0 || index >= mvcp_list_count(list))
        return -1;
    std::vector<std::string> w;
    if (!split_words(list->response->lines[index + first_clip_line], w) || w.size() != 7)
        return -1;
    mvcp_list_entry_t e;
    e.full = w[1];
    if (!parse_int(w[0], e.clip) || !parse_int(w[2], e.in) || !parse_int(w[3], e.out) || !parse_int(w[4], e.max) ||
        !parse_int(w[5], e.size) || !parse_double(w[6], e.fps))
        return -1;
    *entry = e;
    return 0;
}

std::string mvcp_list_entry_format(const mvcp_list_entry_t& e)
{
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.2f", e.fps);
    return std::to_string(e.clip) + " " + quote_word(e.full) + " " + std::to_string(e.in) + " " +
           std::to_string(e.out) + " " + std::to_string(e.max) + " " + std::to_string(e.size) + " " + fps;
}
