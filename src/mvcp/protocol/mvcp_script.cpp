/*
 * Runs a script's lines through the given function and collects commands and responses until one
 * fails. A script line may itself start a script on the same thread, so a per-thread stack of
 * running files limits the depth and refuses cycles.
 */
#include "protocol/mvcp_script.h"

#include "protocol/mvcp_replies.h"

#include <fstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// The scripts running on this thread, outermost first: a script reached again
// from inside itself, or nesting without end, would recurse until the stack
// overflows.
thread_local std::vector<std::pair<dev_t, ino_t>> running;

// Pops the entry on every way out of run_script(), exceptions included. A copy would pop a second
// time, so copying is disabled.
struct running_script {
    explicit running_script(const struct stat& info) { running.emplace_back(info.st_dev, info.st_ino); }
    ~running_script() { running.pop_back(); }
    running_script(const running_script&) = delete;
    running_script& operator=(const running_script&) = delete;
};

bool already_running(const struct stat& info)
{
    // Compares device and inode, not paths, so a script reached through a link or another spelling
    // of its path is still recognised.
    for (const auto& [device, inode] : running)
        if (device == info.st_dev && inode == info.st_ino)
            return true;
    return false;
}

} // namespace

mvcp_response run_script(const std::string& path, const script_line_runner& execute, bool echo_unknown_lines)
{
    struct stat info;
    std::ifstream in;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        in.open(path);
    if (!in.is_open())
        return clip_not_found();
    // Checked before this script is pushed, otherwise it would find itself in the list.
    if (running.size() >= max_script_nesting || already_running(info))
        return out_of_range();
    running_script guard(info);
    mvcp_response result("201 OK");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::optional<mvcp_response> response = execute(line);
        // No response counts as code 0, so the command is still echoed before the run ends.
        int code = response ? response->code() : 0;
        // With echoing off, a command answered with 400 is left out but its response lines are
        // still added, and the run stops there as for other failures.
        if (code != 400 || echo_unknown_lines)
            result.add(line);
        if (!response)
            break;
        for (const auto& l : response->lines())
            result.add(l);
        if (code < 200 || code > 299)
            break;
    }
    return result;
}
