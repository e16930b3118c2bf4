/*
 * Turns a timeline in seconds into tracks of frame spans that the project writers share, along
 * with the small XML helpers the MLT document uses. The base goes in first, then each clip adds
 * its own file and tracks, and a last pass trims every stretch to its file and finds the end of
 * the whole. Entries name files by index, so the lists of files, lengths and facts must grow
 * together.
 */
#include "timeline_layout.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "xml_escape.h"

namespace editors {

// Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole text comes back.
std::string last_name(const std::string& file) { return file.substr(file.rfind('/') + 1); }

// Only the value is escaped; the name and indent go in as they are.
std::string xml_property(const std::string& indent, const char* name, const std::string& value) {
    return indent + "<property name=\"" + name + "\">" + vell::xml_escape(value) + "</property>\n";
}

std::string mlt_profile_element(const TimelineProfile& p) {
    // The shape of the picture as shown, pixel shape included: 1440x1080 with 4:3 pixels gives
    // 5760 to 3240, which the divisor 360 brings to 16:9. The products are taken as long long so
    // that they do not overflow int.
    const long long w = static_cast<long long>(p.width) * p.sar_num, h = static_cast<long long>(p.height) * p.sar_den;
    // gcd(0, 0) is 0, and the floor of 1 keeps the division below defined.
    const long long g = std::max(1LL, std::gcd(w, h));
    char rate[32];
    // Rounded for the description only; the exact rate is in frame_rate_num and frame_rate_den.
    std::snprintf(rate, sizeof rate, "%.6g", p.rate.per_second());
    char text[512];
    std::snprintf(text, sizeof text,
                  "  <profile description=\"%dx%d %s fps\" width=\"%d\" height=\"%d\" progressive=\"1\" "
                  "sample_aspect_num=\"%d\" sample_aspect_den=\"%d\" display_aspect_num=\"%lld\" "
                  "display_aspect_den=\"%lld\" frame_rate_num=\"%d\" frame_rate_den=\"%d\" colorspace=\"709\"/>\n",
                  p.width, p.height, rate, p.width, p.height, p.sar_num, p.sar_den, w / g, h / g, p.rate.num,
                  p.rate.den);
    return text;
}

MediaFacts layout_facts(const TimelineClip& clip) {
    MediaFacts facts = clip.facts;
    facts.video = clip.video;
    // A count of 0 means not known and leaves what was read, whereas the picture flag and the
    // timecode are taken over even when they say none.
    if (clip.channels > 0) facts.channels = clip.channels;
    facts.timecode_seconds = clip.timecode_seconds;
    return facts;
}

TimelineLayout lay_out(const Timeline& timeline, std::vector<std::string>& left_out) {
    const FrameRate& rate = timeline.profile.rate;
    left_out.clear();
    // A name no XML document can hold would make the whole timeline one
    // that players refuse, every other track with it.
    auto carried = [](const TimelineClip& clip) {
        return vell::xml_can_carry(clip.file) && vell::xml_can_carry(clip.corrected_sound);
    };
    TimelineLayout layout;
    auto file_of = [&layout, &rate](const std::string& file, double seconds, const MediaFacts& facts) {
        layout.files.push_back(file);
        // At least one frame, so that a very short file is not given a length of zero.
        layout.lengths.push_back(std::max(1LL, rate.frames_at(seconds)));
        layout.facts.push_back(facts);
        return layout.files.size() - 1;
    };
    const bool base_kept = carried(timeline.base);
    // Means the base only while base_kept holds; otherwise index 0 belongs to the first clip kept.
    std::size_t base_file = 0;
    if (base_kept) {
        base_file = file_of(timeline.base.file, timeline.base.length, layout_facts(timeline.base));
        const Span s = span_of(timeline.base, rate);
        const std::string name = last_name(timeline.base.file);
        if (timeline.base.video) layout.video.push_back({name, true, false, {{base_file, s}}});
        layout.audio.push_back({name, false, false, {{base_file, s}}});
    } else {
        left_out.push_back(timeline.base.file);
    }
    // A drift-corrected output: the base's sound, from no timecode of its own.
    MediaFacts corrected_facts;
    corrected_facts.channels = layout_facts(timeline.base).channels;
    corrected_facts.sample_rate = timeline.base.facts.sample_rate;
    for (const TimelineClip& clip : timeline.clips) {
        if (!carried(clip)) {
            left_out.push_back(clip.file);
            continue;
        }
        const Span s = span_of(clip, rate);
        const std::size_t own = file_of(clip.file, clip.length, layout_facts(clip));
        const std::string name = last_name(clip.file);
        // The clip's index in the timeline, found from its address, so the loop must go by
        // reference. Clips left out leave holes in the numbers.
        const int group = static_cast<int>(&clip - timeline.clips.data());
        if (clip.video) layout.video.push_back({name, true, false, {{own, s, group}}});
        layout.audio.push_back({name, false, false, {{own, s, group}}});
        // The muted sound beside the clip. A corrected output starts where the clip does and takes
        // the same span; otherwise the base is used, where file time is timeline time, so a clip
        // at frame 300 takes the base from frame 300.
        if (!clip.corrected_sound.empty())
            layout.audio.push_back(
                {last_name(clip.corrected_sound),
                 false,
                 true,
                 {{file_of(clip.corrected_sound, std::min(clip.length, timeline.base.length), corrected_facts), s,
                   group}}});
        else if (clip.video && base_kept)
            layout.audio.push_back(
                {name + " (recorder)", false, true, {{base_file, Span{s.at, s.at, s.length}, group}}});
    }
    // No stretch reaches past its file's end: the recorder's beside a camera
    // that runs on after the recording stops, or a corrected output, which
    // holds no more than the base.
    for (std::vector<LayoutTrack>* kind : {&layout.video, &layout.audio})
        for (LayoutTrack& t : *kind)
            for (LayoutEntry& e : t.entries) {
                // With a base of 1000 frames, a camera at 900 that runs for 250 keeps only 100
                // frames of recorder. A clip that ends before the base has a negative length here,
                // which becomes 0; its entry stays, and the writers pass over it.
                e.span.length = std::max(0LL, std::min(e.span.length, layout.lengths[e.file] - e.span.in));
                layout.end = std::max(layout.end, e.span.at + e.span.length);
            }
    return layout;
}

}  // namespace editors
