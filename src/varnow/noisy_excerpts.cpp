#include "noisy_excerpts.h"

#include <limits>
#include <new>

#include <boost/random/normal_distribution.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "noise_test.h"
#include "random_source.h"

namespace varnow {

namespace {

// Excerpt starts are drawn as signed 32-bit numbers, which keeps every run's
// draws (and so its seeded results) as they are; a base too long for that
// range would overflow it, so it draws over 64 bits instead.
int64_t random_start(int64_t highest) {
    if (highest <= std::numeric_limits<int32_t>::max()) return randi(0, static_cast<int32_t>(highest));
    boost::random::uniform_int_distribution<int64_t> distribution(0, highest);
    return distribution(gen);
}

}  // namespace

NoisyExcerpts::NoisyExcerpts(const float* base, int64_t base_length, int64_t length, bool ahead)
    : base_(base), base_length_(base_length), length_(length), ahead_(ahead) {
    if (!ahead_) return;
    try {
        unit_noise_.resize(static_cast<std::size_t>(length_));
    } catch (const std::bad_alloc&) {
        ahead_ = false;  // drawn as each trial comes, as without a thread to spare
    }
}

NoisyExcerpts::~NoisyExcerpts() {
    stop_ = true;
    if (drawing_.valid()) drawing_.wait();
}

void NoisyExcerpts::draw() {
    start_ = random_start(base_length_ - length_ - 1);
    // Deviation 1 gives the same values a deviation of sigma scales: both
    // are the unit draw times the deviation, plus a mean of 0.
    boost::random::normal_distribution<double> unit(0.0, 1.0);
    double* noise = unit_noise_.data();
    for (int64_t i = 0; i < length_; ++i) {
        // Left unfinished when the test ends: nothing draws after it.
        if ((i & 0xffff) == 0 && stop_.load(std::memory_order_relaxed)) return;
        noise[i] = unit(gen);
    }
}

int64_t NoisyExcerpts::next(double sigma, float* to) {
    if (!ahead_) {
        const int64_t start = random_start(base_length_ - length_ - 1);
        noisy_copy(base_ + start, to, length_, sigma);
        return start;
    }
    if (drawing_.valid())
        drawing_.get();
    else
        draw();
    const int64_t start = start_;
    const float* from = base_ + start;
    const double* noise = unit_noise_.data();
    for (int64_t i = 0; i < length_; ++i) to[i] = static_cast<float>(from[i] + (noise[i] * sigma + 0.0));
    drawing_ = std::async(std::launch::async, [this] { draw(); });
    return start;
}

}  // namespace varnow
