// How far varnow's placement and its match verdict can be trusted, on
// generated music with near repeats: copies, short clips, exact repeats,
// inverted copies, copies under noise at 0 dB SNR, a low-bit-rate codec round
// trip (when ffmpeg is installed), unrelated material and clock drift.
// Prints one line per case and the share of correct verdicts.
//
// usage: varnow_accuracy [working_rate]
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "clock_drift.h"
#include "engine/varnow.h"
#include "music_signal.h"

namespace {

// All signals here are mono at this rate, so an index is a frame number and 48 samples make 1 ms.
constexpr int rate = 48000;

// `quality` stays zeroed unless `status` is 0, and -1 stands until the engine has been asked.
struct Result {
    int status = -1;
    int64_t start = 0;
    varnow_match_quality quality{};
};

Result align(varnow_t* engine, const std::vector<float>& clip) {
    Result r;
    uint64_t length = 0;
    r.status = varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, clip.data(), clip.size(), rate, &r.start, &length);
    if (r.status == 0) varnow_get_match_quality(engine, &r.quality);
    return r;
}

// The whole range must lie inside `from`; nothing is clamped.
std::vector<float> cut(const std::vector<float>& from, int64_t start, int64_t frames) {
    return std::vector<float>(from.begin() + start, from.begin() + start + frames);
}

void write_wav(const std::string& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = rate;
    // Float samples keep the file from adding a quantisation of its own before the codec.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

std::vector<float> read_wav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // An unreadable file gives an empty vector, which the caller treats like a failed conversion.
    if (!f) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    return samples;
}

// An MP3 round trip at 32 kbit/s; empty when ffmpeg is missing or fails.
std::vector<float> codec_round_trip(const std::vector<float>& clip) {
    if (access("/usr/bin/ffmpeg", X_OK) != 0) return {};
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/varnow-accuracy-XXXXXX";
    if (!mkdtemp(folder)) return {};
    const std::string dir = folder;
    write_wav(dir + "/in.wav", clip);
    // The second command runs only if the first succeeds, and it resamples to 48000 so that the
    // result matches `rate`.
    const std::string cmd = "/usr/bin/ffmpeg -v error -y -i " + dir + "/in.wav -c:a libmp3lame -b:a 32k " + dir +
                            "/c.mp3 && /usr/bin/ffmpeg -v error -y -i " + dir + "/c.mp3 -ar 48000 " + dir + "/out.wav";
    std::vector<float> out;
    if (std::system(cmd.c_str()) == 0) out = read_wav(dir + "/out.wav");
    // The folder is removed whether or not the conversion worked; by now the samples are in
    // memory.
    std::system(("rm -rf " + dir).c_str());
    return out;
}

const char* verdict_name(int v) { return v == VARNOW_MATCH_YES ? "yes" : v == VARNOW_MATCH_AMBIGUOUS ? "ambiguous" : "no"; }

// `placeable` counts the cases whose expected verdict is not "no", whatever the engine answered,
// and is what `placed` is measured against.
struct Tally {
    int cases = 0;
    int correct_verdicts = 0;
    int placed = 0;  // among cases whose verdict is not "no": placed within 1 ms
    int placeable = 0;
};

