// Work shared out among threads gives the very bits one thread gives: the
// fine search's lag, the normalised score, the normalised signal and the
// noise test's excerpts drawn ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/fine_search.h"
#include "engine/signal_ops.h"
#include "noisy_excerpts.h"
#include "random_source.h"

namespace {

// Long enough for every step here to be shared, with a slow swell so that
// the mean and the sums are not trivial.
std::vector<float> long_signal(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.3f + 0.5f * std::sin(static_cast<float>(i) * 1e-4f) + noise(random);
    return x;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(SharedWork, NormalisingIsTheSameOnAnyNumberOfThreads) {
    for (std::size_t n : {std::size_t(5), std::size_t(1) << 20, (std::size_t(3) << 20) + 7}) {
        const std::vector<float> signal = long_signal(n, 1);
        std::vector<float> alone = signal;
        varnow::normalize(alone.data(), alone.size(), 1);
        for (int threads : {2, 3, 8}) {
            std::vector<float> shared = signal;
            varnow::normalize(shared.data(), shared.size(), threads);
            EXPECT_TRUE(same_bits(alone, shared)) << n << " samples, " << threads << " threads";
        }
    }
}

TEST(SharedWork, ScoresAndLagsAreTheSameOnAnyNumberOfThreads) {
    const std::vector<float> base = long_signal(3200000, 2);
    const int64_t start = 70000;
    std::vector<float> track(3000000);
    for (std::size_t i = 0; i < track.size(); ++i) track[i] = base[start + 5 + i] * 0.05f + base[i];
    // The score over the whole overlap, and over a track hanging off the end.
    for (int64_t at : {start, int64_t(400000)}) {
        const double alone = varnow::normalized_score(base.data(), static_cast<int64_t>(base.size()), track.data(),
                                                      static_cast<int64_t>(track.size()), at, 1);
        for (int threads : {2, 3, 8})
            EXPECT_EQ(varnow::normalized_score(base.data(), static_cast<int64_t>(base.size()), track.data(),
                                               static_cast<int64_t>(track.size()), at, threads),
                      alone)
                << at << ", " << threads << " threads";
    }
    // Lag counts within one register, across several and across tiles; the
    // track is mostly unrelated, so the lag rests on small differences.
    const std::vector<float> near = std::vector<float>(track.begin(), track.begin() + 400000);
    for (int64_t w : {3, 23, 40, 150}) {
        for (int polarity : {0, 1, -1}) {
            const int64_t first = start + w, end = start + static_cast<int64_t>(near.size()) - w;
            const int64_t alone = varnow::best_fine_lag(base.data(), near.data(), start, first, end, w, polarity, 1);
            for (int threads : {2, 3, 8})
                EXPECT_EQ(varnow::best_fine_lag(base.data(), near.data(), start, first, end, w, polarity, threads),
                          alone)
                    << "w " << w << " polarity " << polarity << ", " << threads << " threads";
        }
    }
}

// The excerpts drawn one trial ahead are the ones drawn as each trial comes,
// whatever the noise level of each trial.
TEST(SharedWork, ExcerptsDrawnAheadAreTheExcerptsDrawnInTurn) {
    const std::vector<float> base = long_signal(200000, 3);
    const int64_t length = 50000;
    const double sigmas[] = {0.5, 40.0, 0.01, 3.0};
    auto excerpts = [&](bool ahead) {
        varnow::gen.seed(11);
        std::vector<std::vector<float>> all;
        varnow::NoisyExcerpts source(base.data(), static_cast<int64_t>(base.size()), length, ahead);
        for (double sigma : sigmas) {
            std::vector<float> excerpt(static_cast<std::size_t>(length) + 1);
            excerpt.back() = static_cast<float>(source.next(sigma, excerpt.data()));
            all.push_back(std::move(excerpt));
        }
        return all;
    };
    const auto in_turn = excerpts(false);
    const auto ahead = excerpts(true);
    ASSERT_EQ(ahead.size(), in_turn.size());
    for (std::size_t i = 0; i < in_turn.size(); ++i)
        EXPECT_TRUE(same_bits(ahead[i], in_turn[i])) << "excerpt " << i << " (start as last sample)";
}

}  // namespace
