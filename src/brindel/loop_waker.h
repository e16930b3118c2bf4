#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Lets the main loop sleep until something it serves happens: a packet or a
// connection change on the network thread, a status published by the video
// server. A wake that comes while the loop is busy is kept, so the next wait
// returns at once and nothing is missed.
class loop_waker {
public:
    using clock_type = std::chrono::steady_clock;
    // Right after a packet the next one often follows closely (a peer that
    // sends its next request as soon as the answer is in): the loop looks for
    // it this long before it sleeps. Waking a sleeping thread on the other
    // processor costs far more than a request's work on a virtual machine,
    // so this spares most of a round trip. Other wakes (a status, a frame
    // apart while playing) and an idle loop sleep at once.
    static constexpr std::chrono::microseconds watch{1000};

    // `packet`: the wake is for a packet from the peer.
    void wake(bool packet = false)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            woken_by_packet = woken_by_packet || packet;
            woken.store(true, std::memory_order_release);
        }
        condition.notify_one();
    }

    // Returns on a wake, or after `limit` at the latest.
    void wait(std::chrono::milliseconds limit)
    {
        const auto start = clock_type::now();
        if (start - last_packet < std::chrono::milliseconds(2)) {
            while (!woken.load(std::memory_order_acquire) && clock_type::now() - start < watch)
                std::this_thread::yield();
        }
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait_for(lock, limit, [this] { return woken.load(std::memory_order_relaxed); });
        if (woken_by_packet)
            last_packet = clock_type::now();
        woken.store(false, std::memory_order_relaxed);
        woken_by_packet = false;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    // Set under `mutex`, so a waiter cannot miss it; also read without it
    // while the loop watches.
    std::atomic<bool> woken{false};
    bool woken_by_packet = false;
    clock_type::time_point last_packet;
};
