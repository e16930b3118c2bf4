#pragma once

#include "protocol/mvcp_status.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// The latest status of every unit, as the server or a STATUS stream reports
// it. Readers copy without waiting; waiters wake on every change.
class mvcp_notifier {
public:
    // The latest status of `unit`. A unit never reported reads as not
    // loaded (or disconnected once the server is gone).
    mvcp_status_t get(int unit);
    // Waits up to a second for the next change and gives the latest status
    // of `unit`; none when nothing changed.
    std::optional<mvcp_status_t> wait(int unit);
    // Waits up to `limit` for a change after version `seen` (one this call
    // set before, or none_seen), then gives every unit's status as last put
    // and moves `seen` on; empty when nothing changed.
    static constexpr std::uint64_t none_seen = ~std::uint64_t(0);
    std::map<int, mvcp_status_t> wait_for_change(std::uint64_t& seen, std::chrono::milliseconds limit);
    // Records a status; wakes the waiters only when it differs from the last one.
    void put(const mvcp_status_t& status);
    // Sets the function called (under the notifier's lock) after every
    // change, once per unit that changed, so a reader may wait on its own
    // terms instead of polling, and see every status even when several come
    // between two of its reads. Empty: none.
    void on_change(std::function<void(const mvcp_status_t&)> hook);
    // The server has gone: every unit reads as disconnected from now on.
    void disconnected();

private:
    mvcp_status_t status_of(int unit) const;

    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, mvcp_status_t> latest;
    std::uint64_t version = 0;
    bool gone = false;
    std::function<void(const mvcp_status_t&)> hook;
};
