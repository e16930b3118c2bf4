/*
 * Drives the engine through its C interface with synthetic signals whose right placement is known.
 * Most tests set a base, cut a clip from a chosen sample and expect exactly that sample back as
 * the start; the rest pin status codes and what a refused call leaves behind. The order of calls
 * matters: an engine takes one base, tracks are placed after it, and occurrences can be read only
 * once a track is placed. The fixture gives its tests a fresh engine over a 40 s base, while the
 * plain tests make their own for other rates, formats or qualities.
 */
#include "engine/varnow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "programme_signal.h"

namespace {

struct Destroy {
    // unique_ptr skips the deleter for a null pointer, so a handle that varnow_create refused
    // never gets here.
    void operator()(varnow_t* v) const { varnow_destroy(v); }
};
using Engine = std::unique_ptr<varnow_t, Destroy>;

// 16-bit quantised so that cut clips are exact copies of base samples.
std::vector<int16_t> to_int16(const std::vector<float>& x) {
    // Samples must lie within -1 to 1: 1.0 becomes 32767 and -1.0 becomes -32767, and the cast
    // does not clamp anything larger.
    std::vector<int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<int16_t>(std::lround(x[i] * 32767.0f));
    return out;
}

// The base is set anew for each test because a second varnow_set_base_audio on the same engine
// returns 2.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = to_int16(testsupport::programme_signal(48000 * 40, 7));
        engine.reset(varnow_create(1000.0, 2));
        ASSERT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_INT16, base.data(), base.size(), 48000.0), 0);
    }
    // Takes `count` samples from `from`, which may be negative or run past the end; samples
    // outside the base keep the zero they were created with. With from = -96000 and count =
    // 480000, the first 96000 are zero and base[0] lands at clip[96000].
    std::vector<int16_t> cut(int64_t from, int64_t count) {
        std::vector<int16_t> clip(static_cast<std::size_t>(count), 0);
        for (int64_t i = 0; i < count; ++i)
            if (from + i >= 0 && from + i < static_cast<int64_t>(base.size()))
                clip[static_cast<std::size_t>(i)] = base[static_cast<std::size_t>(from + i)];
        return clip;
    }
    std::vector<int16_t> base;
    Engine engine;
};

TEST_F(EngineTest, ExactCopiesAreFoundAtTheirStart) {
    // One working-rate sample spans 48 base samples (48000 / 1000). Apart from 0, these starts
    // fall between those steps, for example 144017 = 3000 * 48 + 17, so a search at the working
    // rate alone could not give the exact answer. The last clip ends at 1884348, still inside the
    // 1920000 samples of the base.
    const int64_t starts[] = {0, 1, 48000 * 3 + 17, 48000 * 20 - 1, 48000 * 35 + 12345};
    for (int64_t s : starts) {
        std::vector<int16_t> clip = cut(s, 48000 * 4 + 3);
        int64_t start = -1;
        uint64_t length = 0;
        ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_INT16, clip.data(), clip.size(), 48000.0, &start,
                                         &length),
                  0);
        EXPECT_EQ(start, s);
        EXPECT_EQ(length, clip.size());
    }
}

TEST_F(EngineTest, ClipsBeforeAndBeyondTheBase) {
    struct Case {
        int64_t from, count;
    };
    // Zero samples stand for what lies outside the base.
    for (Case c : {Case{-48000 * 2, 48000 * 10}, Case{48000 * 36, 48000 * 8}}) {
        // The first case is 2 s of zeros and then 8 s of the base, so its start must come back
        // negative. The second has 4 s of the base and then 4 s of zeros, and its length is still
        // the whole clip's, not just the overlap.
        std::vector<int16_t> clip = cut(c.from, c.count);
        int64_t start = 0;
        uint64_t length = 0;
        ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_INT16, clip.data(), clip.size(), 48000.0, &start,
                                         &length),
                  0);
        EXPECT_EQ(start, c.from);
        EXPECT_EQ(length, static_cast<uint64_t>(c.count));
    }
}

TEST_F(EngineTest, SilentTrackMovesByTheHalfWidth) {
    std::vector<float> silence(48000, 0.0f);
    int64_t start = -1;
    uint64_t length = 0;
    ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, silence.data(), silence.size(), 48000.0, &start,
                                     &length),
              0);
    // Silence scores zero at every place, so nothing is best and the test pins what such a tie
    // gives: 48, one working-rate sample counted in base samples.
    EXPECT_EQ(start, 48);
    EXPECT_EQ(length, 48000u);
}

