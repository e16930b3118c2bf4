/*
 * Takes the length from the lead byte, appends six bits per continuation byte, then range-checks
 * the result.
 */
#include "utf8_sequence.h"

namespace vell {

std::size_t utf8_sequence(const std::string& s, std::size_t i, uint32_t& code)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // C3 A9 starts as 3, then (3 << 6) | 0x29 gives 0xE9.
    code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 0x2) return 0;
        code = (code << 6) | (d & 0x3F);
    }
    static const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below lowest[2], so it is refused.
    if (code < lowest[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return n;
}

} // namespace vell
