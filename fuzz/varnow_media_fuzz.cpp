// varnow's container reader on arbitrary file bytes: FFmpeg's demuxers and
// decoders behind it, then the channel mix-down and the stretch copy.
#include "ffmpeg_source.h"
#include "fuzz_file.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_file file(data, size);
    media::MediaRead status;
    std::string why;
    std::unique_ptr<media::FfmpegSource> source = media::FfmpegSource::open(file.path(), status, why);
    if (!source)
        return 0;
    // Long inputs only take longer, not another path.
    std::vector<float> samples;
    int64_t reached = 0;
    if (!source->stream(0, 1 << 16,
                        [&](const float* frames, int64_t count) {
                            samples.insert(samples.end(), frames, frames + count * source->facts().channels);
                            return true;
                        },
                        reached, why))
        return 0;
    samples.clear();
    source->stream_average(
        [&](const float* mono, int64_t count) {
            samples.insert(samples.end(), mono, mono + count);
            return samples.size() < (1u << 16);
        },
        why);
    char name[] = "/tmp/varnow-media-fuzz-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0)
        return 0;
    ::close(fd);
    media::SoundFile out;
    if (out.open_write(name, source->output_format(), 64))
        source->copy_stretch(out, -8, 64, why);
    out.close();
    ::unlink(name);
    return 0;
}
