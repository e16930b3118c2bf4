/*
 * Writes a layout as a Kdenlive project, which is MLT XML with Kdenlive's own properties added.
 * The text is built from top to bottom so that each element comes before those that refer to it:
 * producers, the bin, the playlists and tractor of each track, then the timeline's tractor with
 * its transitions. One list of tracks, sound first, gives the numbers that the groups, playlists,
 * tractors and transitions share, so its order must not change between them.
 */
#include "kdenlive_project.h"

#include <map>
#include <string>
#include <vector>

namespace editors {

namespace {

std::string number(long long n) { return std::to_string(n); }

// Bin ids: Kdenlive keeps 1 for its root folder.
std::string bin_id(std::size_t file) { return number(static_cast<long long>(file) + 2); }

}  // namespace

std::string kdenlive_project(const Timeline& timeline, std::vector<std::string>& left_out) {
    return kdenlive_document(lay_out(timeline, left_out), timeline.profile);
}

std::string kdenlive_document(const TimelineLayout& layout, const TimelineProfile& profile) {
    const std::string in4 = "    ", in6 = "      ";
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" producer=\"main_bin\">\n";
    x += mlt_profile_element(profile);
    // MLT's out points are inclusive, hence the - 1: a file of 100 frames runs from 0 to 99.
    // Producer ids count from 0, apart from the bin ids.
    for (std::size_t i = 0; i < layout.files.size(); ++i)
        x += "  <producer id=\"producer" + number(static_cast<long long>(i)) + "\" in=\"0\" out=\"" +
             number(layout.lengths[i] - 1) + "\">\n" + xml_property(in4, "length", number(layout.lengths[i])) +
             xml_property(in4, "resource", layout.files[i]) + xml_property(in4, "mlt_service", "avformat-novalidate") +
             xml_property(in4, "kdenlive:id", bin_id(i)) + xml_property(in4, "kdenlive:clipname", last_name(layout.files[i])) +
             xml_property(in4, "kdenlive:folderid", "-1") + "  </producer>\n";
    // Audio tracks lowest, as Kdenlive lays them out.
    std::vector<const LayoutTrack*> order;
    for (const LayoutTrack& t : layout.audio) order.push_back(&t);
    for (const LayoutTrack& t : layout.video) order.push_back(&t);
    // Kdenlive groups clips by track and position ("TRACK:FRAME").
    std::map<int, std::vector<std::string>> members;
    // The track number is the index in `order`, so a clip at frame 250 of the third track is
    // "2:250". Entries without a group (below 0) or without length are passed over, as the latter
    // are not written as clips either.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (const LayoutEntry& e : order[i]->entries)
            if (e.group >= 0 && e.span.length > 0)
                members[e.group].push_back(number(static_cast<long long>(i)) + ":" + number(e.span.at));
    std::string groups = "[";
    for (const auto& [group, clips] : members) {
        // A group needs two clips to tie together; a lone one is left ungrouped.
        if (clips.size() < 2) continue;
        // More than the opening bracket means that a group was already written, so a comma is due.
        groups += std::string(groups.size() > 1 ? "," : "") + "{\"children\":[";
        for (std::size_t i = 0; i < clips.size(); ++i)
            groups += std::string(i ? "," : "") + "{\"data\":\"" + clips[i] + "\",\"leaf\":\"clip\",\"type\":\"Leaf\"}";
        groups += "],\"type\":\"Normal\"}";
    }
    groups += "]";
    // The bin: the project's settings and every file.
    x += "  <playlist id=\"main_bin\">\n" + xml_property(in4, "kdenlive:docproperties.version", "1.04") +
         xml_property(in4, "kdenlive:docproperties.kdenliveversion", "22.12.3") +
         xml_property(in4, "kdenlive:docproperties.decimalPoint", ".") +
         xml_property(in4, "kdenlive:docproperties.compositing", "1") +
         xml_property(in4, "kdenlive:docproperties.groups", groups) + xml_property(in4, "xml_retain", "1");
    // The bin's entries repeat the producers' kdenlive:id, as the entries on the tracks do below;
    // that id is what ties a clip on a track to its file in the bin.
    for (std::size_t i = 0; i < layout.files.size(); ++i)
        x += "    <entry producer=\"producer" + number(static_cast<long long>(i)) + "\" in=\"0\" out=\"" +
             number(layout.lengths[i] - 1) + "\">\n" + xml_property(in6, "kdenlive:id", bin_id(i)) + "    </entry>\n";
    x += "  </playlist>\n";
    // The background under all tracks. Its length is the largest 32-bit signed number, so the
    // timeline does not outlast it.
    x += "  <producer id=\"black_track\">\n" + xml_property(in4, "length", "2147483647") +
         xml_property(in4, "eof", "continue") + xml_property(in4, "resource", "black") +
         xml_property(in4, "aspect_ratio", "1") + xml_property(in4, "mlt_service", "color") +
         xml_property(in4, "mlt_image_format", "rgba") + xml_property(in4, "set.test_audio", "0") + "  </producer>\n";
    // Each track a tractor of two playlists (the second for transitions
    // within the track).
    // Kdenlive numbers the tracks itself (V1, A1, ...); the names say what they hold.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const LayoutTrack& t = *order[i];
        // A file may hold both picture and sound, so a video track hides its sound and an audio
        // track its picture. A muted audio track hides both, which keeps its clips in place but
        // silent.
        const std::string hide = t.video ? "audio" : t.muted ? "both" : "video";
        // Track i owns playlists 2i and 2i + 1: the third track has playlist4 and playlist5.
        const std::string first = "playlist" + number(static_cast<long long>(2 * i)),
                          second = "playlist" + number(static_cast<long long>(2 * i + 1));
        const std::string audio_mark = t.video ? "" : xml_property(in4, "kdenlive:audio_track", "1");
        x += "  <playlist id=\"" + first + "\">\n" + audio_mark;
        // A playlist has no absolute positions, so each clip's place follows from the lengths
        // before it. After a clip ending at 100, one at 150 needs a blank of 50; a wrong blank
        // would shift everything after it.
        long long cursor = 0;
        for (const LayoutEntry& e : t.entries) {
            if (e.span.at > cursor) x += "    <blank length=\"" + number(e.span.at - cursor) + "\"/>\n";
            // Moved even for an entry without length, since the blank up to its position has been
            // written by then.
            cursor = e.span.at;
            if (e.span.length > 0) {
                // With in 10 and length 100 the out point is 109.
                x += "    <entry producer=\"producer" + number(static_cast<long long>(e.file)) + "\" in=\"" +
                     number(e.span.in) + "\" out=\"" + number(e.span.in + e.span.length - 1) + "\">\n" +
                     xml_property(in6, "kdenlive:id", bin_id(e.file)) + "    </entry>\n";
                cursor += e.span.length;
            }
        }
        // The second playlist stays empty but has to exist, as the track's tractor names it.
        x += "  </playlist>\n  <playlist id=\"" + second + "\">\n" + audio_mark + "  </playlist>\n";
        x += "  <tractor id=\"tractor" + number(static_cast<long long>(i)) + "\">\n" + audio_mark +
             xml_property(in4, "kdenlive:track_name", t.name) +
             "    <track producer=\"" + first + "\" hide=\"" + hide + "\"/>\n    <track producer=\"" + second +
             "\" hide=\"" + hide + "\"/>\n  </tractor>\n";
    }
    // The black track comes first and takes index 0, which moves every tractor up by one: tractor0
    // is track 1.
    x += "  <tractor id=\"timeline\" in=\"0\" out=\"" + number(layout.end - 1) + "\">\n" +
         "    <track producer=\"black_track\"/>\n";
    for (std::size_t i = 0; i < order.size(); ++i)
        x += "    <track producer=\"tractor" + number(static_cast<long long>(i)) + "\"/>\n";
    // Sound summed, pictures laid over the tracks below.
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The track's index in the timeline's tractor, one more than its place in `order` because
        // of the black track. Each transition joins its track to track 0.
        const std::string b = number(static_cast<long long>(i + 1));
        if (order[i]->video)
            x += "    <transition id=\"transition" + b + "\">\n" + xml_property(in6, "a_track", "0") +
                 xml_property(in6, "b_track", b) + xml_property(in6, "compositing", "0") +
                 xml_property(in6, "distort", "0") + xml_property(in6, "rotate_center", "0") +
                 xml_property(in6, "mlt_service", "qtblend") + xml_property(in6, "kdenlive_id", "qtblend") +
                 xml_property(in6, "internal_added", "237") + xml_property(in6, "always_active", "1") +
                 "    </transition>\n";
        else
            x += "    <transition id=\"transition" + b + "\">\n" + xml_property(in6, "a_track", "0") +
                 xml_property(in6, "b_track", b) + xml_property(in6, "mlt_service", "mix") +
                 xml_property(in6, "kdenlive_id", "mix") + xml_property(in6, "internal_added", "237") +
                 xml_property(in6, "always_active", "1") + xml_property(in6, "accepts_blanks", "1") +
                 xml_property(in6, "sum", "1") + "    </transition>\n";
    }
    x += "  </tractor>\n</mlt>\n";
    return x;
}

}  // namespace editors
