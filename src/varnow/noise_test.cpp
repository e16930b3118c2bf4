#include "noise_test.h"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <boost/random/uniform_int_distribution.hpp>

#include "engine_handle.h"
#include "random_source.h"
#include "sound_files.h"

namespace varnow {

namespace {

template <typename... Values>
std::string printf_g(const char* format, Values... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Excerpt starts are drawn as signed 32-bit numbers, which keeps every run's
// draws (and so its seeded results) as they are; a base too long for that
// range would overflow it, so it draws over 64 bits instead.
int64_t random_start(int64_t highest) {
    if (highest <= std::numeric_limits<int32_t>::max()) return randi(0, static_cast<int32_t>(highest));
    boost::random::uniform_int_distribution<int64_t> distribution(0, highest);
    return distribution(gen);
}

}  // namespace

std::string critical_noise_line(double sigma) {
    return printf_g("Critical noise %g (%g db)\n", sigma, 10 * std::log10(1 / (sigma * sigma)));
}

void add_gaussian_noise(float* samples, int64_t count, double sigma) {
    for (int64_t i = 0; i < count; ++i) samples[i] = static_cast<float>(samples[i] + randn(0.0, sigma));
}

bool test_once(varnow_t* engine, const float* base, int64_t base_length, double base_rate, int64_t t, double sigma,
               double threshold) {
    const int64_t s = random_start(base_length - t - 1);
    std::vector<float> excerpt(base + s, base + s + t);
    add_gaussian_noise(excerpt.data(), t, sigma);
    int64_t found = 0;
    uint64_t length = 0;
    varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, excerpt.data(), static_cast<uint64_t>(t), base_rate, &found,
                           &length);
    return std::fabs(static_cast<double>(found - s)) < base_rate * threshold;
}

bool test_n(double sigma, int32_t n, const std::function<bool()>& trial, const Options& options, std::ostream& out) {
    if (!options.quiet) {
        out << printf_g("Testing with Sigma = %g\n", sigma);
        out.flush();
    }
    int32_t successes = 0, failures = 0;
    for (int32_t i = 0; i < n; ++i) {
        bool matched = trial();
        if (matched)
            ++successes;
        else
            ++failures;
        if (options.verbose) {
            out << (matched ? "Match Succeeded!\n" : "Match Failed!\n");
            out.flush();
        }
        if (failures > n / 2) return false;
        if (successes > n / 2) return true;
    }
    return true;
}

int do_test(const Options& options, std::ostream& out, std::ostream& err) {
    // Every trial allocates and frees the same few excerpt-sized buffers;
    // keeping them on the heap instead of fresh mappings spares the kernel
    // zeroing every page again on each trial.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    Engine engine = make_engine(options);

    std::vector<float> base;
    double base_rate = 0;
    {
        SoundFile file;
        if (!file.open_read(options.base_filename)) {
            err << "varnow: cannot open the base file " << options.base_filename << ": " << file.error() << "\n";
            return 1;
        }
        std::string why;
        if (!read_average_within_memory(file, base, why)) {
            err << "ERROR: Cannot hold the base file " << options.base_filename << " in memory: " << why << ".\n";
            return 1;
        }
        base_rate = static_cast<double>(file.info().samplerate);
    }
    const int64_t b = static_cast<int64_t>(base.size());
    const double t_exact = std::ceil(options.size_test_track * base_rate);
    if (!(t_exact < static_cast<double>(b))) {
        err << "ERROR: Track size larger than base size. Choose smaller track size or longer base.\n";
        return 1;
    }
    const int64_t t = static_cast<int64_t>(t_exact);
    if (varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), base_rate) != VARNOW_OK) {
        err << "ERROR: Cannot use the base file.\n";
        return 1;
    }

    auto trial_at = [&](double sigma) {
        return [&, sigma] { return test_once(engine.get(), base.data(), b, base_rate, t, sigma, options.threshold); };
    };
    auto passes = [&](double sigma) { return test_n(sigma, options.num_tries, trial_at(sigma), options, out); };

    double lo = 0, hi = 100;
    while (passes(hi)) {
        lo = hi;
        hi += 100;
    }
    while (hi - lo > 0.01) {
        double mid = (lo + hi) / 2;
        if (passes(mid))
            lo = mid;
        else
            hi = mid;
    }
    out << critical_noise_line((lo + hi) / 2);
    out.flush();
    return 0;
}

}  // namespace varnow
