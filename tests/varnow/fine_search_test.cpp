// The fine search's lag against a plain computation of every lag's score:
// for each lag the products added with fused steps in increasing sample
// order, then the best by magnitude or by sign.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/fine_search.h"

namespace {

int64_t plain_best_lag(const std::vector<float>& base, const std::vector<float>& track, int64_t start,
                       int64_t first, int64_t end, int64_t w, int polarity) {
    std::vector<float> scores(static_cast<std::size_t>(2 * w + 1), 0.0f);
    for (int64_t p = first + w; p < end - w; ++p)
        for (int64_t k = 0; k < 2 * w + 1; ++k)
            scores[k] = std::fma(base[p], track[p - start - w + k], scores[k]);
    double best = -1e300;
    int64_t chosen = 0;
    for (int64_t k = 0; k < 2 * w + 1; ++k) {
        const double score = polarity == 0 ? std::fabs(scores[k]) : (polarity < 0 ? -1.0 : 1.0) * scores[k];
        if (score > best) {
            best = score;
            chosen = k;
        }
    }
    return chosen - w;
}

// Lag counts below, at and past the vector and register widths, with an
// odd window; noise in which the true lag is hidden a little.
TEST(FineSearch, EveryWindowWidthPicksThePlainLoopsLag) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> base(6000);
    for (float& x : base) x = noise(random);
    for (int64_t w : {0, 1, 3, 4, 5, 15, 31, 32, 33, 40, 63, 64, 65, 100, 150}) {
        for (int polarity : {0, 1, -1}) {
            const int64_t start = 1000, true_lag = w / 3;
            // The track is the base from start + true_lag, with noise of its own.
            std::vector<float> track(3000);
            for (std::size_t i = 0; i < track.size(); ++i)
                track[i] = (polarity < 0 ? -1.0f : 1.0f) * base[start + true_lag + i] + 0.8f * noise(random);
            const int64_t first = start + w, end = start + 3000 - w;
            const int64_t expected = plain_best_lag(base, track, start, first, end, w, polarity);
            EXPECT_EQ(varnow::best_fine_lag(base.data(), track.data(), start, first, end, w, polarity), expected)
                << "w " << w << " polarity " << polarity;
        }
    }
}

}  // namespace
