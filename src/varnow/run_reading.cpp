#include "run_reading.h"

#include <cstdio>

#include "memory_limit.h"

namespace varnow {

namespace {

// A file whose container or header promises more than it holds is read as
// far as it goes; says so.
std::optional<CutShort> cut_short_of(const media::AudioFacts& facts, const std::string& file, TerminalView& terminal) {
    if (facts.promised_seconds <= 0 || facts.rate <= 0) return std::nullopt;
    const CutShort cut{facts.promised_seconds, static_cast<double>(facts.frames) / facts.rate};
    char lengths[96];
    std::snprintf(lengths, sizeof lengths, "%.1f s of sound, and holds %.1f s", cut.promised_seconds, cut.held_seconds);
    terminal.say("WARNING: " + file + " is cut short: its " + facts.promiser + " promises " + lengths + ".\n");
    return cut;
}

// A WAV whose 32-bit sizes wrapped past 4 GiB is read to its end; says so.
void say_if_wrapped(const media::AudioFacts& facts, const std::string& name, TerminalView& terminal) {
    if (facts.wrapped_from < 0) return;
    terminal.say("WARNING: " + name + " is a WAV past 4 GiB whose size fields have wrapped: it is read to its end, " +
                 std::to_string(facts.frames) + " frames, not the " + std::to_string(facts.wrapped_from) +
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
    std::string why;
    auto refuse_unread = [&](media::MediaRead status) {
        switch (status) {
            case media::MediaRead::not_media:
                return refuse("varnow: cannot open the base file " + name + ": " + why + "\n",
                              "cannot open it: " + why);
            case media::MediaRead::too_long:
                return refuse("ERROR: Cannot hold the base file " + name + " in memory: " + why + ".\n",
                              "too long: " + why);
            default:
                return refuse("varnow: cannot read the base file " + name + ": " + why + "\n",
                              "cannot read it: " + why);
        }
    };
    // A sound file libsndfile reads, else a container's first audio stream.
    media::MediaRead status;
    base.sound = media::open_audio_source(name, status, why);
    if (!base.sound) return refuse_unread(status);
    const media::AudioFacts& facts = base.sound->facts();
    say_if_wrapped(facts, name, terminal);
    // A sound file's header tells at once whether it is cut short.
    const bool known_before = facts.length_known;
    if (known_before)
        if (auto cut = cut_short_of(facts, name, terminal)) log.report.set_base_cut_short(*cut);
    if (media::SoundFile* file = base.sound->sound_file()) {
        base.info = file->info();
        // Outputs are copied from the base, so an unseekable one fails
        // before any alignment is spent on it.
        if (options.outputs_wanted() && !facts.seekable)
            return refuse("Error: Base file not seekable\n", "not seekable, and outputs are copied from it");
        if (facts.seekable && !media::base_held_whole(facts.frames, media::usable_memory()) &&
            base.reread.open_read(name, file)) {
            // Only its working-rate copy is held: a recorder's day fits.
            if (!media::base_fits_in_memory(facts.frames, facts.rate, options.sample_rate, media::usable_memory(), why))
                return refuse_unread(media::MediaRead::too_long);
            const int engine_status =
                varnow_set_base_reader(engine, static_cast<uint64_t>(facts.frames), static_cast<double>(facts.rate),
                                       read_base_source, &base.reread);
            if (engine_status != VARNOW_OK) return refuse_engine(engine_status);
            return true;
        }
    }
    std::vector<float> samples;
    if ((status = base.sound->read_average(samples, why)) != media::MediaRead::read) return refuse_unread(status);
    if (!known_before)
        if (auto cut = cut_short_of(facts, name, terminal)) log.report.set_base_cut_short(*cut);
    base.video = facts.video;
    base.info = base.sound->output_format();
    const double rate = static_cast<double>(base.info.samplerate);
    const int engine_status = varnow_set_base_audio(engine, VARNOW_FORMAT_FLOAT, samples.data(), samples.size(), rate);
    if (engine_status != VARNOW_OK) return refuse_engine(engine_status);
    return true;
}

TrackRead read_track(const std::string& name, TerminalView& terminal) {
    TrackRead read;
    media::MediaRead status;
    std::string why;
    std::unique_ptr<media::AudioSource> sound = media::open_audio_source(name, status, why);
    if (sound) {
        const media::AudioFacts& facts = sound->facts();
        say_if_wrapped(facts, name, terminal);
        const bool known_before = facts.length_known;
        if (known_before) read.cut_short = cut_short_of(facts, name, terminal);
        // A track too long for memory is mapped as an empty one, which fails.
        status = sound->read_average(read.samples, why);
        if (status == media::MediaRead::read) {
            read.rate = facts.rate;
            read.video = facts.video;
            if (!known_before) read.cut_short = cut_short_of(facts, name, terminal);
        }
    }
    switch (status) {
        case media::MediaRead::read: break;
        case media::MediaRead::not_media: read.why = "cannot open it: " + why; break;
        case media::MediaRead::failed: read.why = "cannot read it: " + why; break;
        case media::MediaRead::too_long: read.why = "too long: " + why; break;
    }
    return read;
}

}  // namespace varnow
