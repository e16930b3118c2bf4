#include "shoot_files.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vellsync {

namespace fs = std::filesystem;

bool parse_device_rule(const std::string& text, DeviceRule& rule) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
    rule = {text.substr(0, equals), text.substr(equals + 1)};
    return true;
}

namespace {

// The rule a file matches first, if any.
const DeviceRule* rule_of(const fs::path& file, const std::vector<DeviceRule>& rules) {
    const std::string name = file.filename().string(), path = file.string();
    for (const DeviceRule& rule : rules)
        if (fnmatch(rule.pattern.c_str(), name.c_str(), 0) == 0 || fnmatch(rule.pattern.c_str(), path.c_str(), 0) == 0)
            return &rule;
    return nullptr;
}

// The name of a folder `level` folders above `folder` (0: its own), or ""
// past the root.
std::string name_above(fs::path folder, int level) {
    for (int k = 0; k < level && folder.has_relative_path(); ++k) folder = folder.parent_path();
    if (level > 0 && !folder.has_relative_path()) return "";
    return folder.filename().string();
}

// Each folder's device name: its own name, as a card dump's. Cameras give
// their folders fixed names (DCIM/100MEDIA), so folders of one name are
// named instead by the first folder above them whose names all differ
// (a/DCIM/100MEDIA and b/DCIM/100MEDIA are a and b), else numbered.
std::vector<std::string> folder_devices(const std::vector<fs::path>& folders) {
    std::vector<std::string> names(folders.size());
    for (std::size_t k = 0; k < folders.size(); ++k) {
        const std::string own = folders[k].filename().string();
        names[k] = own.empty() ? "." : own;
    }
    std::vector<char> done(folders.size(), 0);
    for (std::size_t k = 0; k < folders.size(); ++k) {
        if (done[k]) continue;
        std::vector<std::size_t> same;
        for (std::size_t j = k; j < folders.size(); ++j)
            if (!done[j] && names[j] == names[k]) same.push_back(j);
        for (std::size_t j : same) done[j] = 1;
        if (same.size() < 2) continue;
        std::vector<std::string> chosen;
        for (int level = 1; level < 64 && chosen.empty(); ++level) {
            std::vector<std::string> above;
            for (std::size_t j : same) above.push_back(name_above(folders[j], level));
            std::vector<std::string> sorted = above;
            std::sort(sorted.begin(), sorted.end());
            const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
            const bool named = std::find(sorted.begin(), sorted.end(), "") == sorted.end();
            if (distinct && named) chosen = above;
            if (!named) break;
        }
        for (std::size_t n = 0; n < same.size(); ++n)
            names[same[n]] =
                chosen.empty() ? (n == 0 ? names[same[n]] : names[same[n]] + "-" + std::to_string(n + 1)) : chosen[n];
    }
    return names;
}

}  // namespace

bool collect_shoot(const std::vector<std::string>& names, const std::vector<DeviceRule>& rules,
                   std::vector<ShootFile>& files, std::string& why) {
    std::vector<fs::path> found;
    for (const std::string& name : names) {
        std::error_code error;
        const fs::path path = fs::absolute(fs::path(name), error).lexically_normal();
        if (!error && fs::is_directory(path, error)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
                const std::string leaf = entry.path().filename().string();
                std::error_code kind;
                if (!leaf.empty() && leaf[0] != '.' && entry.is_regular_file(kind)) found.push_back(entry.path());
            }
            if (error) {
                why = "cannot list the folder " + name + ": " + error.message();
                return false;
            }
        } else if (!error && fs::is_regular_file(path, error)) {
            found.push_back(path);
        } else {
            why = "no such file or folder: " + name;
            return false;
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // Every folder given (or holding a file given) is a device of its own,
    // whatever its name; no two devices share a name.
    std::vector<const DeviceRule*> rule(found.size());
    std::vector<fs::path> folders;
    for (std::size_t k = 0; k < found.size(); ++k) {
        rule[k] = rule_of(found[k], rules);
        if (!rule[k]) folders.push_back(found[k].parent_path());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<std::string> folder_names = folder_devices(folders);
    // A rule's name may be a folder's on purpose: their files are one device.
    std::vector<std::string> taken;
    for (std::string& name : folder_names) {
        const std::string plain = name;
        for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
            name = plain + "-" + std::to_string(n);
        taken.push_back(name);
    }
    files.clear();
    for (std::size_t k = 0; k < found.size(); ++k) {
        std::string device;
        if (rule[k]) {
            device = rule[k]->name;
        } else {
            const auto folder = std::lower_bound(folders.begin(), folders.end(), found[k].parent_path());
            device = folder_names[static_cast<std::size_t>(folder - folders.begin())];
        }
        files.push_back({found[k].string(), device});
    }
    return true;
}

}  // namespace vellsync
