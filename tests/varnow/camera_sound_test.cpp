// What a camera's own microphone hears of the music a recorder took: a low
// cut that turns the bass's phase, a room, less level, noise and a clock of
// its own. Placed where the sound fits, with the right polarity and drift,
// and a clip of another song in the same sound never taken for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "clock_drift.h"
#include "engine/engine_state.h"
#include "engine/varnow.h"
#include "music_signal.h"

namespace {

constexpr int rate = 48000;

struct Destroy {
    void operator()(varnow_t* v) const { varnow_destroy(v); }
};

// A second-order section (the audio EQ cookbook's high- and low-pass).
class Biquad {
public:
    static Biquad pass(double hz, bool high) {
        const double w = 2 * M_PI * hz / rate, alpha = std::sin(w) / (2 * std::sqrt(0.5)), c = std::cos(w);
        Biquad q;
        const double a0 = 1 + alpha;
        q.b0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
        q.b1 = (high ? -(1 + c) : (1 - c)) / a0;
        q.b2 = q.b0;
        q.a1 = -2 * c / a0;
        q.a2 = (1 - alpha) / a0;
        return q;
    }
    void run(std::vector<float>& x) {
        for (float& v : x) {
            const double in = v, out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            v = static_cast<float>(out);
        }
    }

private:
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// A hall after Schroeder: four combs in parallel, then two all-passes,
// added to the direct sound.
void add_room(std::vector<float>& x) {
    const int combs[] = {1557, 1617, 1491, 1422}, passes[] = {225, 556};
    std::vector<float> wet(x.size(), 0.0f);
    for (int d : combs) {
        std::vector<float> line(static_cast<std::size_t>(d), 0.0f);
        std::size_t at = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float out = line[at];
            line[at] = x[i] + 0.84f * out;
            at = (at + 1) % line.size();
            wet[i] += out * 0.25f;
        }
    }
    for (int d : passes) {
        std::vector<float> line(static_cast<std::size_t>(d), 0.0f);
        std::size_t at = 0;
        for (float& v : wet) {
            const float delayed = line[at], in = v;
            line[at] = in + 0.5f * delayed;
            v = delayed - 0.5f * in;
            at = (at + 1) % line.size();
        }
    }
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += wet[i];
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// `sound` as the camera hears it: low cut at 120 Hz, high cut at 8 kHz, a
// room, 12 dB less, then white noise `snr` dB under it.
std::vector<float> as_a_camera_hears(std::vector<float> sound, double snr, uint32_t seed) {
    Biquad::pass(120, true).run(sound);
    Biquad::pass(8000, false).run(sound);
    add_room(sound);
    for (float& v : sound) v *= 0.25f;
    const double noise_rms = rms(sound) * std::pow(10.0, -snr / 20);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(noise_rms));
    for (float& v : sound) v += noise(random);
    return sound;
}

struct Case {
    const char* what;
    std::vector<float> clip;
    double truth_seconds;  // negative: not in the base
    double ppm;            // made with; 0 for none
};

// Four minutes of songs whose bars repeat with small changes, as a recorder
// took them, and what cameras heard of it (and of another song).
const std::vector<float>& music_base() {
    static const std::vector<float> base = testsupport::music_signal(240 * rate, rate, 31);
    return base;
}

std::vector<Case> camera_cases() {
    const std::vector<float>& base = music_base();
    auto cut = [&](double from, double seconds) {
        return std::vector<float>(base.begin() + static_cast<long>(from * rate),
                                  base.begin() + static_cast<long>((from + seconds) * rate));
    };
    testsupport::MusicShape same_sound;
    std::vector<Case> cases;
    cases.push_back({"a reverberant low-cut copy", as_a_camera_hears(cut(71.3, 20), 20, 1), 71.3, 0});
    cases.push_back(
        {"120 s with drift and noise", as_a_camera_hears(testsupport::drifted(cut(95.0, 120), 80), 10, 2), 95.0, 80});
    cases.push_back({"another song in the same sound",
                     as_a_camera_hears(testsupport::music_signal(20 * rate, rate, 77, same_sound), 20, 3), -1, 0});
    return cases;
}

TEST(CameraSound, PlacedWithItsPolarityAndDriftAndOtherSongsRefused) {
    const std::vector<float>& base = music_base();
    std::unique_ptr<varnow_t, Destroy> engine(varnow_create(1000.0, 2));
    ASSERT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
    for (const Case& c : camera_cases()) {
        SCOPED_TRACE(c.what);
        int64_t start = 0;
        uint64_t length = 0;
        ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, c.clip.data(), c.clip.size(), rate, &start,
                                         &length),
                  0);
        varnow_match_quality q{};
        ASSERT_EQ(varnow_get_match_quality(engine.get(), &q), 0);
        if (c.truth_seconds < 0) {
            EXPECT_NE(q.verdict, VARNOW_MATCH_YES) << "ncc " << q.ncc << " psr " << q.psr << " z " << q.z;
            continue;
        }
        EXPECT_EQ(q.verdict, VARNOW_MATCH_YES) << "ncc " << q.ncc << " psr " << q.psr << " z " << q.z;
        EXPECT_EQ(q.polarity, 1);
        const int64_t truth = static_cast<int64_t>(std::llround(c.truth_seconds * rate));
        // Within 1 ms of where it was cut (a drifting track by its first sample).
        EXPECT_LE(std::llabs((q.drift_known ? q.first_sample : start) - truth), rate / 1000);
        if (c.ppm != 0) {
            ASSERT_EQ(q.drift_known, 1);
            EXPECT_NEAR(q.drift_ppm, c.ppm, 2.0);
        }
    }
}

