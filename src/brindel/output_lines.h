#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Lines for standard output, written by a thread of their own: a reader
// that stops reading holds up only that thread, never the one that relays
// the player's packets. At most `limit` bytes wait; a line beyond that is
// dropped, and standard error says so once.
class output_lines {
public:
    explicit output_lines(std::size_t limit);
    // Writes what waits, for at most `patience_seconds`; a reader that
    // takes no more by then loses the rest.
    ~output_lines();
    output_lines(const output_lines&) = delete;
    output_lines& operator=(const output_lines&) = delete;

    void push(std::string line);

private:
    void write_all();

    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::size_t waiting_ = 0; // bytes
    bool stopping_ = false, said_dropped_ = false, idle_ = true;
    std::thread writer_;
};
