// The coarse stage taken in blocks of the base against the one over the
// whole base: the same correlation at every lag (block edges included), the
// same peaks and spread, and the same place standing out of the
// phase-transformed fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/blocked_coarse_stage.h"
#include "engine/whole_coarse_stage.h"

namespace {

struct Destroy {
    void operator()(varnow_t* v) const { varnow_destroy(v); }
};

// Smoothed noise at the working rate, long enough for several blocks.
std::vector<float> coloured_noise(std::size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::vector<float> x(n);
    float last = 0;
    for (float& v : x) v = last = 0.7f * last + white(random);
    return x;
}

TEST(CoarseStage, BlocksOfTheBaseGiveWhatTheWholeBaseGives) {
    constexpr int rate = 1000;  // the working rate: the base is its own working copy
    const std::vector<float> base = coloured_noise(450000, 5);
    std::unique_ptr<varnow_t, Destroy> engine(varnow_create(rate, 3));
    ASSERT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
    varnow_t* v = engine.get();

    struct Case {
        const char* what;
        int64_t at;
        int64_t length;
        int polarity;
    };
    // Inside the base (one across the first block's edge), inverted, and
    // hanging over either end.
    const Case cases[] = {{"inside", 123456, 5000, 1},
                          {"over a block edge", 113000, 9000, 1},
                          {"inverted", 300000, 4000, -1},
                          {"over the start", -2000, 6000, 1},
                          {"over the end", 446000, 7000, 1}};
    // Noise 20 dB under the sound (the base is normalised to unit energy).
    const std::vector<float> noise = coloured_noise(10000, 9);
    const float noise_level = 0.1f / std::sqrt(static_cast<float>(base.size())) / 1.4f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        varnow::SampleBuffer track(static_cast<std::size_t>(c.length));
        for (int64_t i = 0; i < c.length; ++i) {
            const int64_t b = c.at + i;
            const float sound = b >= 0 && b < static_cast<int64_t>(base.size()) ? v->base_working[b] : 0.0f;
            track[static_cast<std::size_t>(i)] = c.polarity * sound + noise_level * noise[static_cast<std::size_t>(i)];
        }
        constexpr int64_t separation = 100;
        varnow::WholeCoarseStage whole(v, track, separation);
        varnow::BlockedCoarseStage blocked(v, track, separation, true);

        // The normalised correlation at every overlapping lag.
        double worst = 0;
        for (int64_t lag = -c.length + 1; lag < static_cast<int64_t>(base.size()); ++lag)
            worst = std::max(worst, std::fabs(static_cast<double>(whole.at(varnow::CoarseField::normalized, lag)) -
                                              blocked.at(varnow::CoarseField::normalized, lag)));
        EXPECT_LT(worst, 1e-4);

        const int64_t truth = c.at;
        EXPECT_EQ(blocked.highest_lag(), whole.highest_lag());
        EXPECT_EQ(blocked.strongest_peaks(varnow::CoarseField::plain, blocked.highest_lag(), 6),
                  whole.strongest_peaks(varnow::CoarseField::plain, whole.highest_lag(), 6));
        EXPECT_EQ(blocked.peaks_of(varnow::CoarseField::normalized, 8),
                  whole.peaks_of(varnow::CoarseField::normalized, 8));
        EXPECT_EQ(blocked.peaks_of(varnow::CoarseField::normalized, 1)[0], truth);
        EXPECT_NEAR(blocked.normalized_score(truth), whole.normalized_score(truth), 1e-5);
        EXPECT_NEAR(blocked.normalized_score(truth), c.polarity, 0.01);
        const varnow::Spread a = whole.spread(), b = blocked.spread();
        // Each is scaled by its own transform's size.
        const double scale =
            std::fabs(whole.at(varnow::CoarseField::plain, truth) / blocked.at(varnow::CoarseField::plain, truth));
        EXPECT_NEAR(b.deviation * scale / a.deviation, 1.0, 1e-4);
        EXPECT_FALSE(blocked.better_elsewhere(truth));
        EXPECT_TRUE(blocked.better_elsewhere(truth + 1000));

        // The phase-transformed fields are whitened block by block, so their
        // values differ; their peak is the same place, standing far out.
        for (varnow::CoarseField field : {varnow::CoarseField::whitened, varnow::CoarseField::levelled}) {
            EXPECT_EQ(blocked.peaks_of(field, 1)[0], truth);
            EXPECT_EQ(whole.peaks_of(field, 1)[0], truth);
        }
        const varnow::Significance s = blocked.significance_at(truth), w = whole.significance_at(truth);
        EXPECT_FALSE(s.highest_elsewhere);
        EXPECT_GT(s.peak_over_rest, varnow::significance_needed(s.lags));
        EXPECT_EQ(s.lags, w.lags);
        EXPECT_LT(s.second_share, 0.5);
        // Away from the place, the highest other value is the place itself.
        const varnow::Significance away = blocked.significance_at(truth + 5000);
        EXPECT_TRUE(away.highest_elsewhere);
        EXPECT_EQ(away.elsewhere_lag, truth);
    }
}

}  // namespace
