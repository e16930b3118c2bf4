/*
 * Turns the argument list into settings or an error message, stopping at the first problem. All
 * arguments are checked as UTF-8 before one is interpreted; then a leading option is dropped and
 * the rest is read by position: slice length, top percentage, paths. The environment is consulted
 * only when no path is given.
 */
#include "command_line.h"

#include <limits>

namespace tamsic {

bool is_valid_utf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        std::size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is refused before its missing bytes would be
        // read.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: C0 80 decodes to 0, below the 0x80 that a two-byte form
        // must reach.
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

namespace {

// Takes one optional plus sign, then digits only; empty text, a lone plus, a minus or a space
// gives nullopt, while leading zeros pass.
std::optional<uint32_t> parse_u32(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+') ++i;
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit value from wrapping, however long the text:
        // 4294967295 passes, 4294967296 is refused.
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

ParseResult failure(std::string message) {
    ParseResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& all_args, const EnvLookup& env) {
    // The number in the message counts from 1 and includes the option.
    for (std::size_t i = 0; i < all_args.size(); ++i)
        if (!is_valid_utf8(all_args[i]))
            return failure("argument " + std::to_string(i + 1) + " is not valid UTF-8");

    Settings settings;
    settings.any_depth = !all_args.empty() && all_args[0] == any_depth_option;
    // With the option removed, args[0] is the slice length in both cases.
    const std::vector<std::string> args(all_args.begin() + (settings.any_depth ? 1 : 0), all_args.end());
    if (args.size() >= 1) {
        auto value = parse_u32(args[0]);
        if (!value)
            return failure("invalid slice length \"" + args[0] +
                           "\": expected an unsigned 32-bit decimal number");
        settings.slice_seconds = *value;
    }
    if (args.size() >= 2) {
        auto value = parse_u32(args[1]);
        if (!value)
            return failure("invalid top percentage \"" + args[1] +
                           "\": expected an unsigned 32-bit decimal number");
        settings.top_percent = *value;
    }
    // A zero slice never ends and more than all slices cannot be selected.
    if (settings.slice_seconds == 0)
        return failure("invalid slice length 0: must be at least 1 second");
    if (settings.top_percent > 100)
        return failure("invalid top percentage " + std::to_string(settings.top_percent) +
                       ": must be between 0 and 100");

    if (args.size() >= 3) {
        // Paths start at the third position, so naming one requires giving both numbers first.
        settings.paths.assign(args.begin() + 2, args.end());
    } else {
        // HOME did not pass through the argument check above, so it gets its own UTF-8 test before
        // becoming part of a path.
        auto home = env("HOME");
        if (!home) return failure("environment variable HOME is not set");
        if (!is_valid_utf8(*home)) return failure("environment variable HOME is not valid UTF-8");
        settings.paths.push_back(*home + default_path_suffix);
    }
    ParseResult result;
    result.settings = std::move(settings);
    return result;
}

}  // namespace tamsic
