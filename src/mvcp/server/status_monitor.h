#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs `refresh` on a thread of its own soon after `changed` is called, so
// that statuses are computed outside MLT's event callbacks: those may run
// while a playlist's (non-recursive) lock is held by whoever changed it.
// Several changes before the thread wakes are one refresh. The thread lives
// as long as the process.
class status_monitor {
public:
    explicit status_monitor(std::function<void()> refresh);
    void changed();

private:
    void follow();

    std::function<void()> refresh;
    std::mutex mutex;
    std::condition_variable wake;
    bool dirty = false;
    std::thread thread;
};
