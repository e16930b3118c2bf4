/*
 * Reads the numeric code off a status line and derives from it how the body is delimited.
 */
#include "protocol/mvcp_response.h"

#include <cctype>

int mvcp_response::code() const
{
    int code = 0;
    for (char c : lines_.front()) {
        // Stops after six digits at the latest, which rules out overflow: "1234567 X" gives
        // 123456, while "201 OK" stops at the space with 201.
        if (!std::isdigit(static_cast<unsigned char>(c)) || code > 99999)
            break;
        code = code * 10 + (c - '0');
    }
    return code;
}

std::string mvcp_response::text() const
{
    std::string text;
    for (const auto& line : lines_)
        text += line + "\n";
    return text;
}

response_body body_for_status(int code)
{
    if (code == 201)
        return response_body::until_empty_line;
    if (code == 202)
        return response_body::one_line;
    return response_body::none;
}
