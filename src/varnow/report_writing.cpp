/*
 * Completes the timeline with facts read from the media files, then writes the project documents,
 * the edit lists and the report. The exit status is passed from step to step: once it is not 0 the
 * remaining editor files are skipped, while the report is still attempted.
 */
#include "report_writing.h"

#include <iostream>
#include <string>
#include <vector>

#include "json_string.h"
#include "media_facts.h"
#include "text_output.h"

namespace varnow {

namespace {

// What editors need beyond the placements: each file's channels and own
// timecode, and a profile from the first file with a picture (the base's
// first) at its rate, or at --fps.
void describe_for_editors(Timeline& timeline, const Options& options) {
    // Turns true at the first clip with a picture, so later clips no longer change the profile.
    bool shaped = false;
    timeline.profile.rate = options.fps;
    // These pointers lead into timeline.clips, which must not grow or shrink while they are in
    // use.
    std::vector<TimelineClip*> all{&timeline.base};
    for (TimelineClip& clip : timeline.clips) all.push_back(&clip);
    for (TimelineClip* clip : all) {
        const MediaFacts facts = probe_media_facts(clip->file);
        // A probe that finds no channels leaves the clip's count as it was.
        if (facts.channels > 0) clip->channels = facts.channels;
        clip->timecode_seconds = facts.timecode_seconds;
        // Comes after the channels and timecode are set, because every clip needs those and only
        // one gives the profile.
        if (shaped || !clip->video || !facts.has_picture()) continue;
        shaped = true;
        timeline.profile.width = facts.width;
        timeline.profile.height = facts.height;
        timeline.profile.sar_num = facts.sar_num;
        timeline.profile.sar_den = facts.sar_den;
        FrameRate camera;
        // The rate goes to a local first, so the profile keeps options.fps when the camera's rate
        // cannot be used.
        if (!options.fps_given && frame_rate_of(facts.fps_num, facts.fps_den, camera)) timeline.profile.rate = camera;
    }
}

}  // namespace

int write_reports(const Options& options, Timeline& timeline, const RunReport& run_report, int status,
                  std::ostream& err) {
    std::string why;
    if (status == 0 && options.editors_wanted())
        describe_for_editors(timeline, options);
    using Writer = std::string (*)(const Timeline&, std::vector<std::string>&);
    // The paths are references into options, so the table is valid only during this call.
    const struct {
        const std::string& path;
        Writer write;
        const char* what;  // as the messages name it
    } documents[] = {{options.timeline_path, &mlt_timeline, "timeline"},
                     {options.kdenlive_path, &kdenlive_project, "Kdenlive project"}};
    for (const auto& d : documents) {
        // Checked on each pass, so a failed timeline also skips the Kdenlive project.
        if (status != 0 || d.path.empty()) continue;
        std::vector<std::string> left_out;
        const std::string document = d.write(timeline, left_out);
        for (const std::string& file : left_out)
            err << "WARNING: The " << d.what << " leaves out " << vell::json_string(file)
                << ": its name is not UTF-8 or holds a control character, which XML cannot carry.\n";
        if (!media::write_text_output(d.path, document, std::cout, why)) {
            err << "ERROR: Cannot write the " << d.what << " " << d.path << ": " << why << "\n";
            status = 1;
        }
    }
    if (status == 0 && !options.edl_path.empty()) {
        const std::vector<std::string> lists = cmx_edls(timeline, options.base_filename);
        for (std::size_t n = 0; n < lists.size() && status == 0; ++n) {
            // With "-" the name stays the same for every list, with no number added.
            const std::string name = options.edl_path == "-" ? "-" : edl_list_name(options.edl_path, n);
            if (!media::write_text_output(name, lists[n], std::cout, why)) {
                err << "ERROR: Cannot write the EDL " << name << ": " << why << "\n";
                status = 1;
            }
        }
    }
    // Runs whatever the status is, so a failed run still gets its report.
    if (!options.report_path.empty() && !run_report.write(options.report_path, std::cout, why)) {
        err << "ERROR: Cannot write the report: " << why << "\n";
        status = 1;
    }
    return status;
}

}  // namespace varnow
