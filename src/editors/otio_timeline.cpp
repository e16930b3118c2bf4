/*
 * Writes a layout as OpenTimelineIO JSON, built by hand from small helpers that each return a
 * finished piece of text. Every track is first made whole, with its children gathered in a list so
 * that commas fall only between them, and the finished tracks are then joined into the stack. All
 * times are frame counts at the profile's rate, those inside a file included.
 */
#include "otio_timeline.h"

#include <charconv>
#include <vector>

#include "file_url.h"
#include "json_string.h"

namespace editors {

namespace {

// The shortest text that reads back as `v`, as OpenTimelineIO's own
// writer gives it.
std::string real(double v) {
    // The shortest form of any double fits well within 64 characters, so the conversion cannot run
    // out of room. to_chars writes no closing zero, hence the string is made from the end pointer.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v);
    std::string s(text, result.ptr);
    // A whole number comes out without a point, and 25 becomes 25.0 so that JSON readers take it
    // for a real number. A text such as 1e+30 is left as it is.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string rational_time(long long frames, const FrameRate& rate) {
    return "{\"OTIO_SCHEMA\": \"RationalTime.1\", \"rate\": " + real(rate.per_second()) +
           ", \"value\": " + real(static_cast<double>(frames)) + "}";
}

std::string time_range(long long start, long long duration, const FrameRate& rate) {
    return "{\"OTIO_SCHEMA\": \"TimeRange.1\", \"duration\": " + rational_time(duration, rate) +
           ", \"start_time\": " + rational_time(start, rate) + "}";
}

std::string boolean(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string otio_document(const TimelineLayout& layout, const TimelineProfile& profile, const std::string& name) {
    const FrameRate& rate = profile.rate;
    const std::string in = "                ";
    // The fields a gap and a clip share. The range is put in as finished JSON while the name is
    // escaped here, and no comma follows the last field, so a clip adds its own before the media
    // reference.
    auto item_fields = [&](const std::string& item_name, const std::string& range, bool enabled) {
        return in + "\"metadata\": {},\n" + in + "\"name\": " + vell::json_string(item_name) + ",\n" + in +
               "\"source_range\": " + range + ",\n" + in + "\"effects\": [],\n" + in + "\"markers\": [],\n" + in +
               "\"enabled\": " + boolean(enabled);
    };
    std::vector<std::string> tracks;
    auto add = [&](const LayoutTrack& track, const char* kind) {
        std::vector<std::string> children;
        long long cursor = 0;
        for (const LayoutEntry& e : track.entries) {
            // Skipped before the cursor moves, so the next gap also covers the place of an entry
            // without length.
            if (e.span.length <= 0) continue;
            if (e.span.at > cursor)
                children.push_back("              {\n" + in + "\"OTIO_SCHEMA\": \"Gap.1\",\n" +
                                   item_fields("", time_range(0, e.span.at - cursor, rate), true) +
                                   "\n              }");
            const MediaFacts& facts = layout.facts[e.file];
            // A source range counts from the file's timecode, not from its first frame. With a
            // timecode of 3600 seconds at 25 frames a second this is 90000, and a stretch from
            // frame 50 starts at 90050; the available range must start from the same 90000.
            const long long own = facts.timecode_seconds >= 0 ? rate.frames_at(facts.timecode_seconds) : 0;
            children.push_back(
                "              {\n" + in + "\"OTIO_SCHEMA\": \"Clip.1\",\n" +
                item_fields(last_name(layout.files[e.file]), time_range(own + e.span.in, e.span.length, rate),
                            !track.muted) +
                ",\n" + in + "\"media_reference\": {\"OTIO_SCHEMA\": \"ExternalReference.1\", \"metadata\": {}, " +
                "\"name\": " + vell::json_string(last_name(layout.files[e.file])) +
                ", \"available_range\": " + time_range(own, layout.lengths[e.file], rate) +
                ", \"target_url\": " + vell::json_string(file_url(layout.files[e.file])) + "}\n              }");
            // The frame after the stretch, so entries that touch leave no gap between them.
            cursor = e.span.at + e.span.length;
        }
        std::string t =
            "          {\n            \"OTIO_SCHEMA\": \"Track.1\",\n            \"metadata\": {},\n"
            "            \"name\": " +
            vell::json_string(track.name) +
            ",\n            \"source_range\": null,\n            \"effects\": [],\n"
            "            \"markers\": [],\n            \"enabled\": true,\n            \"kind\": \"" +
            kind + "\",\n            \"children\": [";
        for (std::size_t i = 0; i < children.size(); ++i) t += (i ? ",\n" : "\n") + children[i];
        // An empty list closes on the line it opened on, since no child has begun a new one.
        t += children.empty() ? "]\n          }" : "\n            ]\n          }";
        tracks.push_back(t);
    };
    for (const LayoutTrack& track : layout.video) add(track, "Video");
    for (const LayoutTrack& track : layout.audio) add(track, "Audio");
    std::string x = "{\n  \"OTIO_SCHEMA\": \"Timeline.1\",\n  \"metadata\": {},\n  \"name\": " +
                    vell::json_string(name.empty() ? "timeline" : name) +
                    ",\n  \"global_start_time\": " + rational_time(0, rate) +
                    ",\n  \"tracks\": {\n    \"OTIO_SCHEMA\": \"Stack.1\",\n    \"metadata\": {},\n"
                    "    \"name\": \"tracks\",\n    \"source_range\": null,\n    \"effects\": [],\n"
                    "    \"markers\": [],\n    \"enabled\": true,\n    \"children\": [";
    for (std::size_t i = 0; i < tracks.size(); ++i) x += (i ? ",\n" : "\n") + tracks[i];
    x += tracks.empty() ? "]\n  }\n}\n" : "\n    ]\n  }\n}\n";
    return x;
}

}  // namespace editors
