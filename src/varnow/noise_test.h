#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "engine/varnow.h"
#include "options.h"

namespace varnow {

// Test mode: finds the largest noise level at which most alignments of
// random noisy excerpts still match. Returns the exit status.
int do_test(const Options& options, std::ostream& out, std::ostream& err);

// Told of the run's steps, for the progress a person at a terminal sees.
class TestProgress {
public:
    virtual ~TestProgress() = default;
    // Before a line is written to the output.
    virtual void before_output() {}
    // After each trial of the level being tested.
    virtual void trial_done(double sigma, int32_t done, int32_t n) { (void)sigma, (void)done, (void)n; }
};

// One level: runs up to n trials through `trial`, stopping as soon as
// failures or successes exceed n / 2; an even split passes.
bool test_n(double sigma, int32_t n, const std::function<bool()>& trial, const Options& options, std::ostream& out,
            TestProgress* progress = nullptr);

class NoisyExcerpts;

// One trial: the next random excerpt, of length t, with Gaussian noise of
// sigma, aligned against the base; true if found within the threshold.
bool test_once(varnow_t* engine, NoisyExcerpts& excerpts, int64_t t, double base_rate, double sigma,
               double threshold);

// "Critical noise S (D db)" with D = 10 log10(1 / S^2).
std::string critical_noise_line(double sigma);

// to[i] = from[i] + Gaussian noise of sigma, drawn in order from the test's
// random source.
void noisy_copy(const float* from, float* to, int64_t count, double sigma);

}  // namespace varnow
