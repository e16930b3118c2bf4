/*
 * Takes the running program's folder from /proc/self/exe and tries the candidates there in order.
 */
#include "sibling_program.h"

#include <unistd.h>

namespace vell {

std::string sibling_program(const std::string& name, const std::string& folder)
{
    char exe[4096];
    // readlink adds no terminator, so n sets the length; on failure the folder becomes ".".
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string me = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    const std::string here = me.rfind('/') == std::string::npos ? "." : me.substr(0, me.rfind('/'));
    for (const std::string& candidate : {here + "/" + name, here + "/../" + folder + "/" + name})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return name;
}

} // namespace vell