// `check(start, quality)` of `clip` placed in `base` by an engine at each
// working rate from 1000 to 8000.
template <typename Check>
void at_every_working_rate(const std::vector<float>& base, const std::vector<float>& clip, const Check& check) {
    for (double working_rate : {1000.0, 2000.0, 4000.0, 8000.0}) {
        SCOPED_TRACE(working_rate);
        std::unique_ptr<varnow_t, Destroy> engine(varnow_create(working_rate, 4));
        ASSERT_EQ(varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
        int64_t start = 0;
        uint64_t length = 0;
        ASSERT_EQ(varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, clip.data(), clip.size(), rate, &start,
                                         &length),
                  0);
        varnow_match_quality q{};
        ASSERT_EQ(varnow_get_match_quality(engine.get(), &q), 0);
        check(start, q);
    }
}

// A recorder that ends on a stretch it took before, and a drifting camera
// whose first 10 s of 32 are that stretch: at the base's end only those 10 s
// match, and they outscore the whole track smeared by its drift. The whole
// track is placed where all of it lies, at every working rate.
TEST(CameraSound, ATrackWhoseOpeningTheBaseRepeatsAtItsEndIsPlacedWhole) {
    std::vector<float> base = music_base();
    const double truth_seconds = 95.0, ppm = -120;
    base.insert(base.end(), base.begin() + static_cast<long>(truth_seconds * rate),
                base.begin() + static_cast<long>((truth_seconds + 10) * rate));
    const std::vector<float> clip = as_a_camera_hears(
        testsupport::drifted(std::vector<float>(base.begin() + static_cast<long>(truth_seconds * rate),
                                                base.begin() + static_cast<long>((truth_seconds + 32) * rate)),
                             ppm),
        20, 4);
    at_every_working_rate(base, clip, [&](int64_t start, const varnow_match_quality& q) {
        EXPECT_EQ(q.verdict, VARNOW_MATCH_YES) << "at " << start << ", ncc " << q.ncc << " psr " << q.psr;
        EXPECT_EQ(q.polarity, 1);
        ASSERT_EQ(q.drift_known, 1);
        const int64_t truth = std::llround(truth_seconds * rate);
        EXPECT_LE(std::llabs(start - truth), rate / 1000);
        EXPECT_LE(std::llabs(q.first_sample - truth), rate / 1000);
        EXPECT_NEAR(q.drift_ppm, ppm, 5.0);
    });
}

// A clip of another voice of the same synthesiser shares one word with the
// base: at high working rates that word alone stands out of the whole base,
// but the rest of the clip lies nowhere near it.
TEST(CameraSound, AClipSharingOneWordWithTheBaseIsNeverYes) {
    const std::vector<float>& base = music_base();
    testsupport::MusicShape same_sound;
    std::vector<float> clip = testsupport::music_signal(3 * rate, rate, 77, same_sound);
    const long word = 100 * rate, at = 2 * rate, length = 3 * rate / 10;
    std::copy(base.begin() + word, base.begin() + word + length, clip.begin() + at);
    at_every_working_rate(base, clip, [&](int64_t start, const varnow_match_quality& q) {
        EXPECT_NE(q.verdict, VARNOW_MATCH_YES) << "at " << start << ", ncc " << q.ncc << " psr " << q.psr;
    });
}

