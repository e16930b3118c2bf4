#include "output_lines.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace {

// How long the console, ending, waits for a reader that takes nothing.
constexpr std::chrono::seconds patience{5};

} // namespace

output_lines::output_lines(std::size_t limit) : limit_(limit), writer_([this] { write_all(); }) {}

output_lines::~output_lines()
{
    bool written = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
        written = changed_.wait_for(lock, patience, [this] { return lines_.empty() && idle_; });
    }
    // A writer still held up by a reader that reads nothing ends with the
    // process.
    if (written)
        writer_.join();
    else
        writer_.detach();
}

void output_lines::push(std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_ + line.size() + 1 > limit_) {
        if (!said_dropped_)
            std::fprintf(
                stderr,
                "brindel-console: standard output is not being read: %zu MiB wait; lines are dropped until it is\n",
                limit_ >> 20);
        said_dropped_ = true;
        return;
    }
    said_dropped_ = false;
    line += '\n';
    waiting_ += line.size();
    lines_.push_back(std::move(line));
    changed_.notify_all();
}

void output_lines::write_all()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !lines_.empty(); });
        if (lines_.empty()) {
            if (stopping_)
                return;
            continue;
        }
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        idle_ = false;
        lock.unlock();
        // Blocks while nobody reads; a closed reader ends the writing.
        std::size_t done = 0;
        bool closed = false;
        while (done < line.size() && !closed) {
            const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                closed = true;
        }
        lock.lock();
        waiting_ -= line.size();
        idle_ = true;
        changed_.notify_all();
        if (closed) {
            // Nothing more can be written: what waits is let go.
            lines_.clear();
            waiting_ = 0;
        }
    }
}
