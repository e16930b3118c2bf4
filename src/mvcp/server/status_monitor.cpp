/*
 * Hands work from the thread that reports a change to one that loops for ever.
 */
#include "server/status_monitor.h"

status_monitor::status_monitor(std::function<void()> refresh) : refresh(std::move(refresh))
{
    thread = std::thread([this] { follow(); });
}

void status_monitor::changed()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        dirty = true;
    }
    wake.notify_one();
}

void status_monitor::follow()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return dirty; });
            // Cleared before refresh runs, so a change made meanwhile brings another.
            dirty = false;
        }
        refresh();
    }
}
