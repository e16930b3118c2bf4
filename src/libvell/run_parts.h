#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace vell {

// Runs work(0) .. work(parts - 1) at the same time, part 0 on the calling
// thread. Where no thread can be had, the caller does the parts itself.
template <typename Work>
void run_parts(int parts, const Work& work)
{
    std::vector<std::thread> helpers;
    int part = 1;
    try {
        helpers.reserve(static_cast<std::size_t>(parts > 1 ? parts - 1 : 0));
        for (; part < parts; ++part)
            helpers.emplace_back(work, part);
    } catch (const std::exception&) {
        for (; part < parts; ++part)
            work(part);
    }
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace vell
