#pragma once

#include <string>
#include <vector>

// One MVCP response: its lines without line ends, the status line first.
struct mvcp_response_t {
    std::vector<std::string> lines;
};
using mvcp_response = mvcp_response_t*;

mvcp_response mvcp_response_init();
// A response holding one status line, e.g. "200 OK".
mvcp_response mvcp_response_status(const std::string& status_line);
void mvcp_response_close(mvcp_response response);
int mvcp_response_count(mvcp_response response);
// Line i, or NULL when there is no such line.
const char* mvcp_response_get_line(mvcp_response response, int index);
// -1 for no response, -2 for one without lines, else the number that starts
// the first line (0 when it does not start with one).
int mvcp_response_get_error_code(mvcp_response response);
// The first line, or "" when there is none.
const char* mvcp_response_get_error_string(mvcp_response response);
void mvcp_response_write(mvcp_response response, const std::string& line);

// What the status code says about the body that follows the status line.
enum class response_body { none, one_line, until_empty_line };
response_body body_for_status(int code);
