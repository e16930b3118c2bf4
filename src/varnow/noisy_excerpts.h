#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <vector>

namespace varnow {

// The noise test's excerpts: each trial's random start in the base, then its
// Gaussian noise, one value per sample, drawn from the test's random source
// in that order. The draws do not depend on the noise level (it only scales
// them), so with `ahead` the next trial's are made on a thread of their own
// while the current trial is aligned; the excerpts are the same either way.
class NoisyExcerpts {
public:
    NoisyExcerpts(const float* base, int64_t base_length, int64_t length, bool ahead);
    ~NoisyExcerpts();
    NoisyExcerpts(const NoisyExcerpts&) = delete;
    NoisyExcerpts& operator=(const NoisyExcerpts&) = delete;

    // Writes the next excerpt, with noise of deviation `sigma`, to `to`
    // (`length` samples); returns where in the base it starts.
    int64_t next(double sigma, float* to);

private:
    void draw();

    const float* base_;
    int64_t base_length_;
    int64_t length_;
    bool ahead_;
    int64_t start_ = 0;
    std::vector<double> unit_noise_;
    std::future<void> drawing_;
    std::atomic<bool> stop_{false};
};

}  // namespace varnow
