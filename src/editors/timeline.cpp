/*
 * Turns a clip's seconds into frames and cuts what lies before the base: start -40 with length 100
 * gives at 0, in 40, length 60.
 */
#include "timeline.h"

namespace editors {

Span span_of(const TimelineClip& clip, const FrameRate& rate) {
    Span s{rate.frames_at(clip.start), 0, rate.frames_at(clip.length)};
    if (s.at < 0) {
        s.in = -s.at;
        s.length -= s.in;
        s.at = 0;
    }
    return s;
}

}  // namespace editors
