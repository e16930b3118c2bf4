/*
 * Builds the whole FCPXML text in memory from a layout whose positions and lengths are frame
 * counts, which fcpxml_time turns into rational seconds. Formats, assets and the multicam are
 * gathered in strings of their own first, because the clips refer to them by id, and are then
 * joined ahead of the library. The layout's audio tracks alone decide which clips are written:
 * each track is sorted as above the spine, below it or muted, and one lambda words its clips for
 * both the multicam's angles and the connected lanes.
 */
#include "fcpxml_document.h"

#include <map>
#include <tuple>
#include <vector>

#include "file_url.h"
#include "xml_escape.h"

namespace editors {

namespace {

std::string n(long long v) { return std::to_string(v); }

// The leading space lets calls be chained straight after an element's name. Only the value is
// escaped, so `name` has to be a plain XML name.
std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + vell::xml_escape(value) + "\"";
}

bool holds_picture(const TimelineLayout& layout, const LayoutTrack& track) {
    // One file with video is enough to lift the whole track above the spine; a track without
    // entries counts as sound.
    for (const LayoutEntry& e : track.entries)
        if (layout.facts[e.file].video) return true;
    return false;
}

}  // namespace

std::string fcpxml_time(long long frames, const FrameRate& rate) {
    if (frames == 0) return "0s";
    // Whole rates as Final Cut Pro writes them (25 as 100/2500s).
    const long long scale = rate.den == 1 ? 100 : 1;
    // The fraction is not reduced: 30 frames at 30000/1001 give "30030/30000s". At 25, 125 frames
    // give 12500/2500, which divides evenly and becomes "5s".
    const long long num = frames * rate.den * scale, den = static_cast<long long>(rate.num) * scale;
    if (num % den == 0) return n(num / den) + "s";
    return n(num) + "/" + n(den) + "s";
}