TEST_F(EngineTest, LengthIsScaledToTheBaseRate) {
    std::vector<int16_t> clip(44100 * 3 + 1, 100);
    int64_t start = 0;
    uint64_t length = 0;
    ASSERT_EQ(
        varnow_get_audio_range(engine.get(), VARNOW_FORMAT_INT16, clip.data(), clip.size(), 44100.0, &start, &length),
        0);
    // 132301 samples at 44100 Hz last as long as 144001.09 at 48000 Hz, rounded to 144001. The
    // clip is a constant level with no place of its own, so its start is not checked.
    EXPECT_EQ(length, static_cast<uint64_t>(std::llround((44100.0 * 3 + 1) * 48000 / 44100)));
}

TEST_F(EngineTest, RefineFindsTheStartFromANearbyGuess) {
    std::vector<int16_t> clip = cut(48000 * 12 + 77, 48000 * 2);
    // `start` is both the guess and the result. The guesses lie 30 samples below the truth and 48
    // above it, the latter a full working-rate step away.
    for (int64_t guess : {48000 * 12 + 77 - 30, 48000 * 12 + 77 + 48}) {
        int64_t start = guess;
        ASSERT_EQ(
            varnow_refine_audio_range(engine.get(), VARNOW_FORMAT_INT16, clip.data(), clip.size(), 48000.0, &start), 0);
        EXPECT_EQ(start, 48000 * 12 + 77);
    }
}

TEST(Engine, BaseAtTheWorkingRateSkipsTheFineSearch) {
    std::vector<float> base = testsupport::programme_signal(1000 * 60, 3);
    Engine engine(varnow_create(1000.0, 1));
    ASSERT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), 1000.0), 0);
    std::vector<float> clip(base.begin() + 12345, base.begin() + 12345 + 5000);
    int64_t start = 0;
    uint64_t length = 0;
    ASSERT_EQ(
        varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, clip.data(), clip.size(), 1000.0, &start, &length),
        0);
    EXPECT_EQ(start, 12345);
    EXPECT_EQ(length, 5000u);
    int64_t unchanged = 777;
    EXPECT_EQ(
        varnow_refine_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, clip.data(), clip.size(), 1000.0, &unchanged), 0);
    // The clip really lies at 12345, so an untouched 777 shows that refining returns success
    // without searching when both rates are equal.
    EXPECT_EQ(unchanged, 777);
}

TEST(Engine, EveryFormatIsConvertedBeforeNormalising) {
    std::vector<float> signal = testsupport::programme_signal(8000 * 20, 11);
    std::vector<int8_t> s8;
    std::vector<int16_t> s16;
    std::vector<int32_t> s32;
    std::vector<int64_t> s64;
    std::vector<double> f64;
    // Each scale keeps the rounded values inside its type: 2e9 is below 2^31 - 1, and 9e15 is
    // below 2^53, so doubles hold those integers exactly.
    for (float x : signal) {
        s8.push_back(static_cast<int8_t>(std::lround(x * 127)));
        s16.push_back(static_cast<int16_t>(std::lround(x * 32767)));
        s32.push_back(static_cast<int32_t>(std::lround(x * 2e9)));
        s64.push_back(static_cast<int64_t>(std::llround(x * 9e15)));
        f64.push_back(x);
    }
    // Both tables are indexed by the format number, and formats 3 and 4 read the same 64-bit
    // samples. The pointers are taken after the loop because push_back may move a vector's
    // storage.
    const void* data[] = {s8.data(), s16.data(), s32.data(), s64.data(), s64.data(), signal.data(), f64.data()};
    const std::size_t sizes[] = {1, 2, 4, 8, 8, 4, 8};
    for (int format = 0; format <= 6; ++format) {
        Engine engine(varnow_create(1000.0, 1));
        ASSERT_EQ(varnow_set_base_audio(engine.get(), format, data[format], signal.size(), 8000.0), 0) << format;
        const std::size_t from = 8000 * 7 + 5;
        // The offset is in bytes since the element type varies: sample 56005 of format 1 is at
        // byte 112010.
        const char* clip = static_cast<const char*>(data[format]) + from * sizes[format];
        int64_t start = 0;
        uint64_t length = 0;
        ASSERT_EQ(varnow_get_audio_range(engine.get(), format, clip, 8000 * 3, 8000.0, &start, &length), 0);
        EXPECT_EQ(start, static_cast<int64_t>(from)) << "format " << format;
    }
}

