/*
 * Keeps the last status per unit and tells waiting threads and the hook about changes. One mutex
 * guards all state, and a version number that grows with each change lets a waiter tell a real
 * change from a spurious wakeup.
 */
#include "protocol/mvcp_notifier.h"

#include <chrono>

// The caller must hold the mutex; it is not recursive, so locking here would deadlock. A lost
// server overrides only the state, and the other fields keep their last values.
mvcp_status_t mvcp_notifier::status_of(int unit) const
{
    mvcp_status_t s;
    auto it = latest.find(unit);
    if (it != latest.end())
        s = it->second;
    else
        s.status = unit_not_loaded;
    s.unit = unit;
    if (gone)
        s.status = unit_disconnected;
    return s;
}

mvcp_status_t mvcp_notifier::get(int unit)
{
    std::lock_guard<std::mutex> lock(mutex);
    return status_of(unit);
}

std::optional<mvcp_status_t> mvcp_notifier::wait(int unit)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Taken at the time of the call, so earlier changes do not count. wait_for_change() takes the
    // caller's version instead and so misses none between calls.
    auto seen = version;
    if (!changed.wait_for(lock, std::chrono::seconds(1), [&] { return version != seen; }))
        return std::nullopt;
    return status_of(unit);
}

std::map<int, mvcp_status_t> mvcp_notifier::wait_for_change(std::uint64_t& seen, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return version != seen; }))
        return {};
    seen = version;
    return latest;
}

void mvcp_notifier::put(const mvcp_status_t& status)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = latest.find(status.unit);
    if (it != latest.end() && it->second == status)
        return;
    latest[status.unit] = status;
    ++version;
    changed.notify_all();
    // The mutex is still held, so a hook that calls get() or put() on this notifier would
    // deadlock.
    if (hook)
        hook(status_of(status.unit));
}

void mvcp_notifier::on_change(std::function<void(const mvcp_status_t&)> new_hook)
{
    std::lock_guard<std::mutex> lock(mutex);
    hook = std::move(new_hook);
}

void mvcp_notifier::disconnected()
{
    std::lock_guard<std::mutex> lock(mutex);
    gone = true;
    ++version;
    changed.notify_all();
    if (hook)
        for (const auto& [unit, status] : latest)
            hook(status_of(unit));
}
