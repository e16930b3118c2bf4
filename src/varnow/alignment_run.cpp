#include "alignment_run.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include <unistd.h>

#include "engine/varnow.h"
#include "drift_correction.h"
#include "engine_handle.h"
#include "file_identity.h"
#include "json_string.h"
#include "media_audio.h"
#include "media_facts.h"
#include "run_report.h"
#include "sound_files.h"
#include "staged_output.h"
#include "terminal_report.h"
#include "text_output.h"
#include "timeline_writer.h"

namespace varnow {

namespace {

bool output_wanted(const Options& o) { return o.default_output || !o.out_tracks.empty(); }

const char* verdict_name(int32_t verdict) {
    switch (verdict) {
        case VARNOW_MATCH_YES: return "yes";
        case VARNOW_MATCH_AMBIGUOUS: return "ambiguous";
        default: return "no";
    }
}

void send_match(MessageWriter& messages, const std::string& track_name, const varnow_match_quality& q) {
    messages.send_message("track-match", {{"drift_ppm", q.drift_known ? to_string(q.drift_ppm) : std::string()},
                                          {"file", track_name},
                                          {"match", verdict_name(q.verdict)},
                                          {"ncc", to_string(q.ncc)},
                                          {"polarity", to_string(q.polarity)},
                                          {"psr", to_string(q.psr)},
                                          {"z", to_string(q.z)}});
}

// A recording cut short (its container promises more than it holds) is
// placed by what it holds; the person and the report hear of it.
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

// The run itself; `run_report` follows what happens to the base and each track.
int place_tracks(const Options& options, MessageWriter& messages, std::ostream& err, RunReport& run_report,
                 Timeline& timeline) {
    Engine engine = make_engine(options);
    const bool terminal = isatty(STDERR_FILENO) == 1 && !options.quiet;
    // A summary line per track when nothing else says what happened: at a
    // terminal, or with -v wherever standard error goes.
    const bool said_elsewhere = options.send_messages || !options.report_path.empty();
    TerminalReport report(err, terminal, !said_elsewhere && (terminal || options.verbose));
    report.progress("Reading the base " + options.base_filename + " ...");

    // A sound file libsndfile reads, else a container's first audio stream.
    SoundFile base;
    bool media_base = false;
    bool base_video = false;
    SF_INFO base_info{};
    {
        std::vector<float> samples;
        std::string why;
        if (base.open_read(options.base_filename)) {
            say_if_wrapped(base, options.base_filename, report, err);
            base_info = base.info();
            // Outputs are copied from the base, so an unseekable one fails
            // before any alignment is spent on it.
            if (output_wanted(options) && !base_info.seekable) {
                report.clear();
                err << "Error: Base file not seekable\n";
                run_report.set_base_error(options.base_filename, "not seekable, and outputs are copied from it");
                return 1;
            }
            if (!read_average_within_memory(base, samples, why)) {
                report.clear();
                err << "ERROR: Cannot hold the base file " << options.base_filename << " in memory: " << why << ".\n";
                run_report.set_base_error(options.base_filename, "too long: " + why);
                return 1;
            }
        } else {
            MediaAudioInfo media;
            switch (read_media_average(options.base_filename, media, samples, why)) {
                case MediaRead::read: break;
                case MediaRead::not_media:
                    report.clear();
                    err << "varnow: cannot open the base file " << options.base_filename << ": " << base.error() << "\n";
                    run_report.set_base_error(options.base_filename, "cannot open it: " + base.error());
                    return 1;
                case MediaRead::failed:
                    report.clear();
                    err << "varnow: cannot read the base file " << options.base_filename << ": " << why << "\n";
                    run_report.set_base_error(options.base_filename, "cannot read it: " + why);
                    return 1;
                case MediaRead::too_long:
                    report.clear();
                    err << "ERROR: Cannot hold the base file " << options.base_filename << " in memory: " << why << ".\n";
                    run_report.set_base_error(options.base_filename, "too long: " + why);
                    return 1;
            }
            if (auto cut = cut_short_of(media, options.base_filename, report, err)) run_report.set_base_cut_short(*cut);
            media_base = true;
            base_video = media.video;
            base_info = media_output_format(media);
        }
        const double rate = static_cast<double>(base_info.samplerate);
        int status = varnow_set_base_audio(engine.get(), VARNOW_FORMAT_FLOAT, samples.data(), samples.size(), rate);
        if (status != VARNOW_OK) {
            report.clear();
            err << "ERROR: Cannot use the base file: " << varnow_get_error_message(status) << ".\n";
            run_report.set_base_error(options.base_filename,
                                      std::string("the engine answered \"") + varnow_get_error_message(status) + "\"");
            return 1;
        }
    }
    const double base_rate = static_cast<double>(base_info.samplerate);
    run_report.set_base(options.base_filename, base_info.samplerate, base_info.channels, base_info.frames);
    timeline.base.file = absolute_path(options.base_filename);
    timeline.base.length = static_cast<double>(base_info.frames) / base_rate;
    timeline.base.video = base_video;
    const bool timeline_wanted =
        !options.timeline_path.empty() || !options.edl_path.empty() || !options.kdenlive_path.empty();
    messages.send_message("base-read", "file", options.base_filename);

    for (int32_t index = 0; index < options.num_files && static_cast<std::size_t>(index) < options.in_tracks.size();
         ++index) {
        const std::string& track_name = options.in_tracks[static_cast<std::size_t>(index)];
        const std::string step = "Track " + std::to_string(index + 1) + " of " + std::to_string(options.num_files) + ": ";
        report.progress(step + "reading " + track_name + " ...");
        std::vector<float> track;
        double track_rate = 0;
        bool track_video = false;
        std::string why;  // why the track cannot be mapped, when it is known before
        std::optional<CutShort> cut_short;
        {
            SoundFile file;
            // A track too long for memory is mapped as an empty one, which fails.
            if (file.open_read(track_name)) {
                say_if_wrapped(file, track_name, report, err);
                if (read_average_within_memory(file, track, why))
                    track_rate = static_cast<double>(file.info().samplerate);
                else
                    why = "too long: " + why;
            } else {
                MediaAudioInfo media;
                std::string media_why;
                switch (read_media_average(track_name, media, track, media_why)) {
                    case MediaRead::read:
                        track_rate = media.rate;
                        track_video = media.video;
                        cut_short = cut_short_of(media, track_name, report, err);
                        break;
                    case MediaRead::not_media: why = "cannot open it: " + file.error(); break;
                    case MediaRead::failed: why = "cannot read it: " + media_why; break;
                    case MediaRead::too_long: why = "too long: " + media_why; break;
                }
            }
        }
        messages.send_message("track-read", "file", track_name);
        report.progress(step + "placing " + track_name + " ...");

        int64_t start = 0;
        uint64_t length = 0;
        int status = varnow_get_audio_range(engine.get(), VARNOW_FORMAT_FLOAT, track.data(), track.size(), track_rate,
                                            &start, &length);
        track = std::vector<float>();
        TrackReport placed;
        placed.file = track_name;
        placed.cut_short = cut_short;
        if (status != VARNOW_OK) {
            report.clear();
            placed.status = why.empty() ? TrackReport::Status::not_placed : TrackReport::Status::unreadable;
            if (why.empty()) why = std::string("the engine answered \"") + varnow_get_error_message(status) + "\"";
            err << "ERROR: Error mapping track to base . (" << track_name << ": " << why << ")\n";
            err.flush();
            placed.reason = why;
            run_report.add(std::move(placed));
            continue;
        }
        placed.first_sample = start;
        placed.length = length;
        messages.send_message("track-position-determined",
                              {{"determined_in", to_string(start)},
                               {"determined_in_ms", to_string(static_cast<double>(start) * 1000.0 / base_rate)},
                               {"determined_length", to_string(length)},
                               {"determined_length_ms", to_string(static_cast<double>(length) * 1000.0 / base_rate)},
                               {"file", track_name}});

        bool write_output = output_wanted(options);
        std::string timeline_file;  // the corrected output, when the timeline takes it
        const char* verdict = nullptr;
        if (options.match_info || !options.report_path.empty() || options.correct_drift || timeline_wanted) {
            varnow_match_quality quality{};
            if (varnow_get_match_quality(engine.get(), &quality) == VARNOW_OK) {
                placed.quality = quality;
                if (options.match_info) {
                    send_match(messages, track_name, quality);
                    verdict = verdict_name(quality.verdict);
                    // A track that is not in the base has no stretch of it to copy.
                    if (quality.verdict == VARNOW_MATCH_NO) write_output = false;
                }
            }
        }
        if (options.all_matches) {
            uint64_t count = 0;
            std::vector<varnow_occurrence> others;
            if (varnow_get_occurrences(engine.get(), nullptr, 0, &count) == VARNOW_OK && count > 0) {
                others.resize(count);
                varnow_get_occurrences(engine.get(), others.data(), count, &count);
            }
            if (options.match_info)
                for (const varnow_occurrence& o : others)
                    messages.send_message("track-match", {{"drift_ppm", std::string()},
                                                          {"file", track_name},
                                                          {"match", "yes"},
                                                          {"ncc", to_string(o.ncc)},
                                                          {"occurrence", to_string(o.first_sample)},
                                                          {"polarity", to_string(o.polarity)},
                                                          {"psr", std::string()},
                                                          {"z", std::string()}});
            placed.occurrences = std::move(others);
        }
        // Added now, so that a run ended by a failed output still lists it.
        run_report.add(placed);
        report.track_summary(track_name, start, length, base_rate, verdict);
        if (write_output) {
            const std::string out_name = output_name(options, static_cast<std::size_t>(index));
            report.progress(step + "writing " + out_name + " ...");
            StagedOutput out;
            std::string reason;
            // A track longer than the base has only silence past it: an hour
            // of silence is not worth a disk's room.
            const uint64_t base_frames = static_cast<uint64_t>(std::max<sf_count_t>(base_info.frames, 0));
            const uint64_t out_length = std::min<uint64_t>(length, base_frames);
            if (out_length < length) {
                report.clear();
                err << "WARNING: Output " << out_name << " holds the base's length, " << out_length
                    << " frames, of the track's " << length << "; the rest would lie past the base.\n";
            }
            if (!out.create(out_name, base_info, static_cast<sf_count_t>(out_length), reason)) {
                report.clear();
                err << "ERROR: Cannot create output file " << out_name << ": " << reason << "\n";
                return 1;
            }
            // At the track's pace where its drift is known and wanted.
            const bool drifted = options.correct_drift && placed.quality && placed.quality->drift_known;
            if (drifted) {
                DriftCorrection c;
                c.first_sample = placed.quality->first_sample;
                c.ratio = 1 + placed.quality->drift_ppm * 1e-6;
                c.length = out_length;
                c.converter = options.src_converter;
                bool copied = media_base ? copy_drift_corrected_media(options.base_filename, out.file(), c, reason)
                                         : copy_drift_corrected(base, out.file(), c, reason);
                if (!copied) {
                    report.clear();
                    err << "ERROR: Cannot copy the base's stretch to " << out_name << ": " << reason << "\n";
                    return 1;
                }
            } else if (media_base ? !copy_partial_media(options.base_filename, out.file(), start, out_length, reason)
                                  : !copy_partial_sndfile(base, out.file(), start, out_length)) {
                report.clear();
                if (media_base) err << "ERROR: Cannot copy the base's stretch to " << out_name << ": " << reason << "\n";
                return 1;
            }
            if (options.correct_drift) run_report.set_last_drift_corrected(drifted);
            if (drifted) timeline_file = absolute_path(out_name);
            if (!out.commit(reason)) {
                report.clear();
                err << "ERROR: Cannot write the output file " << out_name << ": " << reason << "\n";
                return 1;
            }
            messages.send_message("wrote-file", "file", out_name);
            run_report.set_last_output(out_name);
        }
        // A matching track (or any, when its match is unknown) takes tracks
        // of the timeline: the file itself, and its drift-corrected output.
        if (timeline_wanted && (!placed.quality || placed.quality->verdict != VARNOW_MATCH_NO)) {
            TimelineClip clip;
            clip.file = absolute_path(track_name);
            clip.start = static_cast<double>(start) / base_rate;
            clip.length = static_cast<double>(length) / base_rate;
            clip.video = track_video;
            clip.corrected_sound = timeline_file;
            timeline.clips.push_back(clip);
        }
        messages.send_message("done");
    }
    report.clear();
    return 0;
}

}  // namespace

// What editors need beyond the placements: each file's channels and own
// timecode, and a profile from the first file with a picture (the base's
// first) at its rate, or at --fps.
void describe_for_editors(Timeline& timeline, const Options& options) {
    bool shaped = false;
    timeline.profile.rate = options.fps;
    std::vector<TimelineClip*> all{&timeline.base};
    for (TimelineClip& clip : timeline.clips) all.push_back(&clip);
    for (TimelineClip* clip : all) {
        const MediaFacts facts = probe_media_facts(clip->file);
        if (facts.channels > 0) clip->channels = facts.channels;
        clip->timecode_seconds = facts.timecode_seconds;
        if (shaped || !clip->video || !facts.has_picture()) continue;
        shaped = true;
        timeline.profile.width = facts.width;
        timeline.profile.height = facts.height;
        timeline.profile.sar_num = facts.sar_num;
        timeline.profile.sar_den = facts.sar_den;
        FrameRate camera;
        if (!options.fps_given && frame_rate_of(facts.fps_num, facts.fps_den, camera)) timeline.profile.rate = camera;
    }
}

int process_audio(const Options& options, MessageWriter& messages, std::ostream& err) {
    // Before anything is read or written: no output (the report included)
    // may replace a file the run reads or another output.
    if (auto conflict = find_output_conflict(options)) {
        err << *conflict;
        return 1;
    }
    RunReport run_report;
    Timeline timeline;
    int status = place_tracks(options, messages, err, run_report, timeline);
    std::string why;
    if (status == 0 && (!options.timeline_path.empty() || !options.edl_path.empty() || !options.kdenlive_path.empty()))
        describe_for_editors(timeline, options);
    if (status == 0 && !options.timeline_path.empty()) {
        std::vector<std::string> left_out;
        const std::string document = mlt_timeline(timeline, left_out);
        for (const std::string& file : left_out)
            err << "WARNING: The timeline leaves out " << vell::json_string(file)
                << ": its name is not UTF-8 or holds a control character, which XML cannot carry.\n";
        if (!write_text_output(options.timeline_path, document, std::cout, why)) {
            err << "ERROR: Cannot write the timeline " << options.timeline_path << ": " << why << "\n";
            status = 1;
        }
    }
    if (status == 0 && !options.kdenlive_path.empty()) {
        std::vector<std::string> left_out;
        const std::string document = kdenlive_project(timeline, left_out);
        for (const std::string& file : left_out)
            err << "WARNING: The Kdenlive project leaves out " << vell::json_string(file)
                << ": its name is not UTF-8 or holds a control character, which XML cannot carry.\n";
        if (!write_text_output(options.kdenlive_path, document, std::cout, why)) {
            err << "ERROR: Cannot write the Kdenlive project " << options.kdenlive_path << ": " << why << "\n";
            status = 1;
        }
    }
    if (status == 0 && !options.edl_path.empty()) {
        const std::vector<std::string> lists = cmx_edls(timeline, options.base_filename);
        for (std::size_t n = 0; n < lists.size() && status == 0; ++n) {
            const std::string name = options.edl_path == "-" ? "-" : edl_list_name(options.edl_path, n);
            if (!write_text_output(name, lists[n], std::cout, why)) {
                err << "ERROR: Cannot write the EDL " << name << ": " << why << "\n";
                status = 1;
            }
        }
    }
    if (!options.report_path.empty() && !run_report.write(options.report_path, std::cout, why)) {
        err << "ERROR: Cannot write the report: " << why << "\n";
        status = 1;
    }
    return status;
}

int file_info(const Options& options, MessageWriter& messages, std::ostream& err) {
    SoundFile base;
    SF_INFO info{};
    if (base.open_read(options.base_filename)) {
        if (!base.info().seekable) {
            messages.send_message("file-not-seekable", "file", options.base_filename);
            return 1;
        }
        info = base.info();
    } else {
        // A container is decoded whole, so its length is exact.
        MediaAudioInfo media;
        std::string why;
        MediaRead read = decode_media_audio(
            options.base_filename, media, [](const float*, int64_t) { return true; }, why);
        if (read != MediaRead::read) {
            err << "varnow: cannot open the base file " << options.base_filename << ": "
                << (read == MediaRead::not_media ? base.error() : why) << "\n";
            messages.send_message("cannot-open-file", "file", options.base_filename);
            return 1;
        }
        info = media_output_format(media);
    }
    messages.send_message("can-open-file", {{"channels", to_string(info.channels)},
                                            {"file", options.base_filename},
                                            {"length", to_string(static_cast<int64_t>(info.frames))},
                                            {"sample_rate", to_string(info.samplerate)}});
    return 0;
}

}  // namespace varnow
