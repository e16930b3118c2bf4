#pragma once

#include <string>
#include <vector>

#include "offset_solver.h"

namespace vellsync {

// A clip's own clock: where it starts, in seconds since midnight on its
// device's clock, and which clock says so ("ltc", "time_reference",
// "timecode", "creation_time"). LTC is one clock for every device that
// recorded it.
struct ClipClock {
    double seconds = -1;  // < 0: none
    std::string kind;
    // When its file says it was made (seconds since 1970, < 0 for none), as
    // written there: it tells a clip of another day.
    double made = -1;
    std::string made_text;
};

// A clip made this far from every clip of its device that sound placed is
// of another day, whatever its clock's time of day says.
constexpr double another_day_seconds = 12 * 3600.0;

// What a device's clock was found to be worth, checked against the clips of
// it that sound placed.
struct DeviceClock {
    int device = 0;
    std::string name;  // the device's, as the report gives it (set by the caller; "LTC" for the generator's)
    std::string kind;
    bool trusted = false;
    double offset = 0;       // shoot seconds = clock seconds / (1 + drift) + offset
    double difference = -1;  // the largest disagreement with sound, seconds; < 0 when none could be measured
    std::string why;         // why it is not trusted
};

// Clock and sound agree within this: a frame at 50 fps.
constexpr double clock_agreement_seconds = 0.02;
// A creation time counts whole seconds: it agrees with sound within one.
constexpr double creation_time_agreement_seconds = 1.0;
// Two clips of one device this far apart show a clock that ran between
// them: time of day, not a timecode that runs only while recording.
constexpr double free_run_gap_seconds = 1.0;

// Places by their clocks the groups of clips that sound could not tie to
// the shoot, where a clock of theirs runs with sound on its device's
// placed clips: LTC (the generator's, on any device) or a broadcast WAV's
// time reference from one such clip, a camera's timecode from two that lie
// apart (record-run timecode does not place across a gap), and where a
// device has nothing better its files' creation times, from two clips that
// agree with sound within a second. A clock never moves what sound placed. Then every
// clip gets what placed it, or why nothing did; the starts stay from 0.
// Returns each device's clock, for the devices that have one.
std::vector<DeviceClock> place_by_clocks(const std::vector<SolverClip>& clips, const std::vector<ClipClock>& clocks,
                                         Solution& solution);

}  // namespace vellsync
