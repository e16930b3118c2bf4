#pragma once

#include <cstddef>
#include <vector>

#include "clip_sound.h"
#include "offset_solver.h"
#include "pair_match.h"

namespace vellsync {

// The shortest overlap sound places: a clip shorter than this is tied to
// nothing by sound.
constexpr double least_overlap_seconds = 3.0;

// Every pair of clips from different devices that may overlap, the
// shorter placed in the longer (a clip that starts before the other or ends
// after it too). The longer clips go first, each given to the engine once
// for all its pairs; a pair whose clips the matches so far already tie
// together without overlapping is not matched. Only matches the engine
// calls certain are kept. The pairs of one clip are shared among threads,
// each with an engine of its own, as many as memory allows; the result is
// the same with any number.
// `known` are ties found otherwise (a take split into files): they count
// as matches from the start. `engine_memory` bounds what the engines of one
// clip hold together.
std::vector<PairMatch> match_pairs(const std::vector<ClipSound>& clips, const std::vector<SolverClip>& solver_clips,
                                   std::vector<PairMatch> known, double working_rate, int threads,
                                   double engine_memory);

}  // namespace vellsync
