#include "sound_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "channel_average.h"
#include "memory_limit.h"

namespace media {

namespace {
constexpr sf_count_t block_frames = 1024;
}

// The data chunk of a wrapped RIFF file, served to libsndfile as a raw file.
struct WrappedRiff {
    int fd = -1;
    sf_count_t offset = 0, length = 0, position = 0;
    ~WrappedRiff() {
        if (fd >= 0) ::close(fd);
    }
    static sf_count_t size(void* self) { return static_cast<WrappedRiff*>(self)->length; }
    static sf_count_t seek(sf_count_t to, int whence, void* self) {
        auto* w = static_cast<WrappedRiff*>(self);
        const sf_count_t from = whence == SEEK_CUR ? w->position : whence == SEEK_END ? w->length : 0;
        w->position = std::clamp<sf_count_t>(from + to, 0, w->length);
        return w->position;
    }
    static sf_count_t read(void* to, sf_count_t count, void* self) {
        auto* w = static_cast<WrappedRiff*>(self);
        count = std::min(count, w->length - w->position);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(w->fd, static_cast<char*>(to) + done, static_cast<std::size_t>(count - done),
                                        w->offset + w->position + done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += got;
        }
        w->position += done;
        return done;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<WrappedRiff*>(self)->position; }
};

namespace {

constexpr sf_count_t four_gib = sf_count_t{1} << 32;

int sample_bytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

uint32_t little32(const unsigned char* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Where a RIFF file's data chunk starts, and the size its header gives.
bool find_data_chunk(int fd, sf_count_t file_size, sf_count_t& offset, sf_count_t& declared) {
    unsigned char head[12];
    if (::pread(fd, head, sizeof head, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    for (sf_count_t at = 12; at + 8 <= file_size;) {
        unsigned char chunk[8];
        if (::pread(fd, chunk, sizeof chunk, at) != 8) return false;
        const sf_count_t size = little32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            offset = at + 8;
            declared = size;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// Whether a fresh handle on `path` can seek to `frame` and read it: a
// failed seek leaves a FLAC handle useless, so each look has its own.
bool frame_readable(const std::string& path, sf_count_t frame) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    std::vector<float> one(static_cast<std::size_t>(std::max(1, info.channels)));
    const bool readable = sf_seek(file, frame, SEEK_SET) == frame && sf_readf_float(file, one.data(), 1) == 1;
    sf_close(file);
    return readable;
}

// The frames a FLAC file holds of the `claimed` its header gives: all of
// them, as a rule, known from one look at its last frame; else the first
// frame it cannot reach, found by halving.
sf_count_t held_flac_frames(const std::string& path, sf_count_t claimed) {
    if (claimed <= 0 || frame_readable(path, claimed - 1)) return claimed;
    if (!frame_readable(path, 0)) return 0;
    sf_count_t held = 1, missing = claimed - 1;  // frame held - 1 is read; frame missing is not
    while (missing > held) {
        const sf_count_t middle = held + (missing - held) / 2;
        if (frame_readable(path, middle))
            held = middle + 1;
        else
            missing = middle;
    }
    return held;
}

}  // namespace

SoundFile::SoundFile() = default;
SoundFile::~SoundFile() { close(); }

bool SoundFile::open_read(const std::string& path, const SoundFile* opened_before) {
    close();
    info_ = SF_INFO{};
    wrapped_from_ = -1;
    cut_short_from_ = -1;
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    error_ = file_ ? "" : sf_strerror(nullptr);
    if (!file_) return false;
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
        // A FLAC file cut short still claims its whole length, and once a
        // seek past its real end fails the handle refuses every seek: it is
        // read as what it holds.
        sf_count_t held = info_.frames;
        if (!opened_before)
            held = held_flac_frames(path, info_.frames);
        else if (opened_before->cut_short_from_ == info_.frames)
            held = opened_before->info_.frames;
        if (held < info_.frames) {
            cut_short_from_ = info_.frames;
            info_.frames = held;
        }
        return true;
    }
    // A RIFF WAV's sizes are 32 bits: past 4 GiB a writer that does not
    // switch to RF64 leaves them wrapped, and libsndfile reads the size
    // modulo 4 GiB. Whole 4 GiB left in the file beyond what it found are
    // the rest of the data: the real size is the declared one plus as many
    // multiples of 4 GiB as the file holds.
    const int major = info_.format & SF_FORMAT_TYPEMASK, bytes = sample_bytes(info_.format);
    struct stat st {};
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || bytes == 0 || ::stat(path.c_str(), &st) != 0 ||
        st.st_size - info_.frames * bytes * info_.channels < four_gib)
        return true;
    auto wrapped = std::make_unique<WrappedRiff>();
    wrapped->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    sf_count_t offset = 0, declared = 0;
    if (wrapped->fd < 0 || !find_data_chunk(wrapped->fd, st.st_size, offset, declared)) return true;
    const sf_count_t frame_bytes = static_cast<sf_count_t>(bytes) * info_.channels;
    const sf_count_t real = declared + (st.st_size - offset - declared) / four_gib * four_gib;
    wrapped->offset = offset;
    wrapped->length = real / frame_bytes * frame_bytes;
    SF_INFO raw{};
    raw.samplerate = info_.samplerate;
    raw.channels = info_.channels;
    raw.format = SF_FORMAT_RAW | (info_.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    SF_VIRTUAL_IO io{&WrappedRiff::size, &WrappedRiff::seek, &WrappedRiff::read, &WrappedRiff::write,
                     &WrappedRiff::tell};
    SNDFILE* whole = sf_open_virtual(&io, SFM_READ, &raw, wrapped.get());
    if (!whole) return true;
    sf_close(file_);
    file_ = whole;
    wrapped_from_ = info_.frames;
    wrapped_ = std::move(wrapped);
    // Outputs keep the file's own format; only the frames change.
    info_.frames = raw.frames;
    return true;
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
    file_ = nullptr;
    wrapped_.reset();
    return status == 0;
}

namespace {

// `frames` frames from where the file stands, averaged into out; what a
// short read leaves out is silence, and the count returned is what was read.
sf_count_t read_average_frames(SoundFile& file, sf_count_t frames, float* out) {
    const int channels = file.info().channels;
    std::vector<float> block(static_cast<std::size_t>(block_frames * channels));
    sf_count_t read = 0;
    for (sf_count_t done = 0; done < frames; done += block_frames) {
        // A short read must not leave the previous block's samples behind.
        sf_count_t got = sf_readf_float(file.get(), block.data(), block_frames);
        if (got < 0) got = 0;
        const sf_count_t count = std::min(block_frames, frames - done);
        read += std::min(got, count);
        std::fill(block.begin() + got * channels, block.end(), 0.0f);
        average_channels(block.data(), count, channels, out + done);
    }
    return read;
}

}  // namespace

std::vector<float> read_sndfile_average(SoundFile& file) {
    if (!file.is_open() || file.info().frames <= 0) return {};
    std::vector<float> result(static_cast<std::size_t>(file.info().frames));
    read_average_frames(file, file.info().frames, result.data());
    return result;
}

uint64_t read_sndfile_average_at(SoundFile& file, uint64_t first, uint64_t count, float* out) {
    const uint64_t frames = static_cast<uint64_t>(std::max<sf_count_t>(0, file.info().frames));
    if (!file.is_open() || first >= frames) return 0;
    if (sf_seek(file.get(), static_cast<sf_count_t>(first), SEEK_SET) < 0) return 0;
    count = std::min(count, frames - first);
    return static_cast<uint64_t>(read_average_frames(file, static_cast<sf_count_t>(count), out));
}

bool read_average_within_memory(SoundFile& file, std::vector<float>& samples, std::string& why) {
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
    if (sf_seek(base.get(), from, SEEK_SET) < 0 && from < info.frames) {
        std::fputs("ERROR: Cannot seek in the base file.\n", stderr);
        return false;
    }
    const int64_t end = std::min<int64_t>(start + static_cast<int64_t>(length), info.frames);
    // Unscaled doubles carry every integer and float sample exactly; scaled
    // floats would round-trip 16-bit samples with an error of one step.
    sf_command(base.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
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
        if (sf_readf_double(base.get(), block.data(), k) != k) {
            std::fputs("ERROR: Cannot read the base file.\n", stderr);
            return false;
        }
        if (sf_writef_double(out.get(), block.data(), k) != k) return write_failed();
        written += static_cast<uint64_t>(k);
    }
    if (written < length && !write_silence(out.get(), block, length - written)) return write_failed();
    return true;
}

std::string get_default_output_filename(const std::string& track) { return track + ".varnow"; }

}  // namespace media
