#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// Music-like material, mono at `rate`: notes (a few harmonics under a struck,
// decaying envelope) on a beat grid, grouped in phrases of `phrase_notes`
// notes. Each section plays one phrase `repeats` times, the way songs repeat
// a bar; `variation` (0..1) sets how much each repeat differs from the first
// in loudness per note and in a breath of noise under it. With variation 0
// the repeats are sample-exact copies of each other. Other songs differ in
// tempo (note_seconds) and key (key_hz, the scale's lowest note).
struct MusicShape {
    double note_seconds = 0.35;
    double key_hz = 110.0;
    int phrase_notes = 12;
    int repeats = 4;
    float variation = 0.05f;
};
std::vector<float> music_signal(std::size_t frames, int rate, uint32_t seed, const MusicShape& shape = {});

} // namespace testsupport