// A jingle played three times (once quieter, once inverted) in a programme:
// the best place, and with occurrences on, the other two; never itself twice
// or a place overlapping another.
TEST(Engine, EveryOccurrenceOfARepeatedClip) {
    const int rate = 48000;
    std::vector<float> base = testsupport::programme_signal(rate * 60, 3);
    const std::vector<float> jingle = testsupport::programme_signal(rate * 3, 42);
    const int64_t places[] = {rate * 5 + 111, rate * 27, rate * 50 + 7};
    const float gains[] = {1.0f, 0.25f, -1.0f};
    // The jingle replaces the programme rather than being mixed into it, so each place is a scaled
    // copy and only its gain and sign differ.
    for (int k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < jingle.size(); ++i)
            base[static_cast<std::size_t>(places[k]) + i] = gains[k] * jingle[i];
    Engine engine(varnow_create(1000.0, 2));
    ASSERT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
    uint64_t count = 99;
    EXPECT_EQ(varnow_get_occurrences(engine.get(), nullptr, 0, &count), 1);  // no track placed yet
    EXPECT_EQ(varnow_set_find_occurrences(nullptr, 1), 4);
    ASSERT_EQ(varnow_set_find_occurrences(engine.get(), 1), 0);
    int64_t start = 0;
    uint64_t length = 0;
    ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, jingle.data(), jingle.size(), rate, &start,
                                     &length),
              0);
    // A null buffer with capacity 0 asks for the count alone. It is 2 and not 3 because the best
    // place is reported through `start` and left out of the list.
    ASSERT_EQ(varnow_get_occurrences(engine.get(), nullptr, 0, &count), 0);
    ASSERT_EQ(count, 2u);
    varnow_occurrence found[2];
    EXPECT_EQ(varnow_get_occurrences(engine.get(), found, 1, &count), 0);  // the first one only
    EXPECT_EQ(varnow_get_occurrences(engine.get(), found, 2, &count), 0);
    // The upright and the inverted copy match equally well in magnitude, so the test does not rely
    // on which of the three is best; it sorts them and compares the whole set.
    std::vector<int64_t> all{start, found[0].first_sample, found[1].first_sample};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, std::vector<int64_t>(std::begin(places), std::end(places)));
    for (const varnow_occurrence& o : found) {
        // The score is normalised, so the copy at a quarter of the level scores as high as the
        // others; the inverted one scores near -1, hence the magnitude.
        EXPECT_GT(std::fabs(o.ncc), 0.99);
        EXPECT_EQ(o.polarity, o.first_sample == places[2] ? -1 : 1);
    }
    // Null is accepted only with capacity 0, and the count pointer is required.
    EXPECT_EQ(varnow_get_occurrences(engine.get(), nullptr, 2, &count), 1);
    EXPECT_EQ(varnow_get_occurrences(engine.get(), found, 2, nullptr), 1);

    // Off again: the next track has none.
    ASSERT_EQ(varnow_set_find_occurrences(engine.get(), 0), 0);
    ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, jingle.data(), jingle.size(), rate, &start,
                                     &length),
              0);
    ASSERT_EQ(varnow_get_occurrences(engine.get(), nullptr, 0, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST(Engine, StatusCodes) {
    std::vector<float> samples(1000, 0.5f);
    int64_t start = 0;
    uint64_t length = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(varnow_set_resampling_quality(nullptr, 1), 4);
    EXPECT_EQ(varnow_set_base_audio(nullptr, 5, samples.data(), samples.size(), 8000), 4);
    EXPECT_EQ(varnow_get_audio_range(nullptr, 5, samples.data(), 10, 8000, &start, &length), 4);
    EXPECT_EQ(varnow_refine_audio_range(nullptr, 5, samples.data(), 10, 8000, &start), 4);
    EXPECT_EQ(varnow_destroy(nullptr), 4);

    Engine engine(varnow_create(1000.0, 0));
    // Tries both ends of the accepted range, 0 to 4, and the first value beyond each.
    for (int q : {5, -1}) EXPECT_EQ(varnow_set_resampling_quality(engine.get(), q), 1);
    for (int q : {0, 4}) EXPECT_EQ(varnow_set_resampling_quality(engine.get(), q), 0);
    EXPECT_EQ(varnow_get_audio_range(engine.get(), 5, samples.data(), 10, 8000, &start, &length), 3);
    EXPECT_EQ(varnow_refine_audio_range(engine.get(), 5, samples.data(), 10, 8000, &start), 3);
    EXPECT_EQ(varnow_set_base_audio(engine.get(), 7, samples.data(), samples.size(), 8000), 1);
    EXPECT_EQ(varnow_set_base_audio(engine.get(), -1, samples.data(), samples.size(), 8000), 1);
    EXPECT_EQ(varnow_set_base_audio(engine.get(), 5, samples.data(), 0, 8000), 1);
    EXPECT_EQ(varnow_set_base_audio(engine.get(), 5, samples.data(), samples.size(), 0), 1);
    // Success here also proves that the refused calls above did not leave a base behind, as this
    // would then return 2.
    ASSERT_EQ(varnow_set_base_audio(engine.get(), 5, samples.data(), samples.size(), 8000), 0);
    EXPECT_EQ(varnow_set_base_audio(engine.get(), 5, samples.data(), samples.size(), 8000), 2);

    // Recognisable values that the refused calls below must leave alone; both are checked after
    // the loop.
    start = 123;
    length = 456;
    struct Case {
        int format;
        uint64_t count;
        double rate;
    };
    // Each case spoils one argument. NaN needs its own case because it compares false with
    // everything, so a plain test for rate <= 0 would let it through.
    for (Case c : {Case{5, 0, 8000}, Case{5, 10, 0}, Case{5, 10, -8000}, Case{5, 10, nan}, Case{7, 10, 8000},
                   Case{-1, 10, 8000}}) {
        EXPECT_EQ(varnow_get_audio_range(engine.get(), c.format, samples.data(), c.count, c.rate, &start, &length), 1);
        EXPECT_EQ(varnow_refine_audio_range(engine.get(), c.format, samples.data(), c.count, c.rate, &start), 1);
    }
    EXPECT_EQ(start, 123);
    EXPECT_EQ(length, 456u);

    EXPECT_STREQ(varnow_get_error_message(0), "Success");
    EXPECT_STREQ(varnow_get_error_message(1), "Invalid argument");
    EXPECT_STREQ(varnow_get_error_message(2), "Base signal already set");
    EXPECT_STREQ(varnow_get_error_message(3), "Base signal not set");
    EXPECT_STREQ(varnow_get_error_message(4), "NULL varnow object");
    EXPECT_STREQ(varnow_get_error_message(9), "Unknown error");
}

// Values that cannot work are refused with a status (or no handle), and an
// allocation too large for memory never escapes as an exception.
TEST(Engine, RefusesValuesThatCannotWork) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : {0.0, -1000.0, nan, inf}) EXPECT_EQ(varnow_create(rate, 1), nullptr) << rate;

    std::vector<float> samples(8000, 0.0f);
    // A sawtooth of period 97 under a sine of about 628 samples: the two do not line up again
    // within a few periods, which helps to give the clip cut at 2000 a place of its own.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(std::sin(i * 0.01) * (i % 97));
    const uint64_t too_many = std::numeric_limits<uint64_t>::max() / 2;  // bytes overflow 64 bits
    Engine engine(varnow_create(1000.0, 1));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(varnow_set_base_audio(engine.get(), 5, nullptr, 10, 8000), 1);
    EXPECT_EQ(varnow_set_base_audio(engine.get(), 5, samples.data(), 10, inf), 1);
    // 2^63 - 1 floats of 4 bytes need nearly 2^65 bytes, so the count has to be refused before
    // such a size is used.
    EXPECT_EQ(varnow_set_base_audio(engine.get(), 5, samples.data(), too_many, 8000), 1);
    ASSERT_EQ(varnow_set_base_audio(engine.get(), 5, samples.data(), samples.size(), 8000), 0);

    int64_t start = 123;
    uint64_t length = 456;
    struct Case {
        const char* what;
        const void* samples;
        uint64_t count;
        double rate;
        int64_t* start;
        uint64_t* length;
    };
    const Case cases[] = {
        {"null samples", nullptr, 10, 8000, &start, &length},
        {"infinite rate", samples.data(), 10, inf, &start, &length},
        {"null start", samples.data(), 10, 8000, nullptr, &length},
        {"null length", samples.data(), 10, 8000, &start, nullptr},
        {"count beyond memory", samples.data(), too_many, 8000, &start, &length},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(varnow_get_audio_range(engine.get(), 5, c.samples, c.count, c.rate, c.start, c.length), 1) << c.what;
        // Refining takes no length, so the null-length case would be a valid call for it, one that
        // could succeed and overwrite `start`.
        if (c.length) {
            EXPECT_EQ(varnow_refine_audio_range(engine.get(), 5, c.samples, c.count, c.rate, c.start), 1) << c.what;
        }
    }
    EXPECT_EQ(start, 123);
    EXPECT_EQ(length, 456u);
    // The engine still works after every refusal.
    EXPECT_EQ(varnow_get_audio_range(engine.get(), 5, samples.data() + 2000, 3000, 8000, &start, &length), 0);
    // The clip begins 2000 samples into the base, so the 123 kept through the refusals is now
    // replaced by the true start.
    EXPECT_EQ(start, 2000);
}

}  // namespace
