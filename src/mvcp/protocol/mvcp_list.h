#pragma once

#include "protocol/mvcp_response.h"

#include <optional>
#include <string>
#include <vector>

// One clip of a playlist, as a LIST body line gives it.
struct mvcp_list_entry {
    int clip = 0;
    std::string full;
    int in = 0;
    int out = 0;
    int max = 0;  // frames in the clip's source
    int size = 0; // out - in + 1
    double fps = 0;
};

// A unit's playlist as LIST answers it: the generation, then the clips.
struct mvcp_list {
    int generation = 0;
    std::vector<mvcp_list_entry> entries;
};

// The LIST body line of an entry.
std::string mvcp_list_entry_format(const mvcp_list_entry& entry);
// Parses a LIST body line; none when it is malformed.
std::optional<mvcp_list_entry> mvcp_list_entry_parse(const std::string& line);
// The body of a LIST response: the generation line (read as a leading
// number, 0 when missing) and every well-formed clip line; malformed clip
// lines are left out.
mvcp_list mvcp_list_parse(const mvcp_response& response);
