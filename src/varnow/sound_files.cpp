/*
 * Wraps libsndfile handles and moves audio through them in blocks of 1024 frames, so the work
 * buffers do not grow with a file's length. Reading averages the channels into one float vector,
 * optionally after a check against the memory available. Copying takes a stretch of the base into
 * an output that is already open and pads it with silence where the base has no frames.
 */
#include "sound_files.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "memory_limit.h"

namespace varnow {

namespace {
constexpr sf_count_t block_frames = 1024;
}

bool SoundFile::open_read(const std::string& path) {
    // file_ is overwritten below, so a handle still held from an earlier open has to be closed
    // first.
    close();
    // libsndfile expects a zeroed format when it opens a file for reading.
    info_ = SF_INFO{};
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    // There is no handle to ask after a failed open; sf_strerror takes null for that case.
    error_ = file_ ? "" : sf_strerror(nullptr);
    return file_ != nullptr;
}

bool SoundFile::open_write(const std::string& path, const SF_INFO& like, sf_count_t frames) {
    close();
    info_ = like;
    info_.frames = frames;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info_);
    return file_ != nullptr;
}

bool SoundFile::close() {
    int status = file_ ? sf_close(file_) : 0;
    // The handle is dropped whatever sf_close returned, so a second close(), such as the
    // destructor's, does nothing and returns true.
    file_ = nullptr;
    return status == 0;
}

std::vector<float> read_sndfile_average(SoundFile& file) {
    if (!file.is_open() || file.info().frames <= 0) return {};
    const sf_count_t frames = file.info().frames;
    const int channels = file.info().channels;
    const float divisor = static_cast<float>(channels);
    std::vector<float> result(static_cast<std::size_t>(frames));
    std::vector<float> block(static_cast<std::size_t>(block_frames * channels));
    for (sf_count_t done = 0; done < frames; done += block_frames) {
        // A short read must not leave the previous block's samples behind.
        sf_count_t got = sf_readf_float(file.get(), block.data(), block_frames);
        // A negative count would start the fill before the buffer; as 0 it silences the whole
        // block.
        if (got < 0) got = 0;
        std::fill(block.begin() + got * channels, block.end(), 0.0f);
        // The last block may be partial: with 2500 frames, done reaches 2048 and count is 452.
        const sf_count_t count = std::min(block_frames, frames - done);
        for (sf_count_t f = 0; f < count; ++f) {
            float sum = 0.0f;
            // The samples of a frame lie side by side, so frame f starts at f * channels; a stereo
            // pair of 0.5 and -0.1 averages to 0.2.
            for (int c = 0; c < channels; ++c) sum += block[static_cast<std::size_t>(f * channels + c)];
            result[static_cast<std::size_t>(done + f)] = sum / divisor;
        }
    }
    return result;
}

bool read_average_within_memory(SoundFile& file, std::vector<float>& samples, std::string& why) {
    // Where the system overcommits memory, an allocation can succeed and the process still be
    // killed when it fills the pages, so catching bad_alloc alone is not enough.
    if (!fits_in_memory(file.info().frames, file.info().channels, usable_memory(), why)) return false;
    try {
        samples = read_sndfile_average(file);
    } catch (const std::bad_alloc&) {
        why = std::to_string(file.info().frames) + " frames do not fit in the memory available";
        return false;
    }
    return true;
}

namespace {

// The caller's block is overwritten with zeros and must hold block_frames frames, since up to that
// many are written from it at once.
bool write_silence(SNDFILE* out, std::vector<double>& block, uint64_t frames) {
    std::fill(block.begin(), block.end(), 0.0);
    while (frames > 0) {
        sf_count_t k = static_cast<sf_count_t>(std::min<uint64_t>(frames, block_frames));
        if (sf_writef_double(out, block.data(), k) != k) return false;
        frames -= static_cast<uint64_t>(k);
    }
    return true;
}

}  // namespace

bool copy_partial_sndfile(SoundFile& base, SoundFile& out, int64_t start, uint64_t length) {
    const SF_INFO& info = base.info();
    if (!info.seekable) {
        std::fputs("Error: Base file not seekable\n", stderr);
        return false;
    }
    const int channels = info.channels;
    const int64_t from = std::max<int64_t>(start, 0);
    // A start beyond the base's end is no error: the copy loop then runs zero times and silence
    // fills the output.
    if (sf_seek(base.get(), from, SEEK_SET) < 0 && from < info.frames) {
        std::fputs("ERROR: Cannot seek in the base file.\n", stderr);
        return false;
    }
    // One past the last base frame wanted: start -500 and length 2000 give 1500, or the base's end
    // if that comes sooner.
    const int64_t end = std::min<int64_t>(start + static_cast<int64_t>(length), info.frames);
    // Unscaled doubles carry every integer and float sample exactly; scaled
    // floats would round-trip 16-bit samples with an error of one step.
    sf_command(base.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    // Both handles need this setting, or integer samples would be read on one scale and written on
    // another.
    sf_command(out.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    std::vector<double> block(static_cast<std::size_t>(block_frames * channels));
    auto write_failed = [&out] {
        std::fprintf(stderr, "ERROR: Cannot write the output file: %s\n", sf_strerror(out.get()));
        return false;
    };
    uint64_t written = 0;
    if (start < 0) {
        if (!write_silence(out.get(), block, static_cast<uint64_t>(-start))) return write_failed();
        written += static_cast<uint64_t>(-start);
    }
    for (int64_t position = from; position < end; position += block_frames) {
        sf_count_t k = static_cast<sf_count_t>(std::min<int64_t>(end - position, block_frames));
        // A short read is an error here, not a cause for padding, because end lies within the
        // frames the base declares.
        if (sf_readf_double(base.get(), block.data(), k) != k) {
            std::fputs("ERROR: Cannot read the base file.\n", stderr);
            return false;
        }
        if (sf_writef_double(out.get(), block.data(), k) != k) return write_failed();
        written += static_cast<uint64_t>(k);
    }
    // With a base of 1000 frames, start 800 and length 500, the loop copied 200 frames and 300
    // silent ones follow.
    if (written < length && !write_silence(out.get(), block, length - written)) return write_failed();
    return true;
}

std::string get_default_output_filename(const std::string& track) { return track + ".varnow"; }

}  // namespace varnow
