#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio_source.h"
#include "engine/varnow.h"
#include "options.h"
#include "run_log.h"
#include "sound_files.h"

namespace varnow {

// The base as the run keeps it: the source outputs are copied from, and
// for a long sound file a second handle the engine reads back from.
struct BaseRead {
    std::unique_ptr<media::AudioSource> sound;
    media::SoundFile reread;  // the same file, opened again for the engine to read back from
    bool video = false;       // it holds pictures as well
    SF_INFO info{};           // its format (a container's: the WAV its outputs are)
};

// Reads the base and gives it to the engine. False after saying why, on
// standard error and in the report.
bool read_base(const Options& options, varnow_t* engine, BaseRead& base, RunLog& log);

// One track's sound, its channels averaged, at its own rate; `why` says why
// it cannot be mapped when that is known before (then it has no samples).
struct TrackRead {
    std::vector<float> samples;
    double rate = 0;
    bool video = false;
    std::string why;
    std::optional<CutShort> cut_short;
};

// Warnings (a file cut short, a WAV whose sizes wrapped) go to `terminal`.
TrackRead read_track(const std::string& name, TerminalView& terminal);

}  // namespace varnow
