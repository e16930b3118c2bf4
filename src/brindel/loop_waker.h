#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Lets the main loop sleep until something it serves happens: a packet or a
// connection change on the network thread, a status published by the video
// server. A wake that comes while the loop is busy is kept, so the next wait
// returns at once and nothing is missed.
class loop_waker {
public:
    void wake()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            woken = true;
        }
        condition.notify_one();
    }

    // Returns on a wake, or after `limit` at the latest.
    void wait(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait_for(lock, limit, [this] { return woken; });
        woken = false;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool woken = false;
};
