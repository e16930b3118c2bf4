/*
 * Takes one read track through the engine and records the result in three places: the messages,
 * the report and the terminal. The range is asked for first, and the match quality and other
 * occurrences are then read from the same engine. Each call adds exactly one entry to the report,
 * whether the track was placed or not, so the report's setters for the last track apply to it
 * until the next call. The caller learns from the placement whether to write an output and whether
 * to add the track to the editors' files.
 */
#include "track_placing.h"

#include <vector>

namespace varnow {

namespace {

const char* verdict_name(int32_t verdict) {
    return verdict == VARNOW_MATCH_YES ? "yes" : verdict == VARNOW_MATCH_AMBIGUOUS ? "ambiguous" : "no";
}

// An unknown drift is sent as an empty string, so the key is present in every message.
void send_match(MessageWriter& messages, const std::string& track_name, const varnow_match_quality& q) {
    messages.send_message("track-match", {{"drift_ppm", q.drift_known ? to_string(q.drift_ppm) : std::string()},
                                          {"file", track_name},
                                          {"match", verdict_name(q.verdict)},
                                          {"ncc", to_string(q.ncc)},
                                          {"polarity", to_string(q.polarity)},
                                          {"psr", to_string(q.psr)},
                                          {"z", to_string(q.z)}});
}

}  // namespace

bool place_track(const Options& options, varnow_t* engine, const std::string& name, TrackRead&& read, double base_rate,
                 RunLog& log, TrackPlacement& placement) {
    MessageWriter& messages = log.messages;
    int64_t start = 0;
    uint64_t length = 0;
    // This one call hands over the samples and gets back the place, at the track's own rate; start
    // may be negative for a track that begins before the base.
    int status = varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, read.samples.data(), read.samples.size(),
                                        read.rate, &start, &length);
    // Assigning a new vector gives the memory back before the further work, where clear() would
    // keep the capacity.
    read.samples = std::vector<float>();
    TrackReport& placed = placement.placed;
    placed.file = name;
    placed.cut_short = read.cut_short;
    if (status != VARNOW_OK) {
        // A reason found while reading outranks the engine's answer and marks the track
        // unreadable; with none, the engine's error text is used and the track counts as not
        // placed.
        std::string why = read.why;
        placed.status = why.empty() ? TrackReport::Status::not_placed : TrackReport::Status::unreadable;
        if (why.empty()) why = std::string("the engine answered \"") + varnow_get_error_message(status) + "\"";
        log.terminal.say("ERROR: Error mapping track to base . (" + name + ": " + why + ")\n");
        placed.reason = why;
        // The entry can be moved from here because the call is over; on success it is copied, so
        // that the caller still finds it in the placement.
        log.report.add(std::move(placed));
        return false;
    }
    placed.first_sample = start;
    placed.length = length;
    messages.send_message("track-position-determined",
                          {{"determined_in", to_string(start)},
                           {"determined_in_ms", to_string(static_cast<double>(start) * 1000.0 / base_rate)},
                           {"determined_length", to_string(length)},
                           {"determined_length_ms", to_string(static_cast<double>(length) * 1000.0 / base_rate)},
                           {"file", name}});

    placement.output_wanted = options.outputs_wanted();
    // Stays null unless match information was asked for, and the summary then leaves the match
    // out.
    const char* verdict = nullptr;
    // The report, the drift correction and the editors' files need the quality too, but only with
    // match_info does a "no" cancel the output. A failed query leaves the quality unset and the
    // track still counts as placed.
    if (options.match_info || !options.report_path.empty() || options.correct_drift || options.editors_wanted()) {
        varnow_match_quality quality{};
        if (varnow_get_match_quality(engine, &quality) == VARNOW_OK) {
            placed.quality = quality;
            if (options.match_info) {
                send_match(messages, name, quality);
                verdict = verdict_name(quality.verdict);
                // A track that is not in the base has no stretch of it to copy.
                if (quality.verdict == VARNOW_MATCH_NO) placement.output_wanted = false;
            }
        }
    }
    // The first call passes no buffer and only learns the count; the second fills a vector of that
    // size.
    if (options.all_matches) {
        uint64_t count = 0;
        std::vector<varnow_occurrence> others;
        if (varnow_get_occurrences(engine, nullptr, 0, &count) == VARNOW_OK && count > 0) {
            others.resize(count);
            varnow_get_occurrences(engine, others.data(), count, &count);
        }
        if (options.match_info)
            for (const varnow_occurrence& o : others)
                messages.send_message("track-match", {{"drift_ppm", std::string()},
                                                      {"file", name},
                                                      {"match", "yes"},
                                                      {"ncc", to_string(o.ncc)},
                                                      {"occurrence", to_string(o.first_sample)},
                                                      {"polarity", to_string(o.polarity)},
                                                      {"psr", std::string()},
                                                      {"z", std::string()}});
        // Set even when the list is empty, so the report shows that the search was made.
        placed.occurrences = std::move(others);
    }
    // A matching track (or any, when its match is unknown) takes tracks of
    // the editors' files.
    placement.on_the_timeline =
        options.editors_wanted() && (!placed.quality || placed.quality->verdict != VARNOW_MATCH_NO);
    // Added now, so that a run ended by a failed output still lists it.
    log.report.add(placed);
    log.terminal.track_summary(name, start, length, base_rate, verdict);
    return true;
}

}  // namespace varnow
