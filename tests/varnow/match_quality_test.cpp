// Placement on music that repeats, and the quality the engine reports with
// it: verdict, polarity, normalised score, ambiguity and clock drift.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "clock_drift.h"
#include "engine/varnow.h"
#include "music_signal.h"

namespace {

constexpr int rate = 48000;

struct Destroy {
    void operator()(varnow_t* v) const { varnow_destroy(v); }
};
using Engine = std::unique_ptr<varnow_t, Destroy>;

struct Placed {
    int64_t start = 0;
    varnow_match_quality quality{};
};

Engine engine_on(const std::vector<float>& base) {
    Engine engine(varnow_create(1000.0, 2));
    EXPECT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
    return engine;
}

Placed place(varnow_t* engine, const std::vector<float>& clip) {
    Placed p;
    uint64_t length = 0;
    EXPECT_EQ(varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, clip.data(), clip.size(), rate, &p.start, &length),
              0);
    EXPECT_EQ(varnow_get_match_quality(engine, &p.quality), 0);
    return p;
}

std::vector<float> cut(const std::vector<float>& from, int64_t start, int64_t frames) {
    return std::vector<float>(from.begin() + start, from.begin() + start + frames);
}

// Two minutes of music whose phrases repeat four times each, every repeat a
// little louder or softer per note than the first.
class MatchQuality : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = new std::vector<float>(testsupport::music_signal(120 * rate, rate, 1));
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }
    void SetUp() override { engine = engine_on(*base_); }
    static const std::vector<float>& base() { return *base_; }
    Engine engine;

private:
    static std::vector<float>* base_;
};
std::vector<float>* MatchQuality::base_ = nullptr;

// Short clips whose highest working-rate peak is on a neighbouring repeat
// (louder there, or closer to the coarse grid): the base's own rate decides.
TEST_F(MatchQuality, ShortClipsInNearRepeatsAreOnTheTrueRepeat) {
    for (int64_t s : {5294810, 4940430, 2115835, 1938645, 4586050, 4054480, 1229885, 1052695, 3700100}) {
        const Placed p = place(engine.get(), cut(base(), s, 5 * rate));
        EXPECT_EQ(p.start, s);
        EXPECT_GT(p.quality.ncc, 0.999) << s;
        EXPECT_EQ(p.quality.polarity, 1) << s;
        EXPECT_NE(p.quality.verdict, VARNOW_MATCH_NO) << s;
        EXPECT_EQ(p.quality.drift_known, 0) << s;
    }
}

TEST_F(MatchQuality, CopiesAndInvertedCopiesArePlacedExactly) {
    struct Case {
        int64_t start;
        int polarity;
    };
    for (Case c : {Case{48000 * 7 + 11, 1}, Case{48000 * 60 + 4321, 1}, Case{48000 * 13 + 5, -1},
                   Case{48000 * 71 + 999, -1}, Case{48000 * 99 + 1, -1}}) {
        std::vector<float> clip = cut(base(), c.start, 20 * rate);
        for (float& x : clip) x *= static_cast<float>(c.polarity);
        const Placed p = place(engine.get(), clip);
        EXPECT_EQ(p.start, c.start);
        EXPECT_EQ(p.quality.polarity, c.polarity) << c.start;
        EXPECT_GT(std::fabs(p.quality.ncc), 0.999) << c.start;
        EXPECT_EQ(p.quality.verdict, VARNOW_MATCH_YES) << c.start;
        EXPECT_GE(p.quality.psr, 1.05) << c.start;
        EXPECT_GE(p.quality.z, 12) << c.start;
    }
}

TEST_F(MatchQuality, OtherSongsAreNotInTheBase) {
    for (int k = 0; k < 3; ++k) {
        testsupport::MusicShape song;
        song.note_seconds = 0.27 + 0.05 * k;
        song.key_hz = 98.0 * std::pow(2.0, (k + 2) / 12.0);
        const Placed p =
            place(engine.get(), testsupport::music_signal(15 * rate, rate, 50 + static_cast<uint32_t>(k), song));
        EXPECT_EQ(p.quality.verdict, VARNOW_MATCH_NO) << k << ": ncc " << p.quality.ncc << ", psr " << p.quality.psr;
        EXPECT_LT(p.quality.z, 12) << k;
    }
}

TEST(MatchQualityRepeats, AnExactRepeatIsAmbiguous) {
    testsupport::MusicShape exact;
    exact.variation = 0;
    const std::vector<float> base = testsupport::music_signal(60 * rate, rate, 3, exact);
    Engine engine = engine_on(base);
    const int64_t phrase = static_cast<int64_t>(exact.note_seconds * rate) * exact.phrase_notes;
    const int64_t section = phrase * exact.repeats;
    const int64_t s = section + phrase + 12345;
    const Placed p = place(engine.get(), cut(base, s, 3 * rate));
    EXPECT_EQ(p.quality.verdict, VARNOW_MATCH_AMBIGUOUS);
    EXPECT_LT(p.quality.psr, 1.05);
    // Any of the section's repeats is as right as the others.
    EXPECT_EQ((p.start - s) % phrase, 0);
    EXPECT_GE(p.start, section);
    EXPECT_LT(p.start, 2 * section);
}

