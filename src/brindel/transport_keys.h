#pragma once

#include <string>
#include <vector>

// An editor's transport keys, as the console and the control page take
// them: J plays backwards and L forwards, each press again in the same
// direction twice as fast (up to 4x); K pauses; the steps pause and move
// one frame; in and out go to the clip's in and out points.
enum class transport_key { shuttle_back, pause, shuttle_forward, step_back, step_forward, to_in, to_out, play_pause };

// The key a person pressed at the console: "j", "k", "l" (either case),
// ",", ".", "left", "right", "i", "o", " "; false for any other.
bool transport_key_named(const std::string& name, transport_key& key);

// What a key asks: the MVCP lines (for the player's unit 0) that do it,
// and the speed the unit has after them.
struct transport_action {
    std::vector<std::string> lines;
    int speed = 0;
};

// What `key` asks, given the unit's speed now (thousandths: 1000 is
// normal, 0 paused) and its clip's in and out.
transport_action transport_action_for(transport_key key, int speed, int in, int out);

// The speed a key press starts from: the one the last press asked for,
// while the player's status may not say it yet (presses a second apart at
// most), else the one the player reported.
class shuttle_speed {
public:
    int now(int reported, double seconds) const { return pressed && seconds - pressed_at < 1.0 ? asked : reported; }
    void asked_for(int speed, double seconds)
    {
        pressed = true;
        asked = speed;
        pressed_at = seconds;
    }

private:
    bool pressed = false;
    int asked = 0;
    double pressed_at = 0;
};

// The speed as a person reads it: "2x", "-1x", "0.5x".
std::string speed_word(int speed);
