/*
 * Streams the base through one libsamplerate state, so the filter carries on across the joins
 * between leading silence, base and trailing silence. copy_drift_corrected feeds the three in that
 * order to a DriftedWriter, which writes resampled frames as they come and has the reading stop
 * once enough are written. Only the trailing silence marks the end of input; finish() comes after
 * it, to pad the file and report an error.
 */
#include "drift_correction.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace media {

namespace {

constexpr int64_t block_frames = 4096;
// Base frames read past the last one the output needs: the resampler's
// filter looks that far ahead.
constexpr int64_t filter_reach = 4096;

struct StateCloser {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};

// Base frames in order (with silence outside the base) in, drift-corrected
// frames out to the file until `length` are written.
class DriftedWriter {
public:
    DriftedWriter(SoundFile& out, int channels, const DriftCorrection& c) : out_(out), channels_(channels), c_(c) {
        int error = 0;
        state_.reset(src_new(c.converter, channels, &error));
        // Without a state `why` is set, so done() holds from the start and feed() never passes a
        // null state to src_process.
        if (!state_) why = std::string("cannot resample: ") + src_strerror(error);
        output_.resize(static_cast<std::size_t>(block_frames * 2 * channels));
    }

    // Base frames needed from first_sample on.
    int64_t frames_needed() const { return static_cast<int64_t>(std::ceil(c_.length / c_.ratio)) + filter_reach; }
    bool done() const { return written_ >= c_.length || !why.empty(); }

    // False once the output is complete or has failed.
    bool feed(const float* frames, int64_t count, bool last) {
        while (!done() && (count > 0 || last)) {
            SRC_DATA data{};
            data.data_in = frames;
            data.input_frames = count;
            data.data_out = output_.data();
            data.output_frames = block_frames * 2;
            data.src_ratio = c_.ratio;
            data.end_of_input = last ? 1 : 0;
            if (int error = src_process(state_.get(), &data)) {
                why = std::string("cannot resample: ") + src_strerror(error);
                return false;
            }
            // The resampler can give more than is still wanted, as frames_needed() asks for extra
            // input; the surplus is dropped to keep the file within `length` frames.
            const uint64_t keep =
                std::min<uint64_t>(static_cast<uint64_t>(data.output_frames_gen), c_.length - written_);
            if (keep > 0 && sf_writef_float(out_.get(), output_.data(), static_cast<sf_count_t>(keep)) !=
                                static_cast<sf_count_t>(keep)) {
                why = std::string("cannot write the output file: ") + sf_strerror(out_.get());
                return false;
            }
            written_ += keep;
            frames += data.input_frames_used * channels_;
            count -= data.input_frames_used;
            // With `last` set the loop goes on after the input is used up, to draw out what the
            // filter still holds; a pass that neither takes nor gives anything ends it.
            if (last && data.output_frames_gen == 0 && data.input_frames_used == 0) break;
        }
        return !done();
    }

    // Silence to the end when the base ran out first.
    bool finish() {
        if (!why.empty()) return false;
        std::vector<float> zeros(static_cast<std::size_t>(block_frames * channels_), 0.0f);
        while (written_ < c_.length) {
            const sf_count_t k = static_cast<sf_count_t>(std::min<uint64_t>(c_.length - written_, block_frames));
            if (sf_writef_float(out_.get(), zeros.data(), k) != k) {
                why = std::string("cannot write the output file: ") + sf_strerror(out_.get());
                return false;
            }
            written_ += static_cast<uint64_t>(k);
        }
        return true;
    }

    std::string why;

private:
    SoundFile& out_;
    int channels_;
    DriftCorrection c_;
    std::unique_ptr<SRC_STATE, StateCloser> state_;
    std::vector<float> output_;
    uint64_t written_ = 0;
};

// Feeds `frames` of silence in blocks.
void feed_silence(DriftedWriter& writer, int channels, int64_t frames, bool last) {
    std::vector<float> zeros(static_cast<std::size_t>(block_frames * channels), 0.0f);
    while (frames > 0 && !writer.done()) {
        const int64_t k = std::min(frames, block_frames);
        frames -= k;
        writer.feed(zeros.data(), k, last && frames == 0);
    }
}

}  // namespace

bool copy_drift_corrected(AudioSource& base, SoundFile& out, const DriftCorrection& c, std::string& why) {
    const int channels = base.facts().channels;
    DriftedWriter writer(out, channels, c);
    // For a length of 48000 at ratio 1.0001 this is first_sample + 47996 + 4096.
    const int64_t end = c.first_sample + writer.frames_needed();
    // Silence before the base, the base, silence after it.
    const int64_t lead = std::min<int64_t>(std::max<int64_t>(-c.first_sample, 0), end - c.first_sample);
    // With first_sample at -1000 this feeds 1000 frames, and the base is then read from frame 0.
    feed_silence(writer, channels, lead, false);
    const int64_t from = std::max<int64_t>(c.first_sample, 0);
    int64_t reached = from;
    if (!base.stream(
            from, end,
            [&](const float* frames, int64_t count) {
                writer.feed(frames, count, false);
                return !writer.done();
            },
            reached, why))
        return false;
    // At least one frame, even when the base reached `end`, because the end of input is signalled
    // only along with a block. A base that ends before first_sample can leave `reached` below
    // `from`; the silence is then counted from `from`.
    feed_silence(writer, channels, std::max<int64_t>(end - std::max(reached, from), 1), true);
    // A sink that stops is no read failure, so a writer's error comes out only here.
    if (!writer.finish()) {
        why = writer.why;
        return false;
    }
    return true;
}

}  // namespace media
