/*
 * Rebuilds a timeline from a run's JSON report, turning sample counts into seconds by the base's
 * rate and probing each file for pictures. The checked lookups of Boost.JSON throw on a missing
 * key or a wrong type, so one catch answers for every misfit.
 */
#include "report_timeline.h"

#include <boost/json.hpp>

#include "absolute_path.h"
#include "media_facts.h"

namespace editors {

namespace json = boost::json;

namespace {

// A whole number is parsed as int64, one with a fraction or exponent as a double; other values
// throw in as_double.
double number_of(const json::value& v) { return v.is_int64() ? static_cast<double>(v.as_int64()) : v.as_double(); }

}  // namespace

bool timeline_from_report(const std::string& report, Timeline& timeline, std::string& why) {
    try {
        const json::value parsed = json::parse(report);
        const json::object& whole = parsed.as_object();
        const json::object& base = whole.at("base").as_object();
        const double rate = number_of(base.at("rate"));
        // Every time below is divided by this rate.
        if (!(rate > 0)) throw std::invalid_argument("rate");
        // A failure further down leaves the timeline partly filled, so it counts only when true is
        // returned.
        timeline = Timeline();
        timeline.base.file = media::absolute_path(std::string(base.at("file").as_string()));
        timeline.base.length = number_of(base.at("frames")) / rate;
        // Read as the run read it: whether a file holds pictures is not in the report.
        timeline.base.video = probe_media_facts(timeline.base.file).video;
        for (const json::value& v : whole.at("tracks").as_array()) {
            const json::object& track = v.as_object();
            if (track.at("status").as_string() != "placed") continue;
            // The verdict may be absent, and such a track is kept.
            const json::value* verdict = track.if_contains("verdict");
            if (verdict && verdict->as_string() == "no") continue;
            TimelineClip clip;
            clip.file = media::absolute_path(std::string(track.at("file").as_string()));
            // At a rate of 48000, sample 96000 is 2 seconds; a negative one lies before the base.
            clip.start = number_of(track.at("first_sample")) / rate;
            clip.length = number_of(track.at("length")) / rate;
            clip.video = probe_media_facts(clip.file).video;
            const json::value* corrected = track.if_contains("drift_corrected");
            if (corrected && corrected->as_bool()) clip.corrected_sound = media::absolute_path(std::string(track.at("output").as_string()));
            timeline.clips.push_back(clip);
        }
    } catch (const std::exception&) {
        why = "it is not a report of varnow's";
        return false;
    }
    return true;
}

}  // namespace editors