// Music with near repeats whose middle is quiet: 15 s at -40 dB and 10 s at
// -20 dB. The raw coarse peak of a clip from a quiet stretch lies on a loud
// repeat of its bar, and its peak stands hardly out of the spread; a song
// alike in timbre has places that fit it a little.
TEST(MatchQualityQuietPassages, CopiesArePlacedAndJudgedByTheirScore) {
    std::vector<float> base = testsupport::music_signal(90 * rate, rate, 5);
    for (int64_t i = 40 * rate; i < 55 * rate; ++i) base[static_cast<std::size_t>(i)] *= 0.01f;
    for (int64_t i = 70 * rate; i < 80 * rate; ++i) base[static_cast<std::size_t>(i)] *= 0.1f;
    Engine engine = engine_on(base);
    struct Case {
        const char* what;
        std::vector<float> clip;
        int64_t start;  // -1: not in the base
    };
    const Case cases[] = {
        {"5 s at -40 dB", cut(base, 42 * rate, 5 * rate), 42 * rate},
        {"3 s at -20 dB", cut(base, 74 * rate + 14400, 3 * rate), 74 * rate + 14400},
        {"10 s of another song", testsupport::music_signal(10 * rate, rate, 7), -1},
    };
    for (const Case& c : cases) {
        const Placed p = place(engine.get(), c.clip);
        if (c.start < 0) {
            EXPECT_NE(p.quality.verdict, VARNOW_MATCH_YES)
                << c.what << ": ncc " << p.quality.ncc << ", psr " << p.quality.psr << ", z " << p.quality.z;
            continue;
        }
        EXPECT_EQ(p.start, c.start) << c.what;
        EXPECT_GT(p.quality.ncc, 0.999) << c.what;
        EXPECT_LT(p.quality.z, 12) << c.what;  // the old verdict's floor
        EXPECT_EQ(p.quality.verdict, VARNOW_MATCH_YES) << c.what << ": psr " << p.quality.psr;
    }
}

TEST_F(MatchQuality, ClockDriftOfLongTracksIsMeasured) {
    struct Case {
        int64_t start;
        double ppm;
    };
    for (Case c : {Case{48000 * 3 + 77, 100}, Case{48000 * 40 + 5, -20}, Case{48000 * 20, 500}}) {
        const std::vector<float> clip = testsupport::drifted(cut(base(), c.start, 70 * rate), c.ppm);
        ASSERT_FALSE(clip.empty());
        const Placed p = place(engine.get(), clip);
        ASSERT_EQ(p.quality.drift_known, 1) << c.ppm;
        EXPECT_NEAR(p.quality.drift_ppm, c.ppm, 5) << c.ppm;
        EXPECT_NEAR(static_cast<double>(p.quality.first_sample), static_cast<double>(c.start), 48) << c.ppm;
        EXPECT_NEAR(static_cast<double>(p.start), static_cast<double>(c.start), 48) << c.ppm;
        EXPECT_EQ(p.quality.verdict, VARNOW_MATCH_YES) << c.ppm;
    }
    // An untouched long copy: no drift, and its start unchanged.
    const Placed p = place(engine.get(), cut(base(), 48000 * 30 + 3, 61 * rate));
    EXPECT_EQ(p.quality.drift_known, 1);
    EXPECT_NEAR(p.quality.drift_ppm, 0, 0.5);
    EXPECT_EQ(p.start, 48000 * 30 + 3);
    EXPECT_EQ(p.quality.first_sample, 48000 * 30 + 3);
}

TEST(MatchQualityCall, StatusCodes) {
    varnow_match_quality q{};
    q.ncc = 42;
    EXPECT_EQ(varnow_get_match_quality(nullptr, &q), VARNOW_NULL_OBJECT);
    Engine engine(varnow_create(1000.0, 1));
    EXPECT_EQ(varnow_get_match_quality(engine.get(), &q), VARNOW_BASE_NOT_SET);
    const std::vector<float> base = testsupport::music_signal(10 * rate, rate, 9);
    ASSERT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
    EXPECT_EQ(varnow_get_match_quality(engine.get(), &q), VARNOW_INVALID_ARGUMENT);  // nothing placed yet
    EXPECT_EQ(q.ncc, 42);

    const std::vector<float> clip = cut(base, 12345, 2 * rate);
    int64_t start = 0;
    uint64_t length = 0;
    ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, clip.data(), clip.size(), rate, &start, &length),
              0);
    EXPECT_EQ(varnow_get_match_quality(engine.get(), nullptr), VARNOW_INVALID_ARGUMENT);
    ASSERT_EQ(varnow_get_match_quality(engine.get(), &q), VARNOW_OK);
    EXPECT_EQ(start, 12345);
    EXPECT_NE(q.verdict, VARNOW_MATCH_NO);
    // A call that fails leaves the last quality as it was.
    EXPECT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, clip.data(), 0, rate, &start, &length), 1);
    varnow_match_quality again{};
    ASSERT_EQ(varnow_get_match_quality(engine.get(), &again), VARNOW_OK);
    EXPECT_EQ(again.ncc, q.ncc);
    EXPECT_EQ(again.z, q.z);
}

}  // namespace