// A base too long to hold is read back from its source where the searches at
// its own rate look: every result is the one the base held whole gives.
TEST(CameraSound, ABaseReadBackFromItsSourceGivesTheSameResults) {
    const std::vector<float>& base = music_base();
    struct Source {
        const std::vector<float>* samples;
        int reading = 0;  // reads under way: never more than one
        bool overlapped = false;
        uint64_t frames_read = 0;
    } source{&base};
    auto read = [](void* user, uint64_t first, uint64_t count, float* out) -> uint64_t {
        Source& s = *static_cast<Source*>(user);
        if (++s.reading > 1) s.overlapped = true;
        const uint64_t n = first < s.samples->size() ? std::min<uint64_t>(count, s.samples->size() - first) : 0;
        std::copy(s.samples->begin() + static_cast<long>(first), s.samples->begin() + static_cast<long>(first + n), out);
        s.frames_read += n;
        --s.reading;
        return n;
    };
    std::unique_ptr<varnow_t, Destroy> held(varnow_create(1000.0, 4)), read_back(varnow_create(1000.0, 4));
    ASSERT_EQ(varnow_set_base_audio(held.get(), VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
    ASSERT_EQ(varnow_set_base_reader(read_back.get(), base.size(), rate, read, &source), 0);
    EXPECT_EQ(varnow_set_base_reader(read_back.get(), base.size(), rate, read, &source), VARNOW_BASE_ALREADY_SET);
    EXPECT_EQ(source.frames_read, 2 * base.size());  // its level, then its working-rate copy

    std::vector<Case> cases = camera_cases();
    const std::vector<float> exact(base.begin() + 3 * rate, base.begin() + 8 * rate);
    cases.push_back({"an exact copy", exact, 3.0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t start[2] = {0, 0};
        uint64_t length[2] = {0, 0};
        varnow_match_quality q[2] = {};
        varnow_t* engines[2] = {held.get(), read_back.get()};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(varnow_get_audio_range(engines[k], VARNOW_FORMAT_FLOAT, c.clip.data(), c.clip.size(), rate,
                                             &start[k], &length[k]),
                      0);
            ASSERT_EQ(varnow_get_match_quality(engines[k], &q[k]), 0);
        }
        EXPECT_EQ(start[1], start[0]);
        EXPECT_EQ(length[1], length[0]);
        EXPECT_EQ(q[1].ncc, q[0].ncc);
        EXPECT_EQ(q[1].psr, q[0].psr);
        EXPECT_EQ(q[1].z, q[0].z);
        EXPECT_EQ(q[1].polarity, q[0].polarity);
        EXPECT_EQ(q[1].verdict, q[0].verdict);
        EXPECT_EQ(q[1].drift_known, q[0].drift_known);
        EXPECT_EQ(q[1].drift_ppm, q[0].drift_ppm);
        EXPECT_EQ(q[1].first_sample, q[0].first_sample);
        int64_t refined[2] = {start[0] + 7, start[0] + 7};
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(varnow_refine_audio_range(engines[k], VARNOW_FORMAT_FLOAT, c.clip.data(), c.clip.size(), rate,
                                                &refined[k]),
                      0);
        EXPECT_EQ(refined[1], refined[0]);
    }
    EXPECT_FALSE(source.overlapped);
}

// A base of many hours is correlated in blocks of itself: the cameras are
// found as the transforms over the whole base find them.
TEST(CameraSound, ABaseTakenInBlocksGivesTheSamePlaces) {
    const std::vector<float>& base = music_base();
    std::unique_ptr<varnow_t, Destroy> whole(varnow_create(1000.0, 4)), blocked(varnow_create(1000.0, 4));
    blocked->whole_coarse_limit = 1024;
    for (varnow_t* v : {whole.get(), blocked.get()})
        ASSERT_EQ(varnow_set_base_audio(v, VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate), 0);
    std::vector<Case> cases = camera_cases();
    const std::vector<float> exact(base.begin() + 200 * rate, base.begin() + 206 * rate);
    cases.push_back({"an exact copy", exact, 200.0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t start[2] = {0, 0};
        uint64_t length[2] = {0, 0};
        varnow_match_quality q[2] = {};
        varnow_t* engines[2] = {whole.get(), blocked.get()};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(varnow_get_audio_range(engines[k], VARNOW_FORMAT_FLOAT, c.clip.data(), c.clip.size(), rate,
                                             &start[k], &length[k]),
                      0);
            ASSERT_EQ(varnow_get_match_quality(engines[k], &q[k]), 0);
        }
        EXPECT_EQ(q[1].verdict, q[0].verdict);
        if (c.truth_seconds < 0) continue;
        EXPECT_LE(std::llabs(start[1] - start[0]), rate / 1000);
        EXPECT_EQ(length[1], length[0]);
        EXPECT_NEAR(q[1].ncc, q[0].ncc, 0.01);
        EXPECT_EQ(q[1].polarity, q[0].polarity);
        EXPECT_EQ(q[1].drift_known, q[0].drift_known);
        EXPECT_NEAR(q[1].drift_ppm, q[0].drift_ppm, 1.0);
        if (c.ppm == 0) {
            EXPECT_EQ(start[1], start[0]);
        }
    }
}

}  // namespace
