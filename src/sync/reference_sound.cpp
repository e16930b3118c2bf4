/*
 * Writes, for each placed clip that is not the reference device's, a WAV as long as the clip,
 * holding what the reference device recorded over the same moments. Target names are worked out
 * first, one for each file and no two alike. The writer then opens the reference device's sound
 * files, sorts them by start, and for each clip lays their overlapping stretches end to end, with
 * silence wherever none reaches. Solver entries and clips are numbered apart: read_index leads
 * from an entry to its clip, and targets and outputs go by clip.
 */
#include "reference_sound.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "audio_source.h"
#include "drift_correction.h"
#include "staged_output.h"

namespace vellsync {

namespace fs = std::filesystem;

namespace {

// One of the reference device's files, open to be copied from.
struct Source {
    std::size_t entry = 0;      // solver entry
    double start = 0, end = 0;  // on the shoot's timeline (its group's)
    int group = 0;
    std::unique_ptr<media::AudioSource> sound;
};

// A device's name as one folder's.
std::string folder_name(std::string device) {
    std::replace(device.begin(), device.end(), '/', '_');
    // An empty name would put the files in the parent folder, and "." or ".." would lead
    // elsewhere, so they become "_", "_." and "_..".
    return device.empty() || device == "." || device == ".." ? "_" + device : device;
}

// Frames are interleaved, so a block holds 4096 times the channel count in floats. Zero frames
// write nothing and succeed.
bool write_silence(media::SoundFile& out, int channels, uint64_t frames) {
    std::vector<float> zeros(static_cast<std::size_t>(4096 * channels), 0.0f);
    while (frames > 0) {
        const uint64_t n = std::min<uint64_t>(frames, 4096);
        if (sf_writef_float(out.get(), zeros.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
            return false;
        frames -= n;
    }
    return true;
}

}  // namespace

std::vector<std::string> reference_sound_paths(const std::vector<ShootFile>& files, const std::string& folder) {
    std::vector<fs::path> paths;
    for (const ShootFile& f : files)
        paths.push_back(fs::path(folder) / folder_name(f.device) / (fs::path(f.path).stem().string() + ".wav"));
    // Clips of one name but their extension (x.wav, x.flac) keep it whole;
    // clips of one device from folders of their own are numbered.
    auto shared = [&](std::size_t k) { return std::count(paths.begin(), paths.end(), paths[k]) > 1; };
    std::vector<char> clash(paths.size());
    // Noted for all paths before any is renamed: with x.wav and x.flac, renaming the first at once
    // would leave the second looking unique, and it would stay x.wav.
    for (std::size_t k = 0; k < paths.size(); ++k) clash[k] = shared(k);
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (clash[k]) paths[k].replace_filename(fs::path(files[k].path).filename().string() + ".wav");
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const fs::path plain = paths[k];
        // Only earlier paths are compared, so the first of equals keeps its name and later ones
        // get -2, -3 and so on. A numbered name is itself checked against all earlier ones before
        // it is kept.
        for (int n = 2; std::count(paths.begin(), paths.begin() + static_cast<long>(k), paths[k]) > 0; ++n)
            paths[k] = plain.parent_path() / (plain.stem().string() + "-" + std::to_string(n) + ".wav");
    }
    std::vector<std::string> names;
    for (const fs::path& p : paths) names.push_back(p.string());
    return names;
}

// An output stays empty for a clip that got no file, which is no failure. On false, outputs still
// names the files committed before the one that failed.
bool write_reference_sounds(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                            const std::vector<SolverClip>& solver_clips, const Solution& solution, bool at_pace,
                            const std::vector<std::string>& targets, std::vector<std::string>& outputs,
                            std::string& why) {
    outputs.assign(clips.size(), std::string());
    const int reference = solution.reference_device;
    std::vector<Source> sources;
    for (std::size_t k = 0; k < read_index.size(); ++k) {
        const SolvedClip& s = solution.clips[k];
        if (!s.placed || solver_clips[k].device != reference) continue;
        Source source;
        source.entry = k;
        // A container's sound is not copied from: recorders write sound files.
        std::string not_sound;
        source.sound = media::open_sound_file_source(clips[read_index[k]].file.path, not_sound);
        // A file that does not open is left out, and the reason is dropped; its stretch counts as
        // not recorded.
        if (!source.sound) continue;
        const SF_INFO info = source.sound->output_format();
        source.start = s.start;
        source.group = s.shoot_group;
        source.end = s.start + static_cast<double>(info.frames) / info.samplerate;
        sources.push_back(std::move(source));
    }
    // The copy loop below only moves forward through the output, so it needs the files in order of
    // start. The order must not change afterwards, since `like` points into this vector.
    std::sort(sources.begin(), sources.end(), [](const Source& x, const Source& y) { return x.start < y.start; });
    for (std::size_t k = 0; k < read_index.size(); ++k) {
        const SolvedClip& s = solution.clips[k];
        const ReportedClip& clip = clips[read_index[k]];
        if (!s.placed || solver_clips[k].device == reference) continue;
        // The clip's clock against the reference's: its seconds last 1 / pace.
        const double pace = at_pace && s.drift_known ? 1 + s.drift_ppm * 1e-6 : 1.0;
        // At 100 ppm the pace is 1.0001, so 3600 s of the clip cover about 3599.64 s of the
        // timeline.
        const double end = s.start + clip.seconds / pace;
        // The format of the file under most of it.
        const Source* like = nullptr;
        double most = 0;
        for (const Source& source : sources) {
            if (source.group != s.shoot_group) continue;
            const double overlap = std::min(end, source.end) - std::max(s.start, source.start);
            // Starting from 0, this passes over files that merely touch the clip or lie apart from
            // it, whose overlap is zero or negative. Of equal overlaps the earlier file wins.
            if (overlap > most) {
                most = overlap;
                like = &source;
            }
        }
        if (!like) continue;
        const SF_INFO format = like->sound->output_format();
        const double rate = format.samplerate;
        const uint64_t length = static_cast<uint64_t>(std::llround(clip.seconds * rate));
        const fs::path target = targets[read_index[k]];
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) {
            why = "cannot make the folder " + target.parent_path().string() + ": " + error.message();
            return false;
        }
        SF_INFO out_format = format;
        // Keeps the sample encoding and changes the container to WAV; an encoding that WAV cannot
        // hold with this rate and channel count gives way to float.
        out_format.format = SF_FORMAT_WAV | (format.format & SF_FORMAT_SUBMASK);
        if (!sf_format_check(&out_format)) out_format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        media::StagedOutput out;
        if (!out.create(target.string(), out_format, static_cast<sf_count_t>(length), why)) {
            why = "cannot create " + target.string() + ": " + why;
            return false;
        }
        // Output frame i is the shoot's moment start + i / (rate * pace);
        // each reference file gives the frames whose moments it holds.
        auto frame_at = [&](double moment) {
            // Rounds up to the first frame at or after the moment; the 1e-6 keeps a product such
            // as 480.0000001 at 480 instead of 481. Clamping puts a file that began before the
            // clip at frame 0.
            const double i = std::ceil((moment - s.start) * rate * pace - 1e-6);
            return static_cast<uint64_t>(std::clamp(i, 0.0, static_cast<double>(length)));
        };
        uint64_t written = 0;
        for (const Source& source : sources) {
            if (source.group != s.shoot_group) continue;
            const SF_INFO info = source.sound->output_format();
            // Where two files overlap, the earlier one keeps its frames and the later one goes on
            // from `written`. The end is exclusive, so files that meet share no frame.
            const uint64_t from = std::max(written, frame_at(source.start)), to = frame_at(source.end);
            // A file skipped here leaves `written` where it was, so its stretch is filled by a
            // later file or by silence.
            if (to <= from || info.samplerate != format.samplerate || info.channels != format.channels) continue;
            if (!write_silence(out.file(), format.channels, from - written)) {
                why = "cannot write " + target.string();
                return false;
            }
            media::DriftCorrection c;
            // The frame's moment, counted from the file's start. At 48000 Hz and pace 1, a clip
            // starting at 10 s over a file starting at 4 s begins at sample 288000.
            c.first_sample = static_cast<int64_t>(
                std::llround((s.start + static_cast<double>(from) / (rate * pace) - source.start) * info.samplerate));
            c.ratio = pace;
            c.length = to - from;
            if (!media::copy_drift_corrected(*source.sound, out.file(), c, why)) {
                why = "cannot write " + target.string() + ": " + why;
                return false;
            }
            written = to;
        }
        // Silence after the last file brings the output to exactly `length` frames; frame_at never
        // exceeds that, so the subtraction cannot wrap.
        if (!write_silence(out.file(), format.channels, length - written) || !out.commit(why)) {
            why = "cannot write " + target.string() + (why.empty() ? "" : ": " + why);
            return false;
        }
        outputs[read_index[k]] = target.string();
    }
    return true;
}

}  // namespace vellsync
