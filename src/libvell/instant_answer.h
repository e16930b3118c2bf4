#pragma once

#include "wspack.h"

#include <functional>
#include <mutex>
#include <string>

// Lets the owner answer some packets on the network thread itself, sparing
// the hand-over to its own thread and back. Shared by every connection of
// an endpoint; the owner sets or clears the hook at any time.
class instant_answer {
public:
    // Returns the encoded answer to send at once, or an empty text to leave
    // the packet to the owner's thread as usual.
    using hook_type = std::function<std::string(const wspack_t&)>;

    // An empty hook stops the answers; a call in progress is waited for, so
    // that the owner may go away once this returns.
    void set(hook_type hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->hook = std::move(hook);
    }

    std::string answer(const wspack_t& pack)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return hook ? hook(pack) : std::string();
    }

private:
    std::mutex mutex;
    hook_type hook;
};
