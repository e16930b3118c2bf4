#pragma once

#include <string>

namespace media {

// A file name as an absolute path (unchanged when it cannot be resolved).
std::string absolute_path(const std::string& name);

}  // namespace media
