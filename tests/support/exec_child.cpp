/*
 * Prepares a forked child and replaces it with the program; a failed pipe or execv ends the child
 * with status 127 through _exit, which skips the exit handlers and stdio buffers copied from the
 * test.
 */
#include "exec_child.h"

#include <cstdlib>
#include <unistd.h>

#include "run_process.h"

namespace testsupport {

void give_empty_stdin()
{
    // A pipe whose writing end is closed: at its end whatever /dev/null is.
    int ends[2];
    if (pipe(ends) != 0)
        _exit(127);
    close(ends[1]);
    // When descriptor 0 was closed, the pipe itself can land on it; closing it then would lose
    // standard input.
    if (ends[0] != 0) {
        dup2(ends[0], 0);
        close(ends[0]);
    }
}

void exec_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    for (const auto& [name, value] : env) {
        if (value == unset_marker)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

} // namespace testsupport
