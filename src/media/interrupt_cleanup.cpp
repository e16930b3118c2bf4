#include "interrupt_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace media {

namespace {

// Fixed storage, because the handler may neither allocate nor lock; a slot's
// path is written before it is marked in use and read only while it is.
struct StagedSlot {
    std::atomic<bool> in_use{false};
    char path[PATH_MAX];
};

constexpr int slot_count = 8;
StagedSlot slots[slot_count];
pthread_t main_thread;

extern "C" void remove_staged_and_end(int sig) {
    // The main thread holds interrupts back while it creates and registers a
    // file; a signal taken by another thread (FFTW's) meanwhile is handed to
    // it, to be handled once the file is registered.
    if (!pthread_equal(pthread_self(), main_thread)) {
        pthread_kill(main_thread, sig);
        return;
    }
    for (StagedSlot& slot : slots)
        if (slot.in_use.load()) ::unlink(slot.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void install_interrupt_cleanup() {
    main_thread = pthread_self();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_staged_and_end;
        sigemptyset(&action.sa_mask);
        // One handler at a time: a second signal waits until the first has
        // removed the files and ended the process.
        for (int blocked : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, blocked);
        ::sigaction(sig, &action, nullptr);
    }
}

int register_staged_file(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slot_count; ++i) {
        StagedSlot& slot = slots[i];
        if (slot.in_use.load()) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.in_use.store(true);
        return i;
    }
    return -1;
}

void release_staged_file(int slot) {
    if (slot >= 0 && slot < slot_count) slots[slot].in_use.store(false);
}

}  // namespace media
