/*
 * Follows symbolic links to their target; a path that cannot be examined gives false.
 */
#include "output_target.h"

#include <sys/stat.h>

namespace media {

bool is_device_or_pipe(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace media
