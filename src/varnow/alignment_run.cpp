#include "alignment_run.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

#include "absolute_path.h"
#include "audio_source.h"
#include "engine/varnow.h"
#include "engine_handle.h"
#include "output_conflict.h"
#include "output_writing.h"
#include "run_files.h"
#include "run_reading.h"
#include "run_report.h"
#include "sound_files.h"
#include "terminal_view.h"
#include "timeline.h"
#include "track_placing.h"

namespace varnow {

namespace {

// The run itself, in its stages: read the base, then read, place and write
// out each track; `run_report` and `timeline` follow what happens.
int place_tracks(const Options& options, MessageWriter& messages, std::ostream& err, RunReport& run_report,
                 editors::Timeline& timeline) {
    Engine engine = make_engine(options);
    const bool terminal = isatty(STDERR_FILENO) == 1 && !options.quiet;
    // A summary line per track when nothing else says what happened: at a
    // terminal, or with -v wherever standard error goes.
    const bool said_elsewhere = options.send_messages || !options.report_path.empty();
    TerminalView view(err, terminal, !said_elsewhere && (terminal || options.verbose));
    RunLog log{messages, view, run_report};
    view.progress("Reading the base " + options.base_filename + " ...");

    BaseRead base;
    if (!read_base(options, engine.get(), base, log)) return 1;
    const double base_rate = static_cast<double>(base.info.samplerate);
    run_report.set_base(options.base_filename, base.info.samplerate, base.info.channels, base.info.frames);
    timeline.base.file = media::absolute_path(options.base_filename);
    timeline.base.length = static_cast<double>(base.info.frames) / base_rate;
    timeline.base.video = base.video;
    messages.send_message("base-read", "file", options.base_filename);

    for (int32_t index = 0; index < options.num_files && static_cast<std::size_t>(index) < options.in_tracks.size();
         ++index) {
        const std::string& track_name = options.in_tracks[static_cast<std::size_t>(index)];
        const std::string step =
            "Track " + std::to_string(index + 1) + " of " + std::to_string(options.num_files) + ": ";
        view.progress(step + "reading " + track_name + " ...");
        TrackRead read = read_track(track_name, view);
        const bool video = read.video;
        messages.send_message("track-read", "file", track_name);
        view.progress(step + "placing " + track_name + " ...");
        TrackPlacement placement;
        if (!place_track(options, engine.get(), track_name, std::move(read), base_rate, log, placement)) continue;
        std::string corrected;  // the drift-corrected output, when there is one
        if (placement.output_wanted &&
            !write_track_output(options, static_cast<std::size_t>(index), base, placement.placed, step, log, corrected))
            return 1;
        if (placement.on_the_timeline) {
            editors::TimelineClip clip;
            clip.file = media::absolute_path(track_name);
            clip.start = static_cast<double>(placement.placed.first_sample) / base_rate;
            clip.length = static_cast<double>(placement.placed.length) / base_rate;
            clip.video = video;
            clip.corrected_sound = corrected;
            timeline.clips.push_back(clip);
        }
        messages.send_message("done");
    }
    view.clear();
    return 0;
}

}  // namespace

int process_audio(const Options& options, MessageWriter& messages, std::ostream& err) {
    // Before anything is read or written: no output (the report included)
    // may replace a file the run reads or another output.
    if (auto conflict = find_output_conflict(options)) {
        err << *conflict;
        return 1;
    }
    RunReport run_report;
    editors::Timeline timeline;
    const int status = place_tracks(options, messages, err, run_report, timeline);
    return write_run_files(options, timeline, run_report, status, err);
}

int file_info(const Options& options, MessageWriter& messages, std::ostream& err) {
    media::MediaRead status;
    std::string why;
    std::unique_ptr<media::AudioSource> base = media::open_audio_source(options.base_filename, status, why);
    if (base && base->sound_file() && !base->facts().seekable) {
        messages.send_message("file-not-seekable", "file", options.base_filename);
        return 1;
    }
    // A container is decoded whole, so its length is exact.
    int64_t reached = 0;
    if (base && !base->facts().length_known &&
        !base->stream(
            0, INT64_MAX, [](const float*, int64_t) { return true; }, reached, why)) {
        base.reset();
    }
    if (!base) {
        err << "varnow: cannot open the base file " << options.base_filename << ": " << why << "\n";
        messages.send_message("cannot-open-file", "file", options.base_filename);
        return 1;
    }
    const SF_INFO info = base->output_format();
    messages.send_message("can-open-file", {{"channels", to_string(info.channels)},
                                            {"file", options.base_filename},
                                            {"length", to_string(static_cast<int64_t>(info.frames))},
                                            {"sample_rate", to_string(info.samplerate)}});
    return 0;
}

}  // namespace varnow
