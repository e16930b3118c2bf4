/*
 * Reads a sound file through one libsndfile handle, which all the methods share along with its
 * position. open takes the facts from what SoundFile settled on, including a length it corrected.
 * stream_average and stream seek to their place themselves, but read_average starts where the
 * handle stands, so it needs one not yet moved.
 */
#include "sndfile_source.h"

#include <algorithm>

namespace media {

std::unique_ptr<SndfileSource> SndfileSource::open(const std::string& path, std::string& why) {
    std::unique_ptr<SndfileSource> source(new SndfileSource(path));
    SoundFile& file = source->file_;
    if (!file.open_read(path)) {
        why = file.error();
        return nullptr;
    }
    const SF_INFO& info = file.info();
    AudioFacts& facts = source->facts_;
    facts.rate = info.samplerate;
    facts.channels = info.channels;
    facts.frames = info.frames;
    facts.length_known = true;
    facts.seekable = info.seekable != 0;
    // A negative value means nothing was cut. A header claiming 480000 frames at 48000 Hz promises
    // 10 seconds, however few are held.
    if (file.cut_short_from() >= 0 && info.samplerate > 0) {
        facts.promised_seconds = static_cast<double>(file.cut_short_from()) / info.samplerate;
        facts.promiser = "header";
    }
    facts.wrapped_from = file.wrapped_from();
    return source;
}

MediaRead SndfileSource::read_average(std::vector<float>& samples, std::string& why) {
    // Failure here can only mean lack of memory, since a short read is filled with silence
    // instead.
    return read_average_within_memory(file_, samples, why) ? MediaRead::read : MediaRead::too_long;
}

bool SndfileSource::stream_average(const FrameSink& sink, std::string& why) {
    (void)why;
    constexpr uint64_t block = 1 << 16;
    std::vector<float> frames(block);
    const uint64_t total = static_cast<uint64_t>(std::max<sf_count_t>(file_.info().frames, 0));
    for (uint64_t first = 0; first < total; first += block) {
        // The last block is shorter: 150000 frames arrive as 65536, 65536 and 18928.
        const uint64_t count = std::min(block, total - first);
        // What cannot be read is silence: the clip keeps its length.
        const uint64_t got = read_sndfile_average_at(file_, first, count, frames.data());
        std::fill(frames.begin() + static_cast<long>(got), frames.begin() + static_cast<long>(count), 0.0f);
        if (!sink(frames.data(), static_cast<int64_t>(count))) break;
    }
    return true;
}

bool SndfileSource::stream(int64_t first, int64_t end, const FrameSink& sink, int64_t& reached, std::string& why) {
    constexpr int64_t block_frames = 4096;
    const int channels = file_.info().channels;
    const int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(end, file_.info().frames);
    // Set before any reading, so it gives the end of the clamped stretch even if the sink stops
    // early. For a stretch starting past the end, say 1200 to 1300 of 1000 frames, it is 1200 and
    // nothing is read.
    reached = std::max(from, to);
    if (from < to && sf_seek(file_.get(), from, SEEK_SET) < 0) {
        why = "cannot seek in the base file";
        return false;
    }
    std::vector<float> block(static_cast<std::size_t>(block_frames * channels));
    for (int64_t position = from; position < to; position += block_frames) {
        const sf_count_t k = static_cast<sf_count_t>(std::min(to - position, block_frames));
        // Unlike stream_average, a short read is an error here, not silence.
        if (sf_readf_float(file_.get(), block.data(), k) != k) {
            why = "cannot read the base file";
            return false;
        }
        if (!sink(block.data(), k)) break;
    }
    return true;
}

bool SndfileSource::copy_stretch(SoundFile& out, int64_t start, uint64_t length, std::string& why) {
    why.clear();
    return copy_partial_sndfile(file_, out, start, length);
}

}  // namespace media
