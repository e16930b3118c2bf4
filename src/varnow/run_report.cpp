/*
 * Builds the JSON report of a run by hand and passes it to media::write_text_output. The setters
 * and add() only store values; json() reads them all at once, so it can be called at any point and
 * gives what is known so far. Numbers and text go through the vell helpers, while the braces and
 * commas are written here, so each optional fragment brings its own leading comma. Base and track
 * times are both counted in base frames and divided by the one base rate.
 */
#include "run_report.h"

#include <cmath>
#include <cstdio>

#include "json_string.h"
#include "text_output.h"

namespace varnow {

namespace {

std::string seconds(double value) { return vell::json_seconds(value); }

std::string number(double value) { return vell::json_number(value); }

const char* status_name(TrackReport::Status status) {
    switch (status) {
        case TrackReport::Status::placed: return "placed";
        case TrackReport::Status::unreadable: return "unreadable";
        default: return "not placed";
    }
}

const char* verdict_name(int32_t verdict) {
    switch (verdict) {
        case VARNOW_MATCH_YES: return "yes";
        case VARNOW_MATCH_AMBIGUOUS: return "ambiguous";
        default: return "no";
    }
}

// The fragment starts with a comma, so it can only follow a member already written in the same
// object. Without a value it adds nothing, not even a null.
std::string cut_short(const std::optional<CutShort>& cut) {
    if (!cut) return "";
    return ",\"cut_short\":{\"promised_seconds\":" + seconds(cut->promised_seconds) +
           ",\"held_seconds\":" + seconds(cut->held_seconds) + "}";
}

}  // namespace

void RunReport::set_base(const std::string& file, int rate, int channels, int64_t frames) {
    base_file_ = file;
    rate_ = rate;
    channels_ = channels;
    frames_ = frames;
}

void RunReport::set_base_error(const std::string& file, const std::string& reason) {
    base_file_ = file;
    base_error_ = reason;
}

std::string RunReport::json() const {
    // Being a double, this keeps the divisions below from being whole-number ones: 72000 frames at
    // 48000 give 1.5 seconds, not 1. Until a rate is set, 1 stands in and avoids a division by
    // zero.
    const double rate = rate_ > 0 ? rate_ : 1;
    std::string j = "{\"base\":{\"file\":" + vell::json_string(base_file_);
    // An error takes the place of the format members, so a reader can tell the two cases apart by
    // the key "error".
    if (!base_error_.empty()) {
        j += ",\"error\":" + vell::json_string(base_error_);
    } else {
        j += ",\"rate\":" + std::to_string(rate_) + ",\"channels\":" + std::to_string(channels_) +
             ",\"frames\":" + std::to_string(frames_) + ",\"seconds\":" + seconds(frames_ / rate) +
             cut_short(base_cut_short_);
    }
    j += "},\"tracks\":[";
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const TrackReport& t = tracks_[i];
        j += std::string(i ? "," : "") + "\n{\"file\":" + vell::json_string(t.file) + ",\"status\":\"" +
             status_name(t.status) + "\"" + cut_short(t.cut_short);
        // A track without a place closes its object here, so it has no position, match or output
        // members at all.
        if (t.status != TrackReport::Status::placed) {
            j += ",\"reason\":" + vell::json_string(t.reason) + "}";
            continue;
        }
        j += ",\"first_sample\":" + std::to_string(t.first_sample) + ",\"length\":" + std::to_string(t.length) +
             ",\"start_seconds\":" + seconds(t.first_sample / rate) + ",\"length_seconds\":" + seconds(t.length / rate);
        if (t.quality) {
            const varnow_match_quality& q = *t.quality;
            j += std::string(",\"verdict\":\"") + verdict_name(q.verdict) + "\",\"ncc\":" + number(q.ncc) +
                 ",\"psr\":" + number(q.psr) + ",\"z\":" + number(q.z) + ",\"polarity\":" +
                 std::to_string(q.polarity) + ",\"drift_ppm\":" + (q.drift_known ? number(q.drift_ppm) : "null");
        }
        // An empty list is written as [], which says the search found no other place; a missing
        // key says nothing was stored.
        if (t.occurrences) {
            j += ",\"occurrences\":[";
            for (std::size_t k = 0; k < t.occurrences->size(); ++k) {
                const varnow_occurrence& o = (*t.occurrences)[k];
                j += std::string(k ? "," : "") + "{\"first_sample\":" + std::to_string(o.first_sample) +
                     ",\"start_seconds\":" + seconds(o.first_sample / rate) + ",\"verdict\":\"yes\",\"ncc\":" +
                     number(o.ncc) + ",\"polarity\":" + std::to_string(o.polarity) + "}";
            }
            j += "]";
        }
        j += ",\"output\":" + (t.output.empty() ? std::string("null") : vell::json_string(t.output));
        // Three states: true, false, or no key when the value was never set.
        if (t.drift_corrected) j += std::string(",\"drift_corrected\":") + (*t.drift_corrected ? "true" : "false");
        j += "}";
    }
    return j + "]}\n";
}

bool RunReport::write(const std::string& path, std::ostream& out, std::string& why) const {
    return media::write_text_output(path, json(), out, why);
}

}  // namespace varnow
