#pragma once

#include <string>
#include <vector>

#include "offset_solver.h"
#include "sync_report.h"

namespace vellsync {

// The reference device's sound (the recorder's, as a rule) under each other
// device's placed clip, as long as the clip, so that an editor can put it
// under the camera's picture, at `targets[i]` for clips[i] (see below), in
// the format of the reference file it comes from. A clip that lies across two of the reference device's files
// takes each part from its own, and silence where none is. With `at_pace`,
// it follows the clip's clock drift, so it stays with the clip to its end.
// Clips the reference device's sound files do not overlap get none.
// `outputs[i]` is the file written for clips[i], or empty. False with `why`
// when a file cannot be written.
bool write_reference_sounds(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                            const std::vector<SolverClip>& solver_clips, const Solution& solution, bool at_pace,
                            const std::vector<std::string>& targets, std::vector<std::string>& outputs,
                            std::string& why);

// Where each file's reference sound would go: `folder`/DEVICE/NAME.wav (a
// slash in DEVICE made an underscore), NAME the file's name without its
// extension, or with it where two files would share a name (x.wav.wav,
// x.flac.wav); no two the same. Known before anything is read, so that
// none can be checked against the inputs too late.
std::vector<std::string> reference_sound_paths(const std::vector<ShootFile>& files, const std::string& folder);

}  // namespace vellsync
