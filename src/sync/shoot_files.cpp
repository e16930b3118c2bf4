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

std::string device_of(const fs::path& file, const std::vector<DeviceRule>& rules) {
    const std::string name = file.filename().string(), path = file.string();
    for (const DeviceRule& rule : rules)
        if (fnmatch(rule.pattern.c_str(), name.c_str(), 0) == 0 ||
            fnmatch(rule.pattern.c_str(), path.c_str(), 0) == 0)
            return rule.name;
    const fs::path folder = file.parent_path();
    const std::string own = folder.filename().string();
    return own.empty() ? "." : own;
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
    files.clear();
    for (const fs::path& path : found) files.push_back({path.string(), device_of(path, rules)});
    return true;
}

}  // namespace vellsync
