#pragma once

#include "protocol/mvcp_response.h"

#include <string>

// A playlist as a LIST response gives it. Plain data, so a caller may make
// one zero-filled and fill it from its own LIST response.
struct mvcp_list_t {
    int generation;
    mvcp_response response;
};
using mvcp_list = mvcp_list_t*;

struct mvcp_list_entry_t {
    int clip = 0;
    std::string full;
    int in = 0;
    int out = 0;
    int max = 0;  // frames in the clip's source
    int size = 0; // out - in + 1
    double fps = 0;
};
using mvcp_list_entry = mvcp_list_entry_t*;

// Clip lines in the list's response (the lines after the generation).
int mvcp_list_count(mvcp_list list);
// Parses clip line `index`; -1 (entry untouched) when there is none or it is malformed.
int mvcp_list_get(mvcp_list list, int index, mvcp_list_entry entry);
// The LIST body line of an entry.
std::string mvcp_list_entry_format(const mvcp_list_entry_t& entry);
