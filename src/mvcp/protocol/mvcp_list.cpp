/*
 * Converts clip entries to and from their text lines and reads a whole playlist out of a response.
 * Formatting and parsing use the same seven fields in the same order, so a change to one needs the
 * other.
 */
#include "protocol/mvcp_list.h"

#include "protocol/mvcp_words.h"

#include <cstdio>
#include <cstdlib>

std::optional<mvcp_list_entry> mvcp_list_entry_parse(const std::string& line)
{
    std::vector<std::string> w;
    // The fields are clip, full, in, out, max, size and fps, for example: 0 clip.mpg 0 99 100 100
    // 25.00. A line with more or fewer words is refused.
    if (!split_words(line, w) || w.size() != 7)
        return std::nullopt;
    mvcp_list_entry e;
    e.full = w[1];
    if (!parse_int(w[0], e.clip) || !parse_int(w[2], e.in) || !parse_int(w[3], e.out) || !parse_int(w[4], e.max) ||
        !parse_int(w[5], e.size) || !parse_double(w[6], e.fps))
        return std::nullopt;
    return e;
}

mvcp_list mvcp_list_parse(const mvcp_response& response)
{
    // Status line, then the generation, then the clips.
    const auto& lines = response.lines();
    mvcp_list list;
    if (lines.size() >= 2)
        list.generation = std::atoi(lines[1].c_str());
    for (std::size_t i = 2; i < lines.size(); ++i)
        if (auto entry = mvcp_list_entry_parse(lines[i]))
            list.entries.push_back(std::move(*entry));
    return list;
}

std::string mvcp_list_entry_format(const mvcp_list_entry& e)
{
    char fps[32];
    // Two decimals are kept, so 29.97003 reads back as 29.97.
    std::snprintf(fps, sizeof fps, "%.2f", e.fps);
    return std::to_string(e.clip) + " " + quote_word(e.full) + " " + std::to_string(e.in) + " " +
           std::to_string(e.out) + " " + std::to_string(e.max) + " " + std::to_string(e.size) + " " + fps;
}
