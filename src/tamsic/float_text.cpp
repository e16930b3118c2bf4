#include "float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tamsic {

std::string format_float(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Scientific shortest form gives the round-trip digits and the exponent;
    // the fixed form of to_chars would print the exact binary expansion.
    char sci[64];
    auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string text(sci, res.ptr);

    std::string out;
    std::size_t pos = 0;
    if (text[pos] == '-') {
        out += '-';
        ++pos;
    }
    std::size_t e = text.find('e', pos);
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    int exponent = std::atoi(text.c_str() + e + 1);

    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits == "0") return out + "0";

    // The decimal point sits after digit number (exponent + 1).
    int point = exponent + 1;
    int count = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace tamsic
