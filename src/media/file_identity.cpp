#include "file_identity.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace media {

namespace {

// What makes two names the same file: its inode when it exists, and always
// its resolved path (a file about to be created has only that).
struct FileIdentity {
    bool exists = false;
    bool character_device = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;
};

std::string resolved_path(const std::string& name) {
    char buffer[PATH_MAX];
    if (::realpath(name.c_str(), buffer)) return buffer;
    // Not there yet: resolve its folder and keep the last component.
    auto slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (::realpath(folder.c_str(), buffer)) return std::string(buffer) + "/" + last;
    // A folder still to be made: its spelling, with ".." taken as written.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return error ? name : absolute.lexically_normal().string();
}

FileIdentity identify(const std::string& name) {
    FileIdentity id;
    struct stat info;
    if (::stat(name.c_str(), &info) == 0) {
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.character_device = S_ISCHR(info.st_mode);
    }
    id.resolved = resolved_path(name);
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    return a.resolved == b.resolved;
}

struct Named {
    std::string role;
    std::string name;
    FileIdentity id;
};

}  // namespace

std::optional<Overwrite> first_overwrite(const std::vector<RoleAndName>& inputs,
                                         const std::vector<std::string>& outputs) {
    std::vector<Named> read;
    for (const RoleAndName& input : inputs) read.push_back({input.role, input.name, identify(input.name)});
    std::vector<Named> written;
    for (const std::string& name : outputs) {
        FileIdentity id = identify(name);
        // /dev/null and the like lose nothing, however often they are written.
        if (id.character_device) continue;
        for (const Named& other : read)
            if (same_file(id, other.id)) return Overwrite{name, other.role, other.name};
        for (const Named& other : written)
            if (same_file(id, other.id)) return Overwrite{name, "output file", other.name};
        written.push_back({"output file", name, id});
    }
    return std::nullopt;
}

}  // namespace media
