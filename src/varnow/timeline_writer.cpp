/*
 * Turns the placements of a run into an MLT XML document. Clips whose names XML can carry become
 * producers, numbered in the order they are met, and tracks that each hold one span of a producer.
 * The tracks are gathered in two lists, video and audio, then joined into one order whose index
 * ties together playlist, tractor track and mix transition. Times in seconds become profile frames
 * in span_of(), and everything after it works in whole frames.
 */
#include "timeline_writer.h"

#include "xml_escape.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include <unistd.h>

namespace varnow {

namespace {

// The base, then the clips in the order of the run.
std::vector<const TimelineClip*> clips_in_order(const Timeline& timeline) {
    // These are pointers into the timeline itself, which lets mlt_timeline() recognise the base by
    // its address.
    std::vector<const TimelineClip*> all{&timeline.base};
    for (const TimelineClip& clip : timeline.clips) all.push_back(&clip);
    return all;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
std::string last_name(const std::string& file) { return file.substr(file.rfind('/') + 1); }

// Only the value is escaped; the name must be plain text that needs no escaping.
std::string property(const std::string& indent, const char* name, const std::string& value) {
    return indent + "<property name=\"" + name + "\">" + vell::xml_escape(value) + "</property>\n";
}

// One track of the document: a playlist holding one entry, and how the
// tractor shows it.
struct Track {
    std::string name;
    bool video = false;  // a video track (its sound muted), else an audio one
    bool muted = false;
    std::size_t producer = 0;
    Span span;
};

// The display aspect is the picture size times the sample aspect, reduced by the common divisor:
// 1920x1080 with 1:1 samples has divisor 120 and gives 16:9. The products are taken as long long
// so that they don't overflow an int, and the divisor is at least 1 so that zero sizes don't
// divide by zero.
std::string profile_element(const TimelineProfile& p) {
    const long long w = static_cast<long long>(p.width) * p.sar_num, h = static_cast<long long>(p.height) * p.sar_den;
    const long long g = std::max(1LL, std::gcd(w, h));
    char rate[32];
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

}  // namespace

// The part before the base's start is skipped in the file and taken off the length. A clip at -2 s
// lasting 10 s, at 25 frames a second, goes from at -50, length 250 to at 0, in 50, length 200. A
// clip that ends before the base starts gets a length of zero or less, which callers must expect.
Span span_of(const TimelineClip& clip, const FrameRate& rate) {
    Span s{rate.frames_at(clip.start), 0, rate.frames_at(clip.length)};
    if (s.at < 0) {
        s.in = -s.at;
        s.length -= s.in;
        s.at = 0;
    }
    return s;
}

// Both realpath and getcwd allocate their result here, so it is copied into a string and freed.
std::string absolute_path(const std::string& name) {
    if (char* resolved = ::realpath(name.c_str(), nullptr)) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    // Not there (yet): at least anchored to the working folder.
    if (name.empty() || name[0] == '/') return name;
    char* here = ::getcwd(nullptr, 0);
    if (!here) return name;
    std::string path = std::string(here) + "/" + name;
    std::free(here);
    return path;
}

std::string mlt_timeline(const Timeline& timeline, std::vector<std::string>& left_out) {
    const FrameRate& rate = timeline.profile.rate;
    left_out.clear();
    // A name no XML document can hold would make the whole timeline one
    // that players refuse, every other track with it.
    std::vector<const TimelineClip*> all;
    // A clip is dropped whole when either of its two names fails, and it is the clip's own file
    // that is listed, even if the corrected sound's name was at fault.
    for (const TimelineClip* clip : clips_in_order(timeline))
        if (vell::xml_can_carry(clip->file) && vell::xml_can_carry(clip->corrected_sound))
            all.push_back(clip);
        else
            left_out.push_back(clip->file);

    // Each file is one producer; the tracks take stretches of them.
    std::vector<std::string> files;
    // The returned index is also the number in the producer's id, "file0", "file1" and so on, so
    // entries must never be removed or reordered.
    auto producer_of = [&files](const std::string& file) {
        files.push_back(file);
        return files.size() - 1;
    };
    std::vector<Track> video, audio;
    // The base heads the list unless its name was refused, so looking at the first entry is
    // enough. Without it no clip may refer to base_producer, which would then point at another
    // file.
    const bool base_kept = !all.empty() && all[0] == &timeline.base;
    std::size_t base_producer = 0;
    if (base_kept) {
        base_producer = producer_of(timeline.base.file);
        const Span s = span_of(timeline.base, rate);
        if (timeline.base.video) video.push_back({last_name(timeline.base.file), true, false, base_producer, s});
        audio.push_back({last_name(timeline.base.file), false, false, base_producer, s});
    }
    for (const TimelineClip* clip : all) {
        if (clip == &timeline.base) continue;
        // With the base starting at 0, a clip's place on the timeline is also its offset in the
        // base: a clip at frame 1500 lasting 250 frames is paired with base frames 1500 to 1749.
        const Span s = span_of(*clip, rate);
        const std::size_t own = producer_of(clip->file);
        const std::string name = last_name(clip->file);
        if (clip->video) video.push_back({name, true, false, own, s});
        audio.push_back({name, false, false, own, s});
        // The recorder's sound of the same stretch beside a camera's (or the
        // drift-corrected output in its place), muted: the base's track
        // already plays it.
        if (!clip->corrected_sound.empty())
            audio.push_back({last_name(clip->corrected_sound), false, true, producer_of(clip->corrected_sound), s});
        else if (clip->video && base_kept)
            audio.push_back({name + " (recorder)", false, true, base_producer, Span{s.at, s.at, s.length}});
    }
    // Starting from 1 keeps end - 1 from going negative when there are no tracks or only empty
    // ones.
    long long end = 1;
    for (const std::vector<Track>* kind : {&video, &audio})
        for (const Track& t : *kind) end = std::max(end, t.span.at + t.span.length);

    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" producer=\"timeline\">\n";
    x += profile_element(timeline.profile);
    // Shotcut's black background under the video tracks, as long as the rest.
    x += "  <producer id=\"black\" in=\"0\" out=\"" + std::to_string(end - 1) + "\">\n" +
         property("    ", "length", std::to_string(end)) + property("    ", "eof", "pause") +
         property("    ", "resource", "0") + property("    ", "aspect_ratio", "1") +
         property("    ", "mlt_service", "color") + property("    ", "mlt_image_format", "rgba") +
         property("    ", "set.test_audio", "0") + "  </producer>\n";
    x += "  <playlist id=\"background\">\n    <entry producer=\"black\" in=\"0\" out=\"" + std::to_string(end - 1) +
         "\"/>\n  </playlist>\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        x += "  <producer id=\"file" + std::to_string(i) + "\">\n" + property("    ", "resource", files[i]) +
             property("    ", "shotcut:caption", last_name(files[i])) + "  </producer>\n";
    // Video tracks first (V1 lowest), then audio (A1 the recorder).
    std::vector<const Track*> order;
    // The pointers stay valid because neither list grows from here on.
    for (const Track& t : video) order.push_back(&t);
    for (const Track& t : audio) order.push_back(&t);
    // V and A numbers count separately, while the playlist ids run on through both kinds: two
    // video tracks and one audio track are track0 V1, track1 V2 and track2 A1.
    int v = 0, a = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Track& t = *order[i];
        x += "  <playlist id=\"track" + std::to_string(i) + "\">\n" +
             property("    ", t.video ? "shotcut:video" : "shotcut:audio", "1") +
             property("    ", "shotcut:name", (t.video ? "V" + std::to_string(++v) : "A" + std::to_string(++a)) +
                                                    " " + t.name);
        // A playlist plays its entries one after another, so the blank is what moves the clip to
        // its place.
        if (t.span.at > 0) x += "    <blank length=\"" + std::to_string(t.span.at) + "\"/>\n";
        // The out point is inclusive: in 50 with length 200 ends at 249. An empty span gets no
        // entry, but its playlist is still written so that the track indices keep matching.
        if (t.span.length > 0)
            x += "    <entry producer=\"file" + std::to_string(t.producer) + "\" in=\"" + std::to_string(t.span.in) +
                 "\" out=\"" + std::to_string(t.span.in + t.span.length - 1) + "\"/>\n";
        x += "  </playlist>\n";
    }
    x += "  <tractor id=\"timeline\" in=\"0\" out=\"" + std::to_string(end - 1) + "\">\n" +
         property("    ", "shotcut", "1") + property("    ", "shotcut:projectAudioChannels", "2") +
         "    <track producer=\"background\"/>\n";
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Track& t = *order[i];
        // The attribute names what is suppressed, so a video track hides its audio and an audio
        // track its video; a muted one hides both.
        const char* hide = t.video ? "audio" : t.muted ? "both" : "video";
        x += "    <track producer=\"track" + std::to_string(i) + "\" hide=\"" + hide + "\"/>\n";
    }
    // Every track's sound is summed into the background's.
    for (std::size_t i = 0; i < order.size(); ++i)
        x += "    <transition id=\"mix" + std::to_string(i) + "\">\n" + property("      ", "a_track", "0") +
             property("      ", "b_track", std::to_string(i + 1)) + property("      ", "mlt_service", "mix") +
             property("      ", "always_active", "1") + property("      ", "sum", "1") + "    </transition>\n";
    x += "  </tractor>\n</mlt>\n";
    return x;
}

}  // namespace varnow
