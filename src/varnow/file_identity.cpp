#include "file_identity.h"

#include "timeline_writer.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "sound_files.h"

namespace varnow {

namespace {

// What makes two names the same file: its inode when it exists, and always
// its resolved path (a file about to be created has only that).
struct FileIdentity {
    bool exists = false;
    bool character_device = false;
    // Read only when exists is true; an inode number is unique only within its device, so the two
    // are compared together.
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
    // Hard links have different paths but one inode, so paths decide only when at least one file
    // is missing.
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    return a.resolved == b.resolved;
}

struct Named {
    std::string role;
    std::string name;
    FileIdentity id;
};

}  // namespace

std::string output_name(const Options& options, std::size_t index) {
    return options.default_output ? media::get_default_output_filename(options.in_tracks[index]) : options.out_tracks[index];
}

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

std::optional<std::string> find_output_conflict(const Options& options) {
    const bool report_file = !options.report_path.empty() && options.report_path != "-";
    if (!options.outputs_wanted() && !report_file && !options.editors_wanted()) return std::nullopt;
    std::vector<RoleAndName> inputs{{"the base", options.base_filename}};
    for (const std::string& track : options.in_tracks) inputs.push_back({"input track", track});

    std::vector<std::string> names;
    if (options.outputs_wanted())
        for (std::size_t i = 0; i < options.in_tracks.size(); ++i) names.push_back(output_name(options, i));
    if (report_file) names.push_back(options.report_path);
    for (const std::string* other : {&options.timeline_path, &options.kdenlive_path, &options.edl_path})
        if (!other->empty()) names.push_back(*other);
    // The further lists an EDL may need: at most the base's and two a track.
    if (!options.edl_path.empty())
        for (std::size_t n = 1; n <= 2 * options.in_tracks.size(); ++n)
            names.push_back(edl_list_name(options.edl_path, n));
    if (const std::optional<Overwrite> found = first_overwrite(inputs, names))
        return "ERROR: Output file " + found->output + " is the same file as " + found->role + " " + found->other +
               ". Nothing was written.\n";
    return std::nullopt;
}

}  // namespace varnow
