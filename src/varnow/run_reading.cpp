#include "run_reading.h"

#include <cstdio>

#include "media_audio.h"

namespace varnow {

namespace {

bool output_wanted(const Options& o) { return o.default_output || !o.out_tracks.empty(); }

// A container that promises more than it holds is read as far as it goes; says so.
std::optional<CutShort> cut_short_of(const MediaAudioInfo& media, const std::string& file, TerminalReport& report,
                                     std::ostream& err) {
    if (media.promised_seconds <= 0 || media.rate <= 0) return std::nullopt;
    const CutShort cut{media.promised_seconds, static_cast<double>(media.frames) / media.rate};
    char lengths[96];
    std::snprintf(lengths, sizeof lengths, "%.1f s of sound, and holds %.1f s", cut.promised_seconds,
                  cut.held_seconds);
    report.clear();
    err << "WARNING: " << file << " is cut short: its container promises " << lengths << ".\n";
    return cut;
}

// A WAV whose 32-bit sizes wrapped past 4 GiB is read to its end; says so.
void say_if_wrapped(const SoundFile& file, const std::string& name, TerminalReport& report, std::ostream& err) {
    if (file.wrapped_from() < 0) return;
    report.clear();
    err << "WARNING: " << name << " is a WAV past 4 GiB whose size fields have wrapped: it is read to its end, "
        << file.info().frames << " frames, not the " << file.wrapped_from() << " its header gives.\n";
}

}  // namespace

bool read_base(const Options& options, varnow_t* engine, BaseRead& base, TerminalReport& report,
               std::ostream& err, RunReport& run_report) {
    // A sound file libsndfile reads, else a container's first audio stream.
    std::vector<float> samples;
    std::string why;
    if (base.file.open_read(options.base_filename)) {
        say_if_wrapped(base.file, options.base_filename, report, err);
        base.info = base.file.info();
        // Outputs are copied from the base, so an unseekable one fails
        // before any alignment is spent on it.
        if (output_wanted(options) && !base.info.seekable) {
            report.clear();
            err << "Error: Base file not seekable\n";
            run_report.set_base_error(options.base_filename, "not seekable, and outputs are copied from it");
            return false;
        }
        if (!read_average_within_memory(base.file, samples, why)) {
            report.clear();
            err << "ERROR: Cannot hold the base file " << options.base_filename << " in memory: " << why << ".\n";
            run_report.set_base_error(options.base_filename, "too long: " + why);
            return false;
        }
    } else {
        MediaAudioInfo media;
        switch (read_media_average(options.base_filename, media, samples, why)) {
            case MediaRead::read: break;
            case MediaRead::not_media:
                report.clear();
                err << "varnow: cannot open the base file " << options.base_filename << ": " << base.file.error()
                    << "\n";
                run_report.set_base_error(options.base_filename, "cannot open it: " + base.file.error());
                return false;
            case MediaRead::failed:
                report.clear();
                err << "varnow: cannot read the base file " << options.base_filename << ": " << why << "\n";
                run_report.set_base_error(options.base_filename, "cannot read it: " + why);
                return false;
            case MediaRead::too_long:
                report.clear();
                err << "ERROR: Cannot hold the base file " << options.base_filename << " in memory: " << why << ".\n";
                run_report.set_base_error(options.base_filename, "too long: " + why);
                return false;
        }
        if (auto cut = cut_short_of(media, options.base_filename, report, err)) run_report.set_base_cut_short(*cut);
        base.media = true;
        base.video = media.video;
        base.info = media_output_format(media);
    }
    const double rate = static_cast<double>(base.info.samplerate);
    int status = varnow_set_base_audio(engine, VARNOW_FORMAT_FLOAT, samples.data(), samples.size(), rate);
    if (status != VARNOW_OK) {
        report.clear();
        err << "ERROR: Cannot use the base file: " << varnow_get_error_message(status) << ".\n";
        run_report.set_base_error(options.base_filename,
                                  std::string("the engine answered \"") + varnow_get_error_message(status) + "\"");
        return false;
    }
    return true;
}

TrackRead read_track(const std::string& name, TerminalReport& report, std::ostream& err) {
    TrackRead read;
    SoundFile file;
    // A track too long for memory is mapped as an empty one, which fails.
    if (file.open_read(name)) {
        say_if_wrapped(file, name, report, err);
        if (read_average_within_memory(file, read.samples, read.why))
            read.rate = static_cast<double>(file.info().samplerate);
        else
            read.why = "too long: " + read.why;
        return read;
    }
    MediaAudioInfo media;
    std::string media_why;
    switch (read_media_average(name, media, read.samples, media_why)) {
        case MediaRead::read:
            read.rate = media.rate;
            read.video = media.video;
            read.cut_short = cut_short_of(media, name, report, err);
            break;
        case MediaRead::not_media: read.why = "cannot open it: " + file.error(); break;
        case MediaRead::failed: read.why = "cannot read it: " + media_why; break;
        case MediaRead::too_long: read.why = "too long: " + media_why; break;
    }
    return read;
}

}  // namespace varnow
