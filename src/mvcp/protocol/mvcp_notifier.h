#pragma once

#include "protocol/mvcp_status.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// The latest status of every unit, as the server or a STATUS stream reports
// it. Readers copy without waiting; waiters wake on every change.
struct mvcp_notifier_t {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, mvcp_status_t> latest;
    std::uint64_t version = 0;
    bool disconnected = false;
    // Called (under `mutex`) after every change with the unit's new status,
    // so a reader may wait on its own terms instead of polling, and see every
    // status even when several come between two of its reads.
    std::function<void(const mvcp_status_t&)> on_change;
};
using mvcp_notifier = mvcp_notifier_t*;

// Copies the latest status of `unit` into `status`. A unit never reported
// reads as not loaded (or disconnected once the server is gone).
void mvcp_notifier_get(mvcp_notifier notifier, mvcp_status status, int unit);
// Waits up to a second for the next change and copies it; -1 when none came.
int mvcp_notifier_wait(mvcp_notifier notifier, mvcp_status status);
// Records a status; wakes the waiters only when it differs from the last one.
void mvcp_notifier_put(mvcp_notifier notifier, const mvcp_status_t& status);
// Sets the function called after every change, once per unit that changed
// (empty: none).
void mvcp_notifier_on_change(mvcp_notifier notifier, std::function<void(const mvcp_status_t&)> hook);
// The server has gone: every unit reads as disconnected from now on.
void mvcp_notifier_disconnected(mvcp_notifier notifier);
