#include "noise_test.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/random/normal_distribution.hpp>

#include "engine_handle.h"
#include "noisy_excerpts.h"
#include "random_source.h"
#include "sound_files.h"
#include "terminal_view.h"

namespace varnow {

namespace {

template <typename... Values>
std::string printf_g(const char* format, Values... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The level, the trials done and an estimate of the time left, on one line
// rewritten after every trial. The search first climbs in steps of 100
// until a level fails, then halves the interval down to 0.01; the estimate
// counts the halvings still to come at the trials a level has taken so far.
class LevelProgress : public TestProgress {
public:
    explicit LevelProgress(TerminalView& view) : view_(view), start_(std::chrono::steady_clock::now()) {}

    // A new level starts: the previous one is done.
    void set_interval(double lo, double hi, bool climbing) {
        lo_ = lo;
        hi_ = hi;
        climbing_ = climbing;
        trials_in_done_levels_ = trials_;
        ++level_;
    }
    void before_output() override { view_.clear(); }
    void trial_done(double sigma, int32_t done, int32_t n) override {
        ++trials_;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double per_trial = elapsed / trials_;
        const double per_level = level_ > 1 ? double(trials_in_done_levels_) / (level_ - 1) : n / 2 + 1;
        const double halvings = hi_ - lo_ > 0.01 ? std::ceil(std::log2((hi_ - lo_) / 0.01)) : 0;
        // A level that climbs still has all its halvings ahead, from a width of 100.
        const double levels_left = climbing_ ? std::ceil(std::log2(100 / 0.01)) : halvings - 1;
        const double trials_left = std::max(0.0, n / 2 + 1.0 - done) + std::max(0.0, levels_left) * per_level;
        const int64_t seconds = static_cast<int64_t>(std::llround(trials_left * per_trial));
        view_.progress(printf_g("Testing noise %g (level %d): %d of %d trials, about %s left%s", sigma, level_, done, n,
                                clock_time(seconds * 1000, 1000).substr(0, 8).c_str(), climbing_ ? " or more" : ""));
    }

private:
    TerminalView& view_;
    std::chrono::steady_clock::time_point start_;
    double lo_ = 0, hi_ = 0;
    bool climbing_ = true;
    int level_ = 0;
    int64_t trials_ = 0;
    int64_t trials_in_done_levels_ = 0;
};

}  // namespace

std::string critical_noise_line(double sigma) {
    return printf_g("Critical noise %g (%g db)\n", sigma, 10 * std::log10(1 / (sigma * sigma)));
}

void noisy_copy(const float* from, float* to, int64_t count, double sigma) {
    // One distribution for the whole run of samples draws exactly what one
    // per sample would (it keeps nothing between draws), without the calls.
    boost::random::normal_distribution<double> noise(0.0, sigma);
    for (int64_t i = 0; i < count; ++i) to[i] = static_cast<float>(from[i] + noise(gen));
}

bool test_once(varnow_t* engine, NoisyExcerpts& excerpts, int64_t t, double base_rate, double sigma, double threshold) {
    // Left uninitialised: every sample is written by the copy.
    std::unique_ptr<float[]> excerpt(new float[static_cast<std::size_t>(t)]);
    const int64_t s = excerpts.next(sigma, excerpt.get());
    int64_t found = 0;
    uint64_t length = 0;
    varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, excerpt.get(), static_cast<uint64_t>(t), base_rate, &found,
                           &length);
    return std::fabs(static_cast<double>(found - s)) < base_rate * threshold;
}

bool test_n(double sigma, int32_t n, const std::function<bool()>& trial, const Options& options, std::ostream& out,
            TestProgress* progress) {
    TestProgress silent;
    if (!progress) progress = &silent;
    if (!options.quiet) {
        progress->before_output();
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
            progress->before_output();
            out << (matched ? "Match Succeeded!\n" : "Match Failed!\n");
            out.flush();
        }
        progress->trial_done(sigma, i + 1, n);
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
    const bool terminal = isatty(STDERR_FILENO) == 1 && !options.quiet;
    TerminalView view(err, terminal, false);
    view.progress("Reading the base " + options.base_filename + " ...");

    std::vector<float> base;
    double base_rate = 0;
    {
        media::SoundFile file;
        if (!file.open_read(options.base_filename)) {
            view.say("varnow: cannot open the base file " + options.base_filename + ": " + file.error() + "\n");
            return 1;
        }
        std::string why;
        if (!media::read_average_within_memory(file, base, why)) {
            view.say("ERROR: Cannot hold the base file " + options.base_filename + " in memory: " + why + ".\n");
            return 1;
        }
        base_rate = static_cast<double>(file.info().samplerate);
    }
    const int64_t b = static_cast<int64_t>(base.size());
    const double t_exact = std::ceil(options.size_test_track * base_rate);
    view.clear();
    if (!(t_exact < static_cast<double>(b))) {
        err << "ERROR: Track size larger than base size. Choose smaller track size or longer base.\n";
        return 1;
    }
    const int64_t t = static_cast<int64_t>(t_exact);
    if (varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), base_rate) != VARNOW_OK) {
        err << "ERROR: Cannot use the base file.\n";
        return 1;
    }

    // With a second thread, each trial's noise is drawn while the one before is aligned.
    NoisyExcerpts excerpts(base.data(), b, t, options.num_threads > 1);
    auto trial_at = [&](double sigma) {
        return [&, sigma] { return test_once(engine.get(), excerpts, t, base_rate, sigma, options.threshold); };
    };
    LevelProgress progress(view);
    auto passes = [&](double sigma) {
        return test_n(sigma, options.num_tries, trial_at(sigma), options, out, &progress);
    };

    double lo = 0, hi = 100;
    progress.set_interval(lo, hi, true);
    while (passes(hi)) {
        lo = hi;
        hi += 100;
        progress.set_interval(lo, hi, true);
    }
    while (hi - lo > 0.01) {
        double mid = (lo + hi) / 2;
        progress.set_interval(lo, hi, false);
        if (passes(mid))
            lo = mid;
        else
            hi = mid;
    }
    view.clear();
    out << critical_noise_line((lo + hi) / 2);
    out.flush();
    return 0;
}

}  // namespace varnow
