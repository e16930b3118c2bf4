#include "protocol/mvcp_notifier.h"

#include <chrono>

namespace {
mvcp_status_t status_of(const mvcp_notifier_t& n, int unit)
{
    mvcp_status_t s;
    auto it = n.latest.find(unit);
    if (it != n.latest.end())
        s = it->second;
    else
        s.status = unit_not_loaded;
    s.unit = unit;
    if (n.disconnected)
        s.status = unit_disconnected;
    return s;
}
} // namespace

void mvcp_notifier_get(mvcp_notifier notifier, mvcp_status status, int unit)
{
    std::lock_guard<std::mutex> lock(notifier->mutex);
    *status = status_of(*notifier, unit);
}

int mvcp_notifier_wait(mvcp_notifier notifier, mvcp_status status)
{
    std::unique_lock<std::mutex> lock(notifier->mutex);
    auto seen = notifier->version;
    if (!notifier->changed.wait_for(lock, std::chrono::seconds(1), [&] { return notifier->version != seen; }))
        return -1;
    *status = status_of(*notifier, status->unit);
    return 0;
}

void mvcp_notifier_put(mvcp_notifier notifier, const mvcp_status_t& status)
{
    std::lock_guard<std::mutex> lock(notifier->mutex);
    auto it = notifier->latest.find(status.unit);
    if (it != notifier->latest.end() && it->second == status)
        return;
    notifier->latest[status.unit] = status;
    ++notifier->version;
    notifier->changed.notify_all();
    if (notifier->on_change)
        notifier->on_change(status_of(*notifier, status.unit));
}

void mvcp_notifier_on_change(mvcp_notifier notifier, std::function<void(const mvcp_status_t&)> hook)
{
    std::lock_guard<std::mutex> lock(notifier->mutex);
    notifier->on_change = std::move(hook);
}

void mvcp_notifier_disconnected(mvcp_notifier notifier)
{
    std::lock_guard<std::mutex> lock(notifier->mutex);
    notifier->disconnected = true;
    ++notifier->version;
    notifier->changed.notify_all();
    if (notifier->on_change)
        for (const auto& [unit, status] : notifier->latest)
            notifier->on_change(status_of(*notifier, unit));
}