// `also` is a second verdict that counts as correct: a short clip inside
// near repeats may honestly be called ambiguous.
void report(Tally& tally, const char* name, const Result& r, int64_t truth, int expected, double expected_ppm = 0,
            bool drift = false, int also = -1) {
    // Positive means placed too late: a start 24 samples after the truth gives 24 * 1000 / 48000 =
    // 0.5 ms.
    const double error_ms = static_cast<double>(r.start - truth) * 1000.0 / rate;
    // A failed call never counts as correct, not even where "no" is expected.
    const bool verdict_ok = r.status == 0 && (r.quality.verdict == expected || r.quality.verdict == also);
    tally.cases++;
    tally.correct_verdicts += verdict_ok;
    bool place_ok = true;
    if (expected != VARNOW_MATCH_NO) {
        // A repeat is a correct answer for an exact repeat; for drift the
        // first sample is what counts.
        const double first_ms = static_cast<double>(r.quality.first_sample - truth) * 1000.0 / rate;
        // An expected ambiguous case passes wherever it lands, since any of the repeats may be
        // found. Other cases without drift need `start` within 48 samples of the truth: 96 samples
        // off is 2 ms and is marked as misplaced.
        place_ok = drift ? std::fabs(first_ms) <= 1.0 : expected == VARNOW_MATCH_AMBIGUOUS || std::fabs(error_ms) <= 1.0;
        tally.placeable++;
        tally.placed += place_ok;
    }
    std::printf("%-22s %10.3f %-10s %-3s %7.3f %3d %8.3f %7.1f", name, error_ms,
                r.status == 0 ? verdict_name(r.quality.verdict) : "error", verdict_ok ? "ok" : "BAD", r.quality.ncc,
                r.quality.polarity, r.quality.psr, r.quality.z);
    // Drift is printed whenever the engine reports it, also for clips made without any; the
    // expected value is then 0 and the bracket shows the whole estimate as error.
    if (r.quality.drift_known)
        std::printf(" %8.2f (%+.2f) first %+.3f ms", r.quality.drift_ppm, r.quality.drift_ppm - expected_ppm,
                    static_cast<double>(r.quality.first_sample - truth) * 1000.0 / rate);
    // Placement is judged apart from the verdict, so one line can say both "ok" and "MISPLACED".
    std::printf("%s\n", place_ok ? "" : "  MISPLACED");
}

}  // namespace

