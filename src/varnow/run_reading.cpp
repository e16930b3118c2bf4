#include "run_reading.h"

#include <cstdio>

#include "media_audio.h"
#include "memory_limit.h"

namespace varnow {

namespace {

// A file whose container or header promises more than it holds is read as
// far as it goes; says so.
CutShort say_cut_short(const CutShort& cut, const char* promiser, const std::string& file, TerminalView& terminal) {
    char lengths[96];
    std::snprintf(lengths, sizeof lengths, "%.1f s of sound, and holds %.1f s", cut.promised_seconds, cut.held_seconds);
    terminal.say("WARNING: " + file + " is cut short: its " + promiser + " promises " + lengths + ".\n");
    return cut;
}

std::optional<CutShort> cut_short_of(const media::MediaAudioInfo& media, const std::string& file,
                                     TerminalView& terminal) {
    if (media.promised_seconds <= 0 || media.rate <= 0) return std::nullopt;
    return say_cut_short({media.promised_seconds, static_cast<double>(media.frames) / media.rate}, "container", file,
                         terminal);
}

std::optional<CutShort> cut_short_of(const media::SoundFile& sound, const std::string& file, TerminalView& terminal) {
    const double rate = sound.info().samplerate;
    if (sound.cut_short_from() < 0 || rate <= 0) return std::nullopt;
    return say_cut_short(
        {static_cast<double>(sound.cut_short_from()) / rate, static_cast<double>(sound.info().frames) / rate}, "header",
        file, terminal);
}

// A WAV whose 32-bit sizes wrapped past 4 GiB is read to its end; says so.
void say_if_wrapped(const media::SoundFile& file, const std::string& name, TerminalView& terminal) {
    if (file.wrapped_from() < 0) return;
    terminal.say("WARNING: " + name + " is a WAV past 4 GiB whose size fields have wrapped: it is read to its end, " +
                 std::to_string(file.info().frames) + " frames, not the " + std::to_string(file.wrapped_from()) +
                 " its header gives.\n");
}

// The engine reads the base back from its own handle on the file, so that
// its reads and the outputs' copies never move each other's place.
uint64_t read_base_source(void* file, uint64_t first, uint64_t count, float* out) {
    return media::read_sndfile_average_at(*static_cast<media::SoundFile*>(file), first, count, out);
}

}  // namespace

bool read_base(const Options& options, varnow_t* engine, BaseRead& base, RunLog& log) {
    TerminalView& terminal = log.terminal;
    const std::string& name = options.base_filename;
    // Says why the base cannot be used, to the person and in the report.
    auto refuse = [&](const std::string& said, const std::string& reason) {
        terminal.say(said);
        log.report.set_base_error(name, reason);
        return false;
    };
    auto refuse_engine = [&](int status) {
        return refuse(std::string("ERROR: Cannot use the base file: ") + varnow_get_error_message(status) + ".\n",
                      std::string("the engine answered \"") + varnow_get_error_message(status) + "\"");
    };
    // A sound file libsndfile reads, else a container's first audio stream.
    std::vector<float> samples;
    std::string why;
    auto refuse_too_long = [&] {
        return refuse("ERROR: Cannot hold the base file " + name + " in memory: " + why + ".\n", "too long: " + why);
    };
    if (base.file.open_read(name)) {
        say_if_wrapped(base.file, name, terminal);
        if (auto cut = cut_short_of(base.file, name, terminal)) log.report.set_base_cut_short(*cut);
        base.info = base.file.info();
        // Outputs are copied from the base, so an unseekable one fails
        // before any alignment is spent on it.
        if (options.outputs_wanted() && !base.info.seekable)
            return refuse("Error: Base file not seekable\n", "not seekable, and outputs are copied from it");
        if (base.info.seekable && !media::base_held_whole(base.info.frames, media::usable_memory()) &&
            base.source.open_read(name, &base.file)) {
            // Only its working-rate copy is held: a recorder's day fits.
            if (!media::base_fits_in_memory(base.info.frames, base.info.samplerate, options.sample_rate,
                                            media::usable_memory(), why))
                return refuse_too_long();
            const int status =
                varnow_set_base_reader(engine, static_cast<uint64_t>(base.info.frames),
                                       static_cast<double>(base.info.samplerate), read_base_source, &base.source);
            if (status != VARNOW_OK) return refuse_engine(status);
            return true;
        }
        if (!media::read_average_within_memory(base.file, samples, why)) return refuse_too_long();
    } else {
        media::MediaAudioInfo media;
        switch (media::read_media_average(name, media, samples, why)) {
            case media::MediaRead::read: break;
            case media::MediaRead::not_media:
                return refuse("varnow: cannot open the base file " + name + ": " + base.file.error() + "\n",
                              "cannot open it: " + base.file.error());
            case media::MediaRead::failed:
                return refuse("varnow: cannot read the base file " + name + ": " + why + "\n",
                              "cannot read it: " + why);
            case media::MediaRead::too_long: return refuse_too_long();
        }
        if (auto cut = cut_short_of(media, name, terminal)) log.report.set_base_cut_short(*cut);
        base.media = true;
        base.video = media.video;
        base.info = media::media_output_format(media);
    }
    const double rate = static_cast<double>(base.info.samplerate);
    const int status = varnow_set_base_audio(engine, VARNOW_FORMAT_FLOAT, samples.data(), samples.size(), rate);
    if (status != VARNOW_OK) return refuse_engine(status);
    return true;
}

TrackRead read_track(const std::string& name, TerminalView& terminal) {
    TrackRead read;
    media::SoundFile file;
    // A track too long for memory is mapped as an empty one, which fails.
    if (file.open_read(name)) {
        say_if_wrapped(file, name, terminal);
        read.cut_short = cut_short_of(file, name, terminal);
        if (media::read_average_within_memory(file, read.samples, read.why))
            read.rate = static_cast<double>(file.info().samplerate);
        else
            read.why = "too long: " + read.why;
        return read;
    }
    media::MediaAudioInfo media;
    std::string media_why;
    switch (media::read_media_average(name, media, read.samples, media_why)) {
        case media::MediaRead::read:
            read.rate = media.rate;
            read.video = media.video;
            read.cut_short = cut_short_of(media, name, terminal);
            break;
        case media::MediaRead::not_media: read.why = "cannot open it: " + file.error(); break;
        case media::MediaRead::failed: read.why = "cannot read it: " + media_why; break;
        case media::MediaRead::too_long: read.why = "too long: " + media_why; break;
    }
    return read;
}

}  // namespace varnow
