#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls until `done` holds or the time runs out; the last answer of `done`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace testsupport
