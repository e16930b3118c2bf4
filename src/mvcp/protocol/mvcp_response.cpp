#include "protocol/mvcp_response.h"

#include <cctype>

mvcp_response mvcp_response_init()
{
    return new mvcp_response_t;
}

mvcp_response mvcp_response_status(const std::string& status_line)
{
    auto response = mvcp_response_init();
    response->lines.push_back(status_line);
    return response;
}

void mvcp_response_close(mvcp_response response)
{
    delete response;
}

int mvcp_response_count(mvcp_response response)
{
    return response ? static_cast<int>(response->lines.size()) : 0;
}

const char* mvcp_response_get_line(mvcp_response response, int index)
{
    if (!response || index < 0 || index >= mvcp_response_count(response))
        return nullptr;
    return response->lines[index].c_str();
}

int mvcp_response_get_error_code(mvcp_response response)
{
    if (!response)
        return -1;
    if (response->lines.empty())
        return -2;
    int code = 0;
    for (char c : response->lines[0]) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || code > 99999)
            break;
        code = code * 10 + (c - '0');
    }
    return code;
}

const char* mvcp_response_get_error_string(mvcp_response response)
{
    return response && !response->lines.empty() ? response->lines[0].c_str() : "";
}

void mvcp_response_write(mvcp_response response, const std::string& line)
{
    response->lines.push_back(line);
}

response_body body_for_status(int code)
{
    if (code == 201)
        return response_body::until_empty_line;
    if (code == 202)
        return response_body::one_line;
    return response_body::none;
}
