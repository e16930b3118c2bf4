/*
 * Writes the samples through libsndfile, putting the time reference in the header before any
 * audio, and folds the result of each step into one answer.
 */
#include "bwf_file.h"

#include <sndfile.h>

#include <cstdint>
#include <cstring>

namespace testsupport {

bool write_bwf(const std::string& path, int rate, const std::vector<float>& samples, long long reference)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    bool ok = true;
    if (reference >= 0) {
        SF_BROADCAST_INFO bext;
        std::memset(&bext, 0, sizeof bext);
        // The 64-bit count is stored as two halves: 5000000000 gives low 705032704 and high 1.
        bext.time_reference_low = static_cast<uint32_t>(reference);
        bext.time_reference_high = static_cast<uint32_t>(reference >> 32);
        ok = sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    }
    ok = sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size())) ==
             static_cast<sf_count_t>(samples.size()) &&
        ok;
    // sf_close comes first so that the file is closed even when an earlier step failed.
    return sf_close(f) == 0 && ok;
}

} // namespace testsupport
