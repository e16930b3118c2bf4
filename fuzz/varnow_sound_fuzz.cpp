// varnow's sound-file path on arbitrary file bytes: open, mix down, hand to the engine.
#include "engine/varnow.h"
#include "fuzz_file.h"
#include "sound_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_file file(data, size);
    media::SoundFile sound;
    if (!sound.open_read(file.path()))
        return 0;
    const SF_INFO& info = sound.info();
    // Long or oddly sampled inputs only make the engine slow, not different.
    if (info.frames > (1 << 16) || info.samplerate < 1000 || info.samplerate > 192000)
        return 0;
    std::vector<float> samples = media::read_sndfile_average(sound);
    if (samples.empty())
        return 0;
    varnow_t* engine = varnow_create(1000, 1);
    if (varnow_set_base_audio(engine, VARNOW_FORMAT_FLOAT, samples.data(), samples.size(), info.samplerate) == 0) {
        int64_t start = 0;
        uint64_t length = 0;
        varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, samples.data(), samples.size() / 2 + 1, info.samplerate,
                               &start, &length);
    }
    varnow_destroy(engine);
    return 0;
}
