// The unavoidable part of a varnow run: read and mix down every file with
// libsndfile and resample each signal once to the working rate.
#include <samplerate.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: varnow_floor WORKING_RATE FILE...\n");
        return 2;
    }
    const double working_rate = std::atof(argv[1]);
    double checksum = 0;
    for (int i = 2; i < argc; ++i) {
        SF_INFO info{};
        SNDFILE* f = sf_open(argv[i], SFM_READ, &info);
        if (!f)
            return 1;
        // Block by block, as varnow reads a long base: a day's recorder file
        // is more than memory holds, and more than one src_simple call takes.
        const double ratio = working_rate / info.samplerate;
        int error = 0;
        SRC_STATE* state = src_new(SRC_SINC_FASTEST, 1, &error);
        if (!state)
            return 1;
        const sf_count_t frames = 1 << 16;
        std::vector<float> block(static_cast<std::size_t>(frames * info.channels));
        std::vector<float> mono(static_cast<std::size_t>(frames));
        std::vector<float> out(static_cast<std::size_t>(std::ceil(frames * ratio)) + 16);
        for (sf_count_t done = 0; done < info.frames;) {
            const sf_count_t got = sf_readf_float(f, block.data(), frames);
            if (got <= 0)
                break;
            for (sf_count_t k = 0; k < got; ++k) {
                float sum = 0;
                for (int c = 0; c < info.channels; ++c)
                    sum += block[static_cast<std::size_t>(k * info.channels + c)];
                mono[static_cast<std::size_t>(k)] = sum / static_cast<float>(info.channels);
            }
            done += got;
            SRC_DATA data{};
            data.data_in = mono.data();
            data.input_frames = static_cast<long>(got);
            data.src_ratio = ratio;
            data.end_of_input = done >= info.frames;
            while (data.input_frames > 0 || data.end_of_input) {
                data.data_out = out.data();
                data.output_frames = static_cast<long>(out.size());
                if (src_process(state, &data) != 0)
                    break;
                if (data.output_frames_gen > 0)
                    checksum += out[0];
                data.data_in += data.input_frames_used;
                data.input_frames -= data.input_frames_used;
                if (data.input_frames == 0 && (!data.end_of_input || data.output_frames_gen == 0))
                    break;
            }
        }
        src_delete(state);
        sf_close(f);
    }
    std::printf("%g\n", checksum);
    return 0;
}
