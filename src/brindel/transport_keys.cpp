/*
 * Turns a pressed key's name into an enum value, and that value into command text plus the speed
 * that will hold afterwards. Nothing is kept here between calls: the caller passes in the present
 * speed and carries the returned one to the next press.
 */
#include "transport_keys.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int normal = 1000;
// The fastest shuttle: what the player still shows as pictures.
constexpr int fastest = 4 * normal;

std::string play_at(int speed)
{
    return "exec play u0 " + std::to_string(speed);
}

} // namespace

// The match is exact, so "I" and "O" are refused although "J", "K" and "L" pass. On false, key is
// left as it was.
bool transport_key_named(const std::string& name, transport_key& key)
{
    static const struct {
        const char* name;
        transport_key key;
    } names[] = {{"j", transport_key::shuttle_back},    {"J", transport_key::shuttle_back},
                 {"k", transport_key::pause},           {"K", transport_key::pause},
                 {"l", transport_key::shuttle_forward}, {"L", transport_key::shuttle_forward},
                 {",", transport_key::step_back},       {"left", transport_key::step_back},
                 {".", transport_key::step_forward},    {"right", transport_key::step_forward},
                 {"i", transport_key::to_in},           {"o", transport_key::to_out},
                 {" ", transport_key::play_pause}};
    for (const auto& n : names)
        if (name == n.name) {
            key = n.key;
            return true;
        }
    return false;
}

transport_action transport_action_for(transport_key key, int speed, int in, int out)
{
    switch (key) {
    case transport_key::shuttle_back: {
        // Reversing never slows down step by step: 2000 goes straight to -1000. From there,
        // repeated presses give -2000, then -4000, where max holds it.
        const int to = speed >= 0 ? -normal : std::max(2 * speed, -fastest);
        return {{play_at(to)}, to};
    }
    case transport_key::shuttle_forward: {
        const int to = speed <= 0 ? normal : std::min(2 * speed, fastest);
        return {{play_at(to)}, to};
    }
    case transport_key::pause:
        return {{"exec pause u0"}, 0};
    case transport_key::play_pause:
        return speed == 0 ? transport_action{{play_at(normal)}, normal} : transport_action{{"exec pause u0"}, 0};
    case transport_key::step_back:
    case transport_key::step_forward: {
        const std::string step = key == transport_key::step_back ? "exec step u0 -1" : "exec step u0 1";
        if (speed == 0)
            return {{step}, 0};
        // The pause must come before the step, and the unit stays paused after it.
        return {{"exec pause u0", step}, 0};
    }
    case transport_key::to_in:
        // A jump keeps the speed; a negative point becomes frame 0.
        return {{"exec goto u0 " + std::to_string(std::max(in, 0))}, speed};
    case transport_key::to_out:
        return {{"exec goto u0 " + std::to_string(std::max(out, 0))}, speed};
    }
    return {{}, speed};
}

std::string speed_word(int speed)
{
    char text[32];
    // Whole multiples print as integers, so -2000 gives "-2x"; 500 gives "0.5x".
    if (speed % normal == 0)
        std::snprintf(text, sizeof text, "%dx", speed / normal);
    else
        std::snprintf(text, sizeof text, "%gx", speed / static_cast<double>(normal));
    return text;
}
