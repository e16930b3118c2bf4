/*
 * Feeds a script's command lines to the given function one by one and gathers each command and its
 * response lines into one response, until a command fails.
 */
#include "mvcp_script.h"

#include <fstream>
#include <sys/stat.h>

mvcp_response run_script(const std::string& path, const std::function<mvcp_response(const std::string&)>& execute)
{
    struct stat info;
    std::ifstream in;
    // Only a regular file is opened; opening a FIFO, for one, would block until a writer came.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        in.open(path);
    if (!in.is_open())
        return mvcp_response_status("404 Failed to locate or open clip");
    auto result = mvcp_response_status("201 OK");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        mvcp_response_write(result, line);
        mvcp_response response = execute(line);
        int code = mvcp_response_get_error_code(response);
        if (response)
            for (const auto& l : response->lines)
                mvcp_response_write(result, l);
        mvcp_response_close(response);
        // Tested after the lines are copied, so the failing command and its response end the
        // result.
        if (code < 200 || code > 299)
            break;
    }
    return result;
}
