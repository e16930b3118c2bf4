/*
 * Writes a laid-out run as one MLT XML string, appended front to back. Each file becomes a
 * producer, each layout track a playlist, and a closing tractor puts the playlists over a black
 * background and mixes their sound. Only ids and positions tie these parts together, so the loops
 * over the files and over the joined list of tracks have to count in the same order.
 */
#include "mlt_timeline.h"

namespace editors {

std::string mlt_timeline(const Timeline& timeline, std::vector<std::string>& left_out) {
    return mlt_document(lay_out(timeline, left_out), timeline.profile);
}

std::string mlt_document(const TimelineLayout& layout, const TimelineProfile& profile) {
    const std::vector<std::string>& files = layout.files;
    const std::vector<LayoutTrack>&video = layout.video, &audio = layout.audio;
    // MLT counts the out frame as part of the range, so 250 frames run from 0 to 249. lay_out
    // keeps the end at 1 or more, so an empty layout still gives the range 0 to 0.
    const long long end = layout.end;

    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" producer=\"timeline\">\n";
    x += mlt_profile_element(profile);
    // Shotcut's black background under the video tracks, as long as the rest.
    x += "  <producer id=\"black\" in=\"0\" out=\"" + std::to_string(end - 1) + "\">\n" +
         xml_property("    ", "length", std::to_string(end)) + xml_property("    ", "eof", "pause") +
         xml_property("    ", "resource", "0") + xml_property("    ", "aspect_ratio", "1") +
         xml_property("    ", "mlt_service", "color") + xml_property("    ", "mlt_image_format", "rgba") +
         xml_property("    ", "set.test_audio", "0") + "  </producer>\n";
    x += "  <playlist id=\"background\">\n    <entry producer=\"black\" in=\"0\" out=\"" + std::to_string(end - 1) +
         "\"/>\n  </playlist>\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        x += "  <producer id=\"file" + std::to_string(i) + "\">\n" + xml_property("    ", "resource", files[i]) +
             xml_property("    ", "shotcut:caption", last_name(files[i])) + "  </producer>\n";
    // Video tracks first (V1 lowest), then audio (A1 the recorder).
    std::vector<const LayoutTrack*> order;
    for (const LayoutTrack& t : video) order.push_back(&t);
    for (const LayoutTrack& t : audio) order.push_back(&t);
    // The names count each kind by itself while the ids run through both: one video and two audio
    // tracks give track0 as V1, track1 as A1 and track2 as A2.
    int v = 0, a = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const LayoutTrack& t = *order[i];
        x += "  <playlist id=\"track" + std::to_string(i) + "\">\n" +
             xml_property("    ", t.video ? "shotcut:video" : "shotcut:audio", "1") +
             xml_property("    ", "shotcut:name", (t.video ? "V" + std::to_string(++v) : "A" + std::to_string(++a)) +
                                                    " " + t.name);
        // The first frame not yet filled. A playlist holds no positions, so holes must be written
        // as blanks: entries of 50 frames at 100 and at 180 give a blank of 100, the entry, a
        // blank of 30, the entry.
        long long cursor = 0;
        for (const LayoutEntry& e : t.entries) {
            if (e.span.at > cursor) x += "    <blank length=\"" + std::to_string(e.span.at - cursor) + "\"/>\n";
            // An entry without length is not written, but its blank already is, so the cursor
            // moves here all the same.
            cursor = e.span.at;
            // Shotcut groups the cuts of one clip by a number on each.
            if (e.span.length > 0) {
                x += "    <entry producer=\"file" + std::to_string(e.file) + "\" in=\"" + std::to_string(e.span.in) +
                     "\" out=\"" + std::to_string(e.span.in + e.span.length - 1) + "\"" +
                     (e.group < 0 ? "/>\n"
                                  : ">\n" + xml_property("      ", "shotcut:group", std::to_string(e.group)) +
                                        "    </entry>\n");
                cursor += e.span.length;
            }
        }
        x += "  </playlist>\n";
    }
    x += "  <tractor id=\"timeline\" in=\"0\" out=\"" + std::to_string(end - 1) + "\">\n" +
         xml_property("    ", "shotcut", "1") + xml_property("    ", "shotcut:projectAudioChannels", "2") +
         "    <track producer=\"background\"/>\n";
    // The background is track 0 of the tractor, so playlist i is track i + 1, the number the mixes
    // below use as b_track.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const LayoutTrack& t = *order[i];
        // What is hidden is what must not come through: a video track gives only its picture, an
        // audio track only its sound, and a muted one neither.
        const char* hide = t.video ? "audio" : t.muted ? "both" : "video";
        x += "    <track producer=\"track" + std::to_string(i) + "\" hide=\"" + hide + "\"/>\n";
    }
    // Every track's sound is summed into the background's.
    for (std::size_t i = 0; i < order.size(); ++i)
        x += "    <transition id=\"mix" + std::to_string(i) + "\">\n" + xml_property("      ", "a_track", "0") +
             xml_property("      ", "b_track", std::to_string(i + 1)) + xml_property("      ", "mlt_service", "mix") +
             xml_property("      ", "always_active", "1") + xml_property("      ", "sum", "1") + "    </transition>\n";
    x += "  </tractor>\n</mlt>\n";
    return x;
}

}  // namespace editors
