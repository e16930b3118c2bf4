/*
 * Names the status lines the server answers with, so that callers choose a response by meaning.
 * The two helpers with bodies must keep their codes, because readers decide from the code how the
 * body ends.
 */
#pragma once

#include "protocol/mvcp_response.h"

#include <string>
#include <vector>

// The server's responses, by meaning.
inline mvcp_response ok()
{
    return mvcp_response("200 OK");
}
inline mvcp_response unknown_command()
{
    return mvcp_response("400 Unknown command");
}
inline mvcp_response argument_missing()
{
    return mvcp_response("402 Argument missing");
}
inline mvcp_response unit_not_found()
{
    return mvcp_response("403 Unit not found");
}
inline mvcp_response clip_not_found()
{
    return mvcp_response("404 Failed to locate or open clip");
}
inline mvcp_response out_of_range()
{
    return mvcp_response("405 Argument value out of range");
}
inline mvcp_response server_error()
{
    return mvcp_response("500 Server Error");
}

// "201 OK" and its body lines.
inline mvcp_response with_body(const std::vector<std::string>& body)
{
    // A 201 body ends at an empty line when sent, so an empty string among the lines would cut it
    // short for the reader.
    mvcp_response r("201 OK");
    for (const auto& line : body)
        r.add(line);
    return r;
}

// "202 OK" and one line.
inline mvcp_response single(const std::string& line)
{
    // The reader takes exactly one line after a 202, so no end mark is sent.
    mvcp_response r("202 OK");
    r.add(line);
    return r;
}
