#pragma once

#include <optional>
#include <string>

#include "options.h"

namespace varnow {

// The first output of a run that would overwrite the base, an input track or
// another output of the same run: same device and inode where the file
// exists, else the same path once its folder is resolved. The text names both
// arguments; nullopt when every output is a file of its own.
std::optional<std::string> find_output_conflict(const Options& options);

// The output name of track `index`: -o's name, or the track's default name.
std::string output_name(const Options& options, std::size_t index);

}  // namespace varnow
