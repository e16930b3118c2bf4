#pragma once

#include <string>
#include <vector>

namespace vellsync {

// A file of the shoot and the device that recorded it.
struct ShootFile {
    std::string path;
    std::string device;
};

// --device NAME=PATTERN: files whose name (or path) matches the shell
// pattern belong to NAME, whatever folder they are in.
struct DeviceRule {
    std::string name;
    std::string pattern;
};
bool parse_device_rule(const std::string& text, DeviceRule& rule);

// The files named and the files of the folders named (not their
// subfolders, nor hidden files), each once, sorted by path, so that the
// result does not depend on the order they were given in. A file's device
// is the first rule it matches, else its folder's name (one card dump per
// folder; folders of one name, such as two cameras' DCIM/100MEDIA, are
// named by the first folder above them that differs, or numbered). False
// with `why` for a name that is neither a file nor a folder.
bool collect_shoot(const std::vector<std::string>& names, const std::vector<DeviceRule>& rules,
                   std::vector<ShootFile>& files, std::string& why);

}  // namespace vellsync