int main(int argc, char** argv) {
    const double working_rate = argc > 1 ? std::atof(argv[1]) : 1000.0;
    const int64_t seconds = 600;
    testsupport::MusicShape shape;
    std::printf("generating %lld s of music at 48 kHz...\n", static_cast<long long>(seconds));
    const std::vector<float> base = testsupport::music_signal(static_cast<std::size_t>(seconds * rate), rate, 1, shape);
    testsupport::MusicShape exact = shape;
    // This second base serves only the exact repeat cases and has its own engine, so the other
    // cases keep being matched against the 600 s base.
    exact.variation = 0;
    const std::vector<float> repeating = testsupport::music_signal(static_cast<std::size_t>(120 * rate), rate, 3, exact);

    varnow_t* engine = varnow_create(working_rate, 2);
    varnow_set_base_audio(engine, VARNOW_FORMAT_FLOAT, base.data(), base.size(), rate);
    varnow_t* repeat_engine = varnow_create(working_rate, 2);
    varnow_set_base_audio(repeat_engine, VARNOW_FORMAT_FLOAT, repeating.data(), repeating.size(), rate);

    // One generator with a fixed seed feeds both the clip positions and the noise, so runs can be
    // compared. Adding, removing or reordering draws changes the clips of all later cases that use
    // it.
    std::mt19937 random(42);
    auto somewhere = [&](int64_t frames, int64_t length) {
        // The upper bound is inclusive and keeps the cut inside the signal: for 20 s of the 600 s
        // base it is 28,800,000 - 960,000 - 1 = 27,839,999. `length` must be greater than
        // `frames`.
        return std::uniform_int_distribution<int64_t>(0, length - frames - 1)(random);
    };
    std::printf("working rate %.0f Hz; error in ms against the true start\n", working_rate);
    std::printf("%-22s %10s %-10s %-3s %7s %3s %8s %7s %s\n", "case", "error ms", "verdict", "", "ncc", "pol", "psr", "z",
                "drift ppm (error) first sample");
    Tally tally;
    const int64_t n = static_cast<int64_t>(base.size());
    for (int k = 0; k < 16; ++k) {
        const int64_t s = somewhere(20 * rate, n);
        report(tally, "copy 20 s", align(engine, cut(base, s, 20 * rate)), s, VARNOW_MATCH_YES);
    }
    for (int k = 0; k < 8; ++k) {
        const int64_t s = somewhere(5 * rate, n);
        report(tally, "near repeat 5 s", align(engine, cut(base, s, 5 * rate)), s, VARNOW_MATCH_YES, 0, false,
               VARNOW_MATCH_AMBIGUOUS);
    }
    for (int k = 0; k < 4; ++k) {
        // Inside a section of exact repeats, away from its edges.
        const int64_t section = static_cast<int64_t>(shape.note_seconds * shape.phrase_notes * shape.repeats * rate);
        // k = 0 starts a quarter into section 1, and each later k moves one section on plus 977
        // samples, so the clips do not all start at the same point of a section. For the last clip
        // to end within its section, a section must last about 4.1 s or more; to fit in the 120 s,
        // at most about 27.5 s.
        const int64_t s = section * (1 + k) + section / 4 + 977 * k;
        report(tally, "exact repeat 3 s", align(repeat_engine, cut(repeating, s, 3 * rate)), s,
               VARNOW_MATCH_AMBIGUOUS);
    }
    for (int k = 0; k < 4; ++k) {
        const int64_t s = somewhere(20 * rate, n);
        std::vector<float> clip = cut(base, s, 20 * rate);
        // A flipped sign must still give "yes"; the polarity is printed but does not enter the
        // tally.
        for (float& x : clip) x = -x;
        report(tally, "inverted 20 s", align(engine, clip), s, VARNOW_MATCH_YES);
    }
    for (int k = 0; k < 4; ++k) {
        const int64_t s = somewhere(20 * rate, n);
        std::vector<float> clip = cut(base, s, 20 * rate);
        double power = 0;
        for (float x : clip) power += static_cast<double>(x) * x;
        // The deviation is the clip's RMS, so noise and signal have equal power, which is 0 dB: a
        // clip with an RMS of 0.1 gets noise with a deviation of 0.1.
        std::normal_distribution<float> noise(0.0f, static_cast<float>(std::sqrt(power / clip.size())));
        for (float& x : clip) x += noise(random);
        report(tally, "noise 0 dB 20 s", align(engine, clip), s, VARNOW_MATCH_YES);
    }
    for (int k = 0; k < 2; ++k) {
        const int64_t s = somewhere(20 * rate, n);
        std::vector<float> clip = codec_round_trip(cut(base, s, 20 * rate));
        // Skipped cases stay out of the tally. The loop then ends after one draw instead of two,
        // so the drift cases below start at other positions than in a run with the codec.
        if (clip.empty()) {
            std::printf("%-22s skipped: no ffmpeg with an MP3 encoder\n", "mp3 32 kbit/s 20 s");
            break;
        }
        report(tally, "mp3 32 kbit/s 20 s", align(engine, clip), s, VARNOW_MATCH_YES);
    }
    for (int k = 0; k < 8; ++k) {
        // Another song: its own tempo and key.
        testsupport::MusicShape song = shape;
        song.note_seconds = 0.25 + 0.03 * k;
        // Each step raises the key by a semitone, from about 103.8 Hz at k = 0 to about 155.6 Hz
        // at k = 7, while the notes lengthen from 0.25 s to 0.46 s.
        song.key_hz = 98.0 * std::pow(2.0, (k + 1) / 12.0);
        const std::vector<float> other =
            testsupport::music_signal(static_cast<std::size_t>(20 * rate), rate, 100 + static_cast<uint32_t>(k), song);
        // There is no true start, so 0 is passed and the error column merely shows where the
        // engine put the clip.
        report(tally, "not in the base 20 s", align(engine, other), 0, VARNOW_MATCH_NO);
    }
    for (double ppm : {20.0, 100.0, 500.0, -100.0}) {
        for (int k = 0; k < 2; ++k) {
            // The clips are long because drift adds up slowly: 20 ppm over 180 s comes to 3.6 ms,
            // 500 ppm to 90 ms.
            const int64_t s = somewhere(180 * rate, n);
            char name[64];
            std::snprintf(name, sizeof name, "drift %+.0f ppm 180 s", ppm);
            report(tally, name, align(engine, testsupport::drifted(cut(base, s, 180 * rate), ppm)), s, VARNOW_MATCH_YES, ppm, true);
        }
    }
    // With the codec cases there are 54 cases, 46 of them placeable; without them 52 and 44.
    std::printf("correct verdicts %d of %d (%.0f %%); placed within 1 ms %d of %d\n", tally.correct_verdicts,
                tally.cases, 100.0 * tally.correct_verdicts / tally.cases, tally.placed, tally.placeable);
    varnow_destroy(engine);
    varnow_destroy(repeat_engine);
    // The exit status is 0 whatever the verdicts were, so a script has to read the printed lines.
    return 0;
}
