/*
 * Runs libltc's encoder one timecode frame at a time and gathers its output as floats until the
 * requested sample count is reached.
 */
#include "ltc_signal.h"

#include <ltc.h>

#include <cmath>

namespace testsupport {

std::vector<float> ltc_signal(int rate, double start_seconds, std::size_t frames)
{
    constexpr double fps = 25;
    LTCEncoder* encoder = ltc_encoder_create(rate, fps, LTC_TV_625_50, LTC_USE_DATE);
    ltc_encoder_set_volume(encoder, -12.0);
    // Counted in whole frames so the divisions are exact: 3661.04 s is frame 91526, labelled
    // 01:01:01:01.
    const long long first = std::llround(start_seconds * fps);
    SMPTETimecode t{};
    t.hours = static_cast<unsigned char>(first / (3600 * 25));
    t.mins = static_cast<unsigned char>(first / (60 * 25) % 60);
    t.secs = static_cast<unsigned char>(first / 25 % 60);
    t.frame = static_cast<unsigned char>(first % 25);
    t.days = 1;
    t.months = 1;
    ltc_encoder_set_timecode(encoder, &t);
    std::vector<float> out;
    while (out.size() < frames) {
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        const int made = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        // Encoder samples are unsigned bytes centred on 128, so 128 becomes 0 and 0 becomes -1;
        // the last timecode frame is cut off at `frames`.
        for (int k = 0; k < made && out.size() < frames; ++k)
            out.push_back((static_cast<float>(buffer[k]) - 128.0f) / 128.0f);
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    return out;
}

} // namespace testsupport
