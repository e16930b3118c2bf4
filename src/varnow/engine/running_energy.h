#pragma once

#include <cstddef>
#include <vector>

namespace varnow {

// The running energy of a signal: entry i is the sum of squares of samples
// [0, i), added in order in double precision. Only every 16th sum is kept;
// the others are added up again from the one before them, the same
// additions in the same order, so each entry is the number a full table
// holds, in an eighth of the memory a long base's table took. The signal
// must outlive it.
class RunningEnergy {
public:
    RunningEnergy() = default;
    RunningEnergy(const float* samples, std::size_t n);

    double operator[](std::size_t i) const {
        const std::size_t kept = i / stride;
        double total = kept_[kept];
        for (std::size_t j = kept * stride; j < i; ++j) total += static_cast<double>(samples_[j]) * samples_[j];
        return total;
    }
    std::size_t size() const { return n_ + 1; }

private:
    static constexpr std::size_t stride = 16;
    const float* samples_ = nullptr;
    std::size_t n_ = 0;
    std::vector<double> kept_{0.0};
};

}  // namespace varnow
