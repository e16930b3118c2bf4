/*
 * Probes the media behind a timeline, bundles the timeline with its layout, and writes the
 * documents whose paths are set. describe_for_editors has to run before placements_of, since the
 * bundle holds a copy of the timeline that later changes don't reach. The XML and OTIO writers
 * work from the layout, while the EDL is built from the copied timeline itself.
 */
#include "editors_files.h"

#include "cmx_edl.h"
#include "fcpxml_document.h"
#include "json_string.h"
#include "kdenlive_project.h"
#include "media_facts.h"
#include "mlt_timeline.h"
#include "otio_timeline.h"
#include "text_output.h"
#include "xmeml_sequence.h"

namespace editors {

void StreamEditorsLog::left_out(const char* what, const std::string& file) {
    err_ << "WARNING: The " << what << " leaves out " << vell::json_string(file)
         << ": its name is not UTF-8 or holds a control character, which XML cannot carry.\n";
}

void StreamEditorsLog::cannot_write(const char* what, const std::string& path, const std::string& why) {
    err_ << "ERROR: Cannot write the " << what << " " << path << ": " << why << "\n";
}

EditorsPlacements placements_of(const Timeline& timeline, const std::string& title) {
    EditorsPlacements placements;
    placements.layout = lay_out(timeline, placements.left_out);
    placements.edl = timeline;
    placements.edl_title = title;
    return placements;
}

// Stops at the first failed write and returns false; documents written before it stay, and later
// ones are not tried.
bool write_editors_files(const EditorsFiles& wanted, const EditorsPlacements& placements, std::ostream& out,
                         EditorsFilesLog& log) {
    using Document = std::string (*)(const EditorsPlacements&);
    // The lambdas capture nothing, which lets them convert to the plain function pointer above.
    // The paths are references into wanted, so the table must not outlive it.
    const struct {
        const std::string& path;
        Document write;
        const char* what;
    } documents[] = {
        {wanted.timeline, [](const EditorsPlacements& p) { return mlt_document(p.layout, p.edl.profile); }, "timeline"},
        {wanted.kdenlive, [](const EditorsPlacements& p) { return kdenlive_document(p.layout, p.edl.profile); },
         "Kdenlive project"},
        {wanted.xmeml,
         [](const EditorsPlacements& p) { return xmeml_document(p.layout, p.edl.profile, last_name(p.edl_title)); },
         "Final Cut Pro 7 XML"},
        {wanted.fcpxml,
         [](const EditorsPlacements& p) { return fcpxml_document(p.layout, p.edl.profile, last_name(p.edl_title)); },
         "FCPXML document"},
        {wanted.otio,
         [](const EditorsPlacements& p) { return otio_document(p.layout, p.edl.profile, last_name(p.edl_title)); },
         "OpenTimelineIO timeline"}};
    std::string why;
    for (const auto& d : documents) {
        if (d.path.empty()) continue;
        // The one left_out list serves every document in the table, so its warnings repeat for
        // each one written. The EDL below gives none, as it does not use the layout.
        for (const std::string& file : placements.left_out) log.left_out(d.what, file);
        if (!media::write_text_output(d.path, d.write(placements), out, why)) {
            log.cannot_write(d.what, d.path, why);
            return false;
        }
    }
    if (wanted.edl.empty()) return true;
    const std::vector<std::string> lists = cmx_edls(placements.edl, placements.edl_title);
    for (std::size_t n = 0; n < lists.size(); ++n) {
        // Overlapping clips can need several lists. With "cut.edl" the second becomes "cut.2.edl",
        // but "-" is kept for each list, as numbering would turn it into "-.2".
        const std::string name = wanted.edl == "-" ? "-" : edl_list_name(wanted.edl, n);
        if (!media::write_text_output(name, lists[n], out, why)) {
            log.cannot_write("EDL", name, why);
            return false;
        }
    }
    return true;
}

void describe_for_editors(Timeline& timeline, const FrameRate& fps, bool fps_given) {
    bool shaped = false;
    timeline.profile.rate = fps;
    // The base comes first, so its picture has first claim on the profile. The pointers hold only
    // while timeline.clips is not resized.
    std::vector<TimelineClip*> all{&timeline.base};
    for (TimelineClip& clip : timeline.clips) all.push_back(&clip);
    for (TimelineClip* clip : all) {
        const MediaFacts facts = probe_media_facts(clip->file);
        clip->facts = facts;
        // When the probe finds no sound channels, the count already in the clip stays.
        if (facts.channels > 0) clip->channels = facts.channels;
        clip->timecode_seconds = facts.timecode_seconds;
        // Only the first video clip with a picture shapes the profile; later ones still get their
        // own facts above.
        if (shaped || !clip->video || !facts.has_picture()) continue;
        shaped = true;
        timeline.profile.width = facts.width;
        timeline.profile.height = facts.height;
        timeline.profile.sar_num = facts.sar_num;
        timeline.profile.sar_den = facts.sar_den;
        FrameRate camera;
        // A given rate wins over the camera's. If the camera's is unusable, fps stays, and no
        // later clip is asked.
        if (!fps_given && frame_rate_of(facts.fps_num, facts.fps_den, camera)) timeline.profile.rate = camera;
    }
}

}  // namespace editors
