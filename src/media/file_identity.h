#pragma once

#include <optional>
#include <string>
#include <vector>

namespace media {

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

}  // namespace media
