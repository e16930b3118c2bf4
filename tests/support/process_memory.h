#pragma once

#include <fstream>
#include <string>

namespace testsupport {

// Resident memory of a running process in KiB (VmRSS), -1 when unknown.
inline long resident_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key)
        if (key == "VmRSS:" && status >> value)
            break;
    return value;
}

} // namespace testsupport
