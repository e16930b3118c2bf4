// The unavoidable part of a varnow run: read and mix down every file with
// libsndfile and resample each signal once to the working rate.
#include <samplerate.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The first argument is the rate and the rest are files, taken in turn; a file that cannot be
// opened ends the run with status 1.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: varnow_floor WORKING_RATE FILE...\n");
        return 2;
    }
    const double working_rate = std::atof(argv[1]);
    double checksum = 0;
    for (int i = 2; i < argc; ++i) {
        // libsndfile wants the format field zero when it opens a file for reading.
        SF_INFO info{};
        SNDFILE* f = sf_open(argv[i], SFM_READ, &info);
        if (!f)
            return 1;
        std::vector<float> mono(static_cast<std::size_t>(info.frames));
        std::vector<float> block(static_cast<std::size_t>(1024 * info.channels));
        // The position moves by a full block even after a short read, so frames that never arrive
        // stay at the zeros mono was made with.
        for (sf_count_t done = 0; done < info.frames; done += 1024) {
            sf_count_t got = sf_readf_float(f, block.data(), 1024);
            for (sf_count_t k = 0; k < got && done + k < info.frames; ++k) {
                float sum = 0;
                for (int c = 0; c < info.channels; ++c)
                    sum += block[static_cast<std::size_t>(k * info.channels + c)];
                mono[static_cast<std::size_t>(done + k)] = sum / static_cast<float>(info.channels);
            }
        }
        sf_close(f);
        const double ratio = working_rate / info.samplerate;
        // One spare sample above the rounded-up length: 1001 frames at ratio 0.5 give 501 + 1 =
        // 502. It also keeps out[0] valid for a file without frames.
        std::vector<float> out(static_cast<std::size_t>(std::ceil(mono.size() * ratio)) + 1);
        SRC_DATA data{};
        data.data_in = mono.data();
        data.data_out = out.data();
        data.input_frames = static_cast<long>(mono.size());
        data.output_frames = static_cast<long>(out.size());
        data.src_ratio = ratio;
        src_simple(&data, SRC_SINC_FASTEST, 1);
        // Makes the printed result depend on each file's resampling.
        checksum += out[0];
    }
    std::printf("%g\n", checksum);
    return 0;
}
