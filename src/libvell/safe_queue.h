/*
 * A mutex-guarded FIFO: enq appends at the back, get removes from the front, and each method holds
 * the lock throughout.
 */
#pragma once

#include <boost/optional.hpp>

#include <deque>
#include <mutex>

// The hand-over point between the network thread (enq) and the main thread
// (get, which never waits).
template <typename T>
class SafeQueue {
public:
    void enq(T element)
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(std::move(element));
    }

    boost::optional<T> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Tested under the same lock as the removal, so no other consumer can empty the queue in
        // between.
        if (items.empty())
            return boost::none;
        T element = std::move(items.front());
        items.pop_front();
        return element;
    }

    bool empty() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return items.empty();
    }

    // A snapshot: the count may change once the lock is released.
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return items.size();
    }

private:
    std::deque<T> items;
    mutable std::mutex mutex;
};
