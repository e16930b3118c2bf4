#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pair_match.h"

namespace vellsync {

// What the solver needs of a clip.
struct SolverClip {
    int device = 0;
    double seconds = 0;
};

struct SolvedClip {
    bool placed = false;
    double start = 0;  // seconds on the shoot's timeline: 0 is the earliest placed clip's start
    // Its device's clock against the device with the most sound its drift
    // was measured against.
    double drift_ppm = 0;
    bool drift_known = false;
    std::vector<std::size_t> matched_with;  // clips whose matches it agrees with
    double significance = 0;                // the strongest of those matches
    // The group of clips it is tied to (placed or not), and its start
    // against that group's first clip.
    std::size_t group = 0;
    double group_start = 0;
    // What placed it: "sound", "take" (only its tie to the file it
    // continues) or "clock" (then `clock` names it: "time_reference",
    // "timecode"); why not, when it is not placed.
    std::string placed_by;
    std::string clock;
    std::string reason;
    // 1 for the shoot; 2, 3, ... for a group of clips that sound ties to
    // each other but nothing ties to the shoot (its `start` then counts
    // from that group's own zero); 0 when not placed.
    int shoot_group = 0;
};

struct Solution {
    std::vector<SolvedClip> clips;
    // The device the drifts are measured against: the one with the most
    // sound (-1 when there are no clips).
    int reference_device = -1;
    std::vector<PairMatch> dropped;  // matches that contradict the stronger ones
    // Each device's clock drift against the reference, where matches tie it.
    std::vector<std::optional<double>> device_drifts;
};

// The weight of a tie between a file and the one that continues it: above
// any match's.
constexpr double continuing_significance = 1e9;

// Matches within this many seconds of what the stronger ones put together
// agree.
constexpr double agreement_seconds = 0.005;
// A match whose drift differs from its two devices' by more than this many
// ppm, plus this share of theirs, does not count.
constexpr double drift_agreement_ppm = 10;
constexpr double drift_agreement_share = 0.05;
// Two clips of one device may overlap by as much: what a camera's sound
// matched against another camera's may be off by.
constexpr double same_device_overlap_seconds = 0.1;
// Files of one device that end and start within this of each other are one
// take split in two, and are made to abut exactly.
constexpr double abutting_seconds = 0.002;

// The offsets as one consistent set. Each device's clock drift is the
// median of its matches' against each other device, chained along the
// pairs of devices with the most measures; a match whose own drift is far
// from what that gives is dropped, and the others' pairs are fitted
// together. A match's offset holds at the moment it was measured
// at, each clock at its pace. The matches are taken heaviest first, each joining two groups of clips unless it would
// lay two clips of one device over each other, and each within a group kept when it agrees and dropped when it does
// not. The largest group is the shoot; a clip outside it (overlapping nothing, or only clips it cannot be tied to) is
// not placed. With `refine`, the shoot's starts are then fitted to every kept match by weighted least squares (without,
// they are as the first matches set them: enough to tell which clips overlap). Clips are in path order, so that a
// device's files follow each other.
Solution solve_offsets(const std::vector<SolverClip>& clips, std::vector<PairMatch> matches, bool refine = true);

// The groups of two clips or more that are still not placed (sound ties
// them to each other, nothing to the shoot) are placed each on its own, as
// solve_offsets places the shoot from their own matches: groups 2, 3, ...
// in the order of their first clips, each from its own zero. The shoot's
// clips are group 1.
void place_groups_apart(const std::vector<SolverClip>& clips, const std::vector<PairMatch>& matches, Solution& s);

}  // namespace vellsync
