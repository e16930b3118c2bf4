#include "absolute_path.h"

#include <cstdlib>

#include <unistd.h>

namespace media {

std::string absolute_path(const std::string& name) {
    if (char* resolved = ::realpath(name.c_str(), nullptr)) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    // Not there (yet): at least anchored to the working folder.
    if (name.empty() || name[0] == '/') return name;
    char* here = ::getcwd(nullptr, 0);
    if (!here) return name;
    std::string path = std::string(here) + "/" + name;
    std::free(here);
    return path;
}

}  // namespace media