std::string fcpxml_document(const TimelineLayout& layout, const TimelineProfile& profile, const std::string& name) {
    const FrameRate& rate = profile.rate;
    auto t = [&rate](long long frames) { return fcpxml_time(frames, rate); };
    // Formats: the sequence's first, then one per other rate and size.
    std::map<std::tuple<int, int, int, int>, std::string> formats;
    std::string resources;
    // Besides returning the id, this appends the element to `resources` the first time a rate and
    // size are seen, so equal formats share one id.
    auto format_of = [&](const FrameRate& r, int width, int height) {
        const auto key = std::make_tuple(r.num, r.den, width, height);
        auto known = formats.find(key);
        if (known != formats.end()) return known->second;
        const std::string id = "r" + n(static_cast<long long>(formats.size() + 1));
        formats[key] = id;
        resources += "    <format" + attribute("id", id) + attribute("frameDuration", fcpxml_time(1, r)) +
                     attribute("width", n(width)) + attribute("height", n(height));
        // The pixel aspect is known for the profile alone, so it is given just to formats of the
        // profile's size, and left out where pixels are square.
        if (profile.sar_num != profile.sar_den && width == profile.width && height == profile.height)
            resources += attribute("paspH", n(profile.sar_num)) + attribute("paspV", n(profile.sar_den));
        resources += "/>\n";
        return id;
    };
    const std::string sequence_format = format_of(rate, profile.width, profile.height);
    std::vector<std::string> asset(layout.files.size());
    std::vector<long long> asset_start(layout.files.size(), 0);
    std::string assets;
    // files, facts and lengths run in parallel: index i is the same file in each, and an entry's
    // `file` is that index too.
    for (std::size_t i = 0; i < layout.files.size(); ++i) {
        const MediaFacts& facts = layout.facts[i];
        asset[i] = "a" + n(static_cast<long long>(i + 1));
        // An asset starts at its own timecode, counted in the timeline's frames: 3600 seconds at
        // 25 is frame 90000. A file without timecode (below 0) starts at 0.
        asset_start[i] = facts.timecode_seconds >= 0 ? rate.frames_at(facts.timecode_seconds) : 0;
        assets += "    <asset" + attribute("id", asset[i]) + attribute("name", last_name(layout.files[i])) +
                  attribute("start", t(asset_start[i])) + attribute("duration", t(layout.lengths[i])) +
                  attribute("hasVideo", facts.video ? "1" : "0");
        if (facts.video) {
            // Begins as the timeline's rate, which stays in place when frame_rate_of finds no
            // usable rate in the file.
            FrameRate own = rate;
            frame_rate_of(facts.fps_num, facts.fps_den, own);
            assets +=
                attribute("format", facts.has_picture() ? format_of(own, facts.width, facts.height) : sequence_format);
        }
        // Where channels or sample rate are not known (0), the asset is written as stereo at
        // 48000.
        assets += attribute("hasAudio", "1") + attribute("audioSources", "1") +
                  attribute("audioChannels", n(facts.channels > 0 ? facts.channels : 2)) +
                  attribute("audioRate", n(facts.sample_rate > 0 ? facts.sample_rate : 48000)) + ">\n" +
                  "      <media-rep" + attribute("kind", "original-media") +
                  attribute("src", file_url(layout.files[i])) + "/>\n    </asset>\n";
    }
    // `start` is in the asset's own time, so its start is added to the in point: in 50 of an asset
    // starting at 90000 is frame 90050. Leaving the addition out would point before the media's
    // first frame. `lane` is a ready-made attribute, or empty inside an angle.
    auto asset_clip = [&](const LayoutEntry& e, const std::string& lane, bool enabled) {
        return "<asset-clip" + attribute("ref", asset[e.file]) + lane + attribute("offset", t(e.span.at)) +
               attribute("name", last_name(layout.files[e.file])) +
               attribute("start", t(asset_start[e.file] + e.span.in)) + attribute("duration", t(e.span.length)) +
               (enabled ? std::string() : attribute("enabled", "0")) + "/>";
    };
    // The devices: each unmuted audio track, those with pictures above the
    // spine, the others below it, then the muted ones further below.
    std::vector<const LayoutTrack*> above, below, muted;
    // Muting is asked first, so a muted track goes below the spine even when its files have
    // pictures.
    for (const LayoutTrack& track : layout.audio)
        (track.muted ? muted : holds_picture(layout, track) ? above : below).push_back(&track);
    const std::string title = name.empty() ? "timeline" : name;
    const std::string tc_format = rate.drop_frame ? "DF" : "NDF";
    // The multicam: an angle per device, its clips one after another with
    // gaps between them.
    std::string multicam = "    <media" + attribute("id", "m1") + attribute("name", title + " multicam") + ">\n" +
                           "      <multicam" + attribute("format", sequence_format) + attribute("tcStart", "0s") +
                           attribute("tcFormat", tc_format) + ">\n";
    int angle = 0;
    for (const std::vector<const LayoutTrack*>* group : {&above, &below})
        for (const LayoutTrack* track : *group) {
            multicam += "        <mc-angle" + attribute("name", track->name) + attribute("angleID", n(++angle)) + ">\n";
            // End of the last clip written, in frames. With a clip ending at 100 and the next at
            // 150, a gap of 50 is put at offset 100. This needs entries in order of position.
            long long cursor = 0;
            for (const LayoutEntry& e : track->entries) {
                if (e.span.length <= 0) continue;
                if (e.span.at > cursor)
                    multicam += "          <gap" + attribute("name", "Gap") + attribute("offset", t(cursor)) +
                                attribute("start", "0s") + attribute("duration", t(e.span.at - cursor)) + "/>\n";
                multicam += "          " + asset_clip(e, "", true) + "\n";
                cursor = e.span.at + e.span.length;
            }
            multicam += "        </mc-angle>\n";
        }
    multicam += "      </multicam>\n    </media>\n";

    // The gap filling the spine starts at 0s, so the offsets of clips connected to it are plain
    // timeline positions. It stays open here and is closed once the lanes are written.
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.9\">\n"
        "  <resources>\n" +
        resources + assets + multicam + "  </resources>\n  <library>\n    <event" + attribute("name", title) +
        ">\n      <mc-clip" + attribute("ref", "m1") + attribute("name", title + " multicam") +
        attribute("duration", t(layout.end)) + "/>\n" + "      <project" + attribute("name", title) +
        ">\n        <sequence" + attribute("format", sequence_format) + attribute("duration", t(layout.end)) +
        attribute("tcStart", "0s") + attribute("tcFormat", tc_format) + attribute("audioLayout", "stereo") +
        attribute("audioRate", "48k") + ">\n          <spine>\n            <gap" + attribute("name", "Gap") +
        attribute("offset", "0s") + attribute("start", "0s") + attribute("duration", t(layout.end)) + ">\n";
    int lane_above = 0, lane_below = 0;
    auto connect = [&](const LayoutTrack& track, int lane) {
        for (const LayoutEntry& e : track.entries)
            if (e.span.length > 0)
                x += "              " + asset_clip(e, attribute("lane", n(lane)), !track.muted) + "\n";
    };
    for (const LayoutTrack* track : above) connect(*track, ++lane_above);
    // The count runs on from the sound tracks to the muted ones: two below and one muted get lanes
    // -1, -2 and -3, so no two tracks share a lane.
    for (const std::vector<const LayoutTrack*>* group : {&below, &muted})
        for (const LayoutTrack* track : *group) connect(*track, -++lane_below);
    x += "            </gap>\n          </spine>\n        </sequence>\n      </project>\n    </event>\n"
         "  </library>\n</fcpxml>\n";
    return x;
}

}  // namespace editors
