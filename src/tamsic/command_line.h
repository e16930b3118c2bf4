#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamsic {

struct Settings {
    uint32_t slice_seconds = 5;
    uint32_t top_percent = 30;
    std::vector<std::string> paths;
    // --any-depth: 8-, 24- and 32-bit PCM and float files are read too, their
    // levels in the same 16-bit units.
    bool any_depth = false;
};

// The option that reads files of any sample depth; only as the first argument.
inline constexpr const char* any_depth_option = "--any-depth";

// File under $HOME used when no input path is given.
inline constexpr const char* default_path_suffix = "/OstrafelV4/cache/AndroidPixel/clip_audio.wav";

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

struct ParseResult {
    std::optional<Settings> settings;
    std::string error;  // set when settings is empty
};

// args excludes the program name.
ParseResult parse_command_line(const std::vector<std::string>& args, const EnvLookup& env);

bool is_valid_utf8(const std::string& text);

}  // namespace tamsic
