/*
 * Turns text and doubles into pieces of a JSON document: text is walked one UTF-8 character at a
 * time, numbers are printed through snprintf.
 */
#include "json_string.h"

#include "utf8_sequence.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vell {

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
        } else if (uint32_t code = 0; std::size_t n = utf8_sequence(text, i, code)) {
            out.append(text, i, n);
            i += n;
        } else {
            // Only one byte is skipped, so a valid character right after a bad byte is kept.
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string json_seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // 60 is printed as "60.000000", cut to "60." and then to "60".
    if (s.back() == '.') s.pop_back();
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0".
    return s == "-0" ? "0" : s;
}

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace vell
