#pragma once

#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace varnow {

// A file a run reads: what it is to the run ("the base", "input track")
// and its name.
struct RoleAndName {
    std::string role;
    std::string name;
};

// An output that would overwrite an input, or an earlier output ("output
// file" then is `role`).
struct Overwrite {
    std::string output;
    std::string role;
    std::string other;
};

// The first of `outputs` that is one of `inputs` or an earlier output: the
// same device and inode where the file exists, else the same path once its
// folder is resolved. Character devices (/dev/null) may be written by many.
std::optional<Overwrite> first_overwrite(const std::vector<RoleAndName>& inputs,
                                         const std::vector<std::string>& outputs);

// The first output of a run that would overwrite the base, an input track or
// another output of the same run: same device and inode where the file
// exists, else the same path once its folder is resolved. The text names both
// arguments; nullopt when every output is a file of its own.
std::optional<std::string> find_output_conflict(const Options& options);

// The output name of track `index`: -o's name, or the track's default name.
std::string output_name(const Options& options, std::size_t index);

}  // namespace varnow
