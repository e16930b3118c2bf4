#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vell {

// The length of the UTF-8 sequence starting at byte `i` of `s`, with the
// character it encodes in `code`; 0 when the bytes there are not UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence(const std::string& s, std::size_t i, uint32_t& code);

} // namespace vell
