#pragma once

#include <string>

namespace media {

// Whether an output names something that exists and is not a plain file or
// a folder: a device (/dev/null, /dev/stdout) or a pipe. Those are written
// straight to; renaming a staged file over one would put a plain file in
// its place.
bool is_device_or_pipe(const std::string& path);

}  // namespace media
