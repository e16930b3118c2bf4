// varnow's container reader on arbitrary file bytes: FFmpeg's demuxers and
// decoders behind it, then the channel mix-down and the stretch copy.
#include "fuzz_file.h"
#include "media_audio.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_file file(data, size);
    media::MediaAudioInfo info;
    std::string why;
    // Long inputs only take longer, not another path.
    std::vector<float> samples;
    media::MediaRead read = media::decode_media_audio(
        file.path(), info,
        [&](const float* frames, int64_t count) {
            for (int64_t i = 0; i < count * info.channels; ++i)
                samples.push_back(frames[i]);
            return samples.size() < (1u << 18);
        },
        why);
    if (read != media::MediaRead::read || info.channels <= 0 || info.rate <= 0)
        return 0;
    char name[] = "/tmp/varnow-media-fuzz-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0)
        return 0;
    ::close(fd);
    media::SoundFile out;
    if (out.open_write(name, media::media_output_format(info), 64))
        media::copy_partial_media(file.path(), out, -8, 64, why);
    out.close();
    ::unlink(name);
    return 0;
}
