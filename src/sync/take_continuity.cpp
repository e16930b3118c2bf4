/*
 * Decides from time references, rates, channel counts and lengths alone, without comparing
 * samples; the shorter overload probes both files and passes their times on.
 */
#include "take_continuity.h"

#include <cmath>

#include "media_facts.h"
#include "sound_files.h"

namespace vellsync {

bool sound_continues(const std::string& earlier, const std::string& later) {
    return sound_continues(earlier, editors::probe_media_facts(earlier).timecode_seconds, later,
                           editors::probe_media_facts(later).timecode_seconds);
}

bool sound_continues(const std::string& earlier, double from, const std::string& later, double to) {
    // Settled before either file is opened.
    if (from < 0 || to < 0) return false;
    media::SoundFile a, b;
    if (!a.open_read(earlier) || !b.open_read(later)) return false;
    const SF_INFO &x = a.info(), &y = b.info();
    if (x.samplerate != y.samplerate || x.channels != y.channels || x.samplerate <= 0) return false;
    const double end = from + static_cast<double>(x.frames) / x.samplerate;
    // Half a sample of slack absorbs rounding in the seconds: about 10.4 microseconds at 48000 Hz.
    return std::fabs(to - end) <= 0.5 / x.samplerate;
}

}  // namespace vellsync
