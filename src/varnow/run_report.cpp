#include "run_report.h"

#include <cmath>
#include <cstdio>

#include "text_output.h"

namespace varnow {

namespace {

// The length of the UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t utf8_length(const std::string& s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 0x2) return 0;
        code = (code << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < lowest[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return n;
}

// Seconds, to the microsecond, without trailing zeros.
std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string number(double value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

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

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (std::size_t n = utf8_length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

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
    const double rate = rate_ > 0 ? rate_ : 1;
    std::string j = "{\"base\":{\"file\":" + json_string(base_file_);
    if (!base_error_.empty()) {
        j += ",\"error\":" + json_string(base_error_);
    } else {
        j += ",\"rate\":" + std::to_string(rate_) + ",\"channels\":" + std::to_string(channels_) +
             ",\"frames\":" + std::to_string(frames_) + ",\"seconds\":" + seconds(frames_ / rate);
    }
    j += "},\"tracks\":[";
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const TrackReport& t = tracks_[i];
        j += std::string(i ? "," : "") + "\n{\"file\":" + json_string(t.file) + ",\"status\":\"" +
             status_name(t.status) + "\"";
        if (t.status != TrackReport::Status::placed) {
            j += ",\"reason\":" + json_string(t.reason) + "}";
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
        j += ",\"output\":" + (t.output.empty() ? std::string("null") : json_string(t.output));
        if (t.drift_corrected) j += std::string(",\"drift_corrected\":") + (*t.drift_corrected ? "true" : "false");
        j += "}";
    }
    return j + "]}\n";
}

bool RunReport::write(const std::string& path, std::ostream& out, std::string& why) const {
    return write_text_output(path, json(), out, why);
}

}  // namespace varnow
