#pragma once

#include "protocol/mvcp_response.h"

#include <string>
#include <vector>

// The server's responses, by meaning.
inline mvcp_response ok()
{
    return mvcp_response_status("200 OK");
}
inline mvcp_response unknown_command()
{
    return mvcp_response_status("400 Unknown command");
}
inline mvcp_response argument_missing()
{
    return mvcp_response_status("402 Argument missing");
}
inline mvcp_response unit_not_found()
{
    return mvcp_response_status("403 Unit not found");
}
inline mvcp_response clip_not_found()
{
    return mvcp_response_status("404 Failed to locate or open clip");
}
inline mvcp_response out_of_range()
{
    return mvcp_response_status("405 Argument value out of range");
}
inline mvcp_response server_error()
{
    return mvcp_response_status("500 Server Error");
}

// "201 OK" and its body lines.
inline mvcp_response with_body(const std::vector<std::string>& body)
{
    auto r = mvcp_response_status("201 OK");
    for (const auto& line : body)
        mvcp_response_write(r, line);
    return r;
}

// "202 OK" and one line.
inline mvcp_response single(const std::string& line)
{
    auto r = mvcp_response_status("202 OK");
    mvcp_response_write(r, line);
    return r;
}
