#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The fuzz input as a file the programs can open by path, without touching
// the disk: an anonymous memory file, reached through /proc/self/fd.
class fuzz_file {
public:
    fuzz_file(const uint8_t* data, size_t size);
    ~fuzz_file();
    fuzz_file(const fuzz_file&) = delete;
    fuzz_file& operator=(const fuzz_file&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};
