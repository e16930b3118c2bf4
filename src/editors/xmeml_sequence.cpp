/*
 * Writes a layout as an xmeml sequence. The tracks are first flattened into a list of clipitems,
 * with an audio track repeated once for each channel; then the items get ids and are grouped for
 * linking, and only then is the text made. That order matters, since links name the ids and
 * positions of items written further on. A file is described in full where it first appears and by
 * id after that, so the text must be made in the order it stands in the document.
 */
#include "xmeml_sequence.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "file_url.h"
#include "xml_escape.h"

namespace editors {

namespace {

std::string n(long long v) { return std::to_string(v); }

// The text goes in unescaped, because it may itself be markup; names and paths are escaped by the
// caller.
std::string element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

std::string rate_element(const FrameRate& rate) {
    // A denominator of 1001 marks the NTSC rates: 30000/1001 is written as its whole timebase with
    // the flag, which tells the reader to slow it by 1000/1001.
    return "<rate>" + element("timebase", n(rate.nominal())) + element("ntsc", rate.den == 1001 ? "TRUE" : "FALSE") +
           "</rate>";
}

std::string timecode_element(const FrameRate& rate, long long frames) {
    return "<timecode>" + rate_element(rate) + element("string", rate.timecode(frames)) + element("frame", n(frames)) +
           element("displayformat", rate.drop_frame ? "DF" : "NDF") + "</timecode>";
}

// The rate a file's own timecode counts in: its picture's, else the
// sequence's.
FrameRate own_rate(const MediaFacts& facts, const FrameRate& sequence) {
    FrameRate rate;
    if (!facts.video || !frame_rate_of(facts.fps_num, facts.fps_den, rate)) return sequence;
    // The facts read from a file do not say whether it drops frame numbers, so a file at the
    // sequence's own rate follows the sequence.
    if (rate.num == sequence.num && rate.den == sequence.den) rate.drop_frame = sequence.drop_frame;
    return rate;
}

// One clipitem: a stretch of one file on a track, one channel of its sound
// on an audio track.
struct Item {
    bool video = false;
    int track = 0;  // 1-based among the tracks of its kind
    int clip = 0;   // 1-based among its track's clipitems
    // The 1-based channel of the file's sound, 0 for a picture.
    int channel = 0;
    bool enabled = true;
    // Points into the layout, which must outlive the item.
    const LayoutEntry* entry = nullptr;
    std::string id;
};

}  // namespace

int track_channels(const TimelineLayout& layout, const LayoutTrack& track) {
    // The track takes the count of its widest entry. Where none is known it is 2, and more than 8
    // are cut to 8.
    int most = 0;
    for (const LayoutEntry& e : track.entries) most = std::max(most, layout.facts[e.file].channels);
    return most == 0 ? 2 : std::min(most, 8);
}

std::string xmeml_document(const TimelineLayout& layout, const TimelineProfile& profile, const std::string& name) {
    const FrameRate& rate = profile.rate;
    std::vector<Item> items;
    auto add_track = [&items](const LayoutTrack& t, bool video, int track, int channel) {
        // Counts only the entries that become clipitems, so that it agrees with the clipindex a
        // reader finds by counting.
        int clip = 0;
        for (const LayoutEntry& e : t.entries)
            if (e.span.length > 0) items.push_back({video, track, ++clip, channel, !t.muted, &e, ""});
    };
    int video_tracks = 0, audio_tracks = 0;
    for (const LayoutTrack& t : layout.video) add_track(t, true, ++video_tracks, 0);
    std::vector<std::pair<const LayoutTrack*, int>> audio;  // each xmeml audio track: its track and channel
    // A stereo track followed by a mono one becomes xmeml audio tracks 1, 2 and 3, the first two
    // holding the same stretches with channels 1 and 2.
    for (const LayoutTrack& t : layout.audio)
        for (int c = 1; c <= track_channels(layout, t); ++c) {
            audio.push_back({&t, c});
            add_track(t, false, ++audio_tracks, c);
        }
    for (std::size_t i = 0; i < items.size(); ++i) items[i].id = "clipitem-" + n(static_cast<long long>(i + 1));
    // A file's picture and sound of one clip are linked: the same file, at
    // the same place, in the same group.
    std::map<std::tuple<int, std::size_t, long long>, std::vector<const Item*>> linked;
    // The map keeps pointers into the items, so the list must not grow from here on. A camera's
    // picture and two channels share one key and make a group of three; the recorder's sound
    // beside them is another file and links only among its own channels.
    for (const Item& item : items) linked[{item.entry->group, item.entry->file, item.entry->span.at}].push_back(&item);

    std::vector<bool> described(layout.files.size(), false);
    auto file_element = [&](std::size_t file) {
        const std::string id = "file-" + n(static_cast<long long>(file + 1));
        // The full description is written once, and later clipitems refer to it by id.
        if (described[file]) return "<file id=\"" + id + "\"/>";
        described[file] = true;
        const MediaFacts& facts = layout.facts[file];
        const FrameRate own = own_rate(facts, rate);
        // The timecode counts in the file's own rate, while the duration below counts in the
        // sequence's: 10 seconds into the day is frame 500 for a file at 50 frames a second, even
        // in a sequence at 25.
        const long long own_start = facts.timecode_seconds >= 0 ? own.frames_at(facts.timecode_seconds) : 0;
        std::string x = "<file id=\"" + id + "\">" + element("name", vell::xml_escape(last_name(layout.files[file]))) +
                        element("pathurl", vell::xml_escape(file_url(layout.files[file], "localhost"))) +
                        rate_element(rate) + element("duration", n(layout.lengths[file])) +
                        timecode_element(own, own_start) + "<media>";
        if (facts.video)
            x += "<video><samplecharacteristics>" + rate_element(own) +
                 element("width", n(facts.width > 0 ? facts.width : profile.width)) +
                 element("height", n(facts.height > 0 ? facts.height : profile.height)) +
                 "</samplecharacteristics></video>";
        x += "<audio><samplecharacteristics>" + element("depth", "16") +
             element("samplerate", n(facts.sample_rate > 0 ? facts.sample_rate : 48000)) + "</samplecharacteristics>" +
             element("channelcount", n(facts.channels > 0 ? facts.channels : 2)) + "</audio></media></file>";
        return x;
    };
    auto clipitem = [&](const Item& item, const std::string& indent) {
        const LayoutEntry& e = *item.entry;
        const std::string in2 = indent + "  ";
        // The end and out values are the frames after the last, unlike in MLT: a stretch of 50
        // frames at 100, taken from frame 20, has start 100, end 150, in 20 and out 70.
        std::string x = indent + "<clipitem id=\"" + item.id + "\">\n" + in2 +
                        element("name", vell::xml_escape(last_name(layout.files[e.file]))) + "\n" + in2 +
                        element("enabled", item.enabled ? "TRUE" : "FALSE") + "\n" + in2 +
                        element("duration", n(layout.lengths[e.file])) + "\n" + in2 + rate_element(rate) + "\n" + in2 +
                        element("start", n(e.span.at)) + element("end", n(e.span.at + e.span.length)) +
                        element("in", n(e.span.in)) + element("out", n(e.span.in + e.span.length)) + "\n" + in2 +
                        file_element(e.file) + "\n";
        if (!item.video)
            x += in2 + "<sourcetrack>" + element("mediatype", "audio") + element("trackindex", n(item.channel)) +
                 "</sourcetrack>\n";
        // The list holds the item itself, so a size of 1 means it has no partner and gets no
        // links. In a larger group each member lists all of them, itself included.
        const std::vector<const Item*>& together = linked[{e.group, e.file, e.span.at}];
        if (together.size() > 1)
            for (const Item* other : together) {
                // Track numbers start again for each kind, so the index is only clear together
                // with the media type.
                x += in2 + "<link>" + element("linkclipref", other->id) +
                     element("mediatype", other->video ? "video" : "audio") + element("trackindex", n(other->track)) +
                     element("clipindex", n(other->clip));
                if (!other->video) x += element("groupindex", "1");
                x += "</link>\n";
            }
        return x + indent + "</clipitem>\n";
    };
    auto tracks_of = [&](bool video, int count) {
        std::string x;
        // A track whose entries all lack length is still written, empty, because the links count
        // tracks by position.
        for (int t = 1; t <= count; ++t) {
            x += "        <track>\n";
            for (const Item& item : items)
                if (item.video == video && item.track == t) x += clipitem(item, "          ");
            // Muting is set on the clipitems, so the track itself stays enabled.
            x += "          <enabled>TRUE</enabled>\n          <locked>FALSE</locked>\n        </track>\n";
        }
        return x;
    };

    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n";
    x += "  <sequence id=\"sequence-1\">\n    " + element("name", vell::xml_escape(name)) + "\n    " +
         element("duration", n(layout.end)) + "\n    " + rate_element(rate) + "\n    " + timecode_element(rate, 0) +
         "\n    <media>\n      <video>\n        <format><samplecharacteristics>" + rate_element(rate) +
         element("width", n(profile.width)) + element("height", n(profile.height)) + element("anamorphic", "FALSE") +
         (profile.sar_num == profile.sar_den ? element("pixelaspectratio", "square") : std::string()) +
         element("fielddominance", "none") + "</samplecharacteristics></format>\n";
    // The pictures come first, so a file with a picture is described in the video part and the
    // audio part refers back to it.
    x += tracks_of(true, video_tracks);
    x += "      </video>\n      <audio>\n        " + element("numOutputChannels", "2") +
         "\n        <format><samplecharacteristics>" + element("depth", "16") + element("samplerate", "48000") +
         "</samplecharacteristics></format>\n";
    x += tracks_of(false, audio_tracks);
    x += "      </audio>\n    </media>\n  </sequence>\n</xmeml>\n";
    return x;
}

}  // namespace editors
