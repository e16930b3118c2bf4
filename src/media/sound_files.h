#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// An open libsndfile handle with its description; closes itself.
// A RIFF WAV file past 4 GiB whose size fields have wrapped, read through
// a window on its data chunk (sound_files.cpp).
struct WrappedRiff;

class SoundFile {
public:
    SoundFile();
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // A RIFF WAV past 4 GiB whose size fields have wrapped (libsndfile would
    // read only the size modulo 4 GiB) is read to its real end: then
    // wrapped_from() is the frames its header declared, else -1.
    // A FLAC file cut short (its header claims more frames than it holds)
    // is read as what it holds: then cut_short_from() is the frames claimed,
    // else -1. A second handle on a file already open (`opened_before`)
    // takes what the first found instead of looking again.
    bool open_read(const std::string& path, const SoundFile* opened_before = nullptr);
    sf_count_t wrapped_from() const { return wrapped_from_; }
    sf_count_t cut_short_from() const { return cut_short_from_; }
    // Why the last open failed, as libsndfile says it.
    const std::string& error() const { return error_; }
    // Creates path in the format, rate and channels of `like`.
    bool open_write(const std::string& path, const SF_INFO& like, sf_count_t frames);
    // False when libsndfile could not finish the file (a final write failed).
    bool close();

    SNDFILE* get() const { return file_; }
    const SF_INFO& info() const { return info_; }
    bool is_open() const { return file_ != nullptr; }

private:
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    std::string error_;
    std::unique_ptr<WrappedRiff> wrapped_;
    sf_count_t wrapped_from_ = -1;
    sf_count_t cut_short_from_ = -1;
};

// The file's channels averaged per frame, read 1024 frames at a time; holds
// exactly info().frames samples. An unopened file gives none.
std::vector<float> read_sndfile_average(SoundFile& file);

// Frames [first, first + count) of the file, its channels averaged as
// read_sndfile_average does; returns how many could be read.
uint64_t read_sndfile_average_at(SoundFile& file, uint64_t first, uint64_t count, float* out);

// read_sndfile_average for a file that may be too long to hold: false, with
// the reason in `why`, when its frames cannot fit in the memory this process
// has (checked before anything is allocated) or an allocation fails.
bool read_average_within_memory(SoundFile& file, std::vector<float>& samples, std::string& why);

// Writes `length` frames to out: silence before the base, base frames from
// max(start, 0), silence after the base ends. False when the base cannot be
// seeked or a read or write falls short; prints why to stderr.
bool copy_partial_sndfile(SoundFile& base, SoundFile& out, int64_t start, uint64_t length);

std::string get_default_output_filename(const std::string& track);

}  // namespace media
