/*
 * Synthesizes repeating music from a seed, so equal arguments give equal samples. Each section
 * draws a phrase of notes, then renders it several times, adding harmonics, a noisy onset and,
 * after the first pass, small differences. One generator supplies the notes and the differences in
 * turn, so the order and number of its draws decide everything that follows.
 */
#include "music_signal.h"

#include <cmath>

namespace testsupport {

namespace {

class Random {
public:
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    // Uniform in [0, 1).
    double next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        // Keeps the upper 24 bits and divides by 2^24, so the result stays below 1 and an index
        // such as next() * 10 stops at 9.
        return static_cast<double>(state_ >> 8) / 16777216.0;
    }

private:
    uint32_t state_;
};

struct Note {
    double frequency;
    double loudness;
    double brightness; // how fast the harmonics fall off
};

} // namespace

std::vector<float> music_signal(std::size_t frames, int rate, uint32_t seed, const MusicShape& shape)
{
    std::vector<float> out(frames, 0.0f);
    Random pick(seed);
    const std::size_t note_frames = static_cast<std::size_t>(shape.note_seconds * rate);
    const std::size_t phrase_frames = note_frames * static_cast<std::size_t>(shape.phrase_notes);
    const std::size_t section_frames = phrase_frames * static_cast<std::size_t>(shape.repeats);
    const double pi = 3.14159265358979323846;
    std::vector<Note> phrase;
    // Ends only because section_frames moves the start forward, so a note must last at least one
    // frame and phrase_notes and repeats must be at least 1. With the defaults at 48000 Hz a note
    // is 16800 frames and a section 806400.
    for (std::size_t section = 0; section * section_frames < frames; ++section) {
        phrase.clear();
        for (int k = 0; k < shape.phrase_notes; ++k) {
            // A pentatonic scale over two octaves from the key.
            static const int steps[] = { 0, 2, 4, 7, 9, 12, 14, 16, 19, 21 };
            const int step = steps[static_cast<int>(pick.next() * 10)];
            // Twelve steps make an octave: step 12 from 110 Hz gives 220 Hz. Braces evaluate left
            // to right, which fixes the order of the two draws.
            phrase.push_back({ shape.key_hz * std::pow(2.0, step / 12.0), 0.3 + 0.6 * pick.next(), 0.3 + 0.5 * pick.next() });
        }
        for (int repeat = 0; repeat < shape.repeats; ++repeat) {
            const std::size_t phrase_start = section * section_frames + static_cast<std::size_t>(repeat) * phrase_frames;
            for (int k = 0; k < shape.phrase_notes; ++k) {
                const std::size_t note_start = phrase_start + static_cast<std::size_t>(k) * note_frames;
                if (note_start >= frames)
                    break;
                const Note& note = phrase[static_cast<std::size_t>(k)];
                // A variation of 0.05 scales loudness by 0.95 to 1.05. The first pass draws
                // nothing here.
                const double loudness
                    = note.loudness * (repeat == 0 ? 1.0 : 1.0 + shape.variation * (pick.next() * 2 - 1));
                const double breath = repeat == 0 ? 0.0 : shape.variation;
                // The noise of the pluck at each onset is the same in every
                // repeat; the breath under the note differs between them.
                Random pluck(seed * 7919u + static_cast<uint32_t>(section * 131 + static_cast<std::size_t>(k)));
                for (std::size_t i = 0; i < note_frames && note_start + i < frames; ++i) {
                    const double t = static_cast<double>(i) / rate;
                    // Rises linearly over 5 ms to avoid a click, while the decay leaves about 0.12
                    // of the level after 0.35 s.
                    const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 6.0);
                    double value = 0;
                    double weight = 1;
                    for (int h = 1; h <= 6; ++h) {
                        value += weight * std::sin(2 * pi * note.frequency * h * t);
                        weight *= note.brightness;
                    }
                    value = value * 0.25 * loudness * envelope;
                    value += 0.3 * loudness * std::exp(-t * 200.0) * (pluck.next() * 2 - 1);
                    if (breath > 0)
                        value += breath * 0.2 * (pick.next() * 2 - 1);
                    out[note_start + i] += static_cast<float>(value);
                }
            }
        }
    }
    return out;
}

} // namespace testsupport
