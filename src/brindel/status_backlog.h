#pragma once

#include "protocol/mvcp_status.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

// Every status the video server publishes for the reported unit, kept until
// the main loop takes them: two frames shown close together must still give
// two notifications, even when the loop reads the status only once between
// them. Bounded, so a stalled loop keeps the newest statuses only.
class status_backlog {
public:
    static constexpr std::size_t capacity = 1024;

    // Called on the thread that publishes.
    void add(const mvcp_status_t& status)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (statuses.size() == capacity)
            statuses.pop_front();
        statuses.push_back(status);
    }

    std::vector<mvcp_status_t> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<mvcp_status_t> taken(statuses.begin(), statuses.end());
        statuses.clear();
        return taken;
    }

private:
    std::mutex mutex;
    std::deque<mvcp_status_t> statuses;
};
