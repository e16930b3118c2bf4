/*
 * Keeps the pids of running children in a table of atomics, which child_started and child_ended
 * update and the signal handler reads without a lock.
 */
#include "running_children.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace batch {

namespace {

// A fixed table: the signal handler may only read lock-free words.
constexpr int slots = 256;
std::atomic<pid_t> children[slots];

void end_children(int signal)
{
    for (auto& c : children) {
        const pid_t pid = c.load();
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    // Raising the signal again under its default action lets the parent see which signal ended
    // this process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void forward_end_signals_to_children()
{
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, end_children);
}

void child_started(pid_t pid)
{
    for (auto& c : children) {
        // 0 marks a free slot; the exchange fails if another thread took it first.
        pid_t empty = 0;
        if (c.compare_exchange_strong(empty, pid))
            return;
    }
}

void child_ended(pid_t pid)
{
    for (auto& c : children) {
        pid_t mine = pid;
        if (c.compare_exchange_strong(mine, 0))
            return;
    }
}

} // namespace batch
