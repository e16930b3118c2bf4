/*
 * Parses argument lists in process and checks the settings or the error that comes back. The tests
 * pass a lookup function in place of the real environment, so the results do not depend on the
 * machine's HOME. Accepted lists are compared field by field, rejected ones must give an error
 * text and no settings, and the UTF-8 check is also tried alone.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace {

using tamsic::parse_command_line;

std::optional<std::string> home_is_tmp(const char* name) {
    if (std::string(name) == "HOME") return std::string("/tmp/h");
    return std::nullopt;
}

std::optional<std::string> no_env(const char*) { return std::nullopt; }

const std::string default_path = std::string("/tmp/h") + tamsic::default_path_suffix;

TEST(CommandLine, AcceptedArguments) {
    struct Case {
        std::vector<std::string> args;
        uint32_t slice_seconds, top_percent;
        std::vector<std::string> paths;
    };
    // A leading plus and leading zeros are allowed, and 4294967295 is the largest 32-bit value.
    // From the third argument on everything is a path, even with a leading dash.
    const Case cases[] = {
        {{}, 5, 30, {default_path}},
        {{"7"}, 7, 30, {default_path}},
        {{"3", "100"}, 3, 100, {default_path}},
        {{"+3", "0", "a.wav"}, 3, 0, {"a.wav"}},
        {{"4294967295", "007", "a.wav", "-b.wav"}, 4294967295u, 7, {"a.wav", "-b.wav"}},
    };
    for (const Case& c : cases) {
        auto result = parse_command_line(c.args, home_is_tmp);
        // ASSERT stops the test here, since the lines below dereference settings.
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->slice_seconds, c.slice_seconds);
        EXPECT_EQ(result.settings->top_percent, c.top_percent);
        EXPECT_EQ(result.settings->paths, c.paths);
    }
}

TEST(CommandLine, RejectedArguments) {
    // 4294967296 is one past the 32-bit range, and \xc0\x80 is an overlong form that UTF-8
    // forbids.
    const std::vector<std::vector<std::string>> cases = {
        {""},
        {"+"},
        {"-1"},
        {"1.5"},
        {"5s"},
        {" 5"},
        {"4294967296"},
        {"++5"},
        {"5", "x"},
        {"5", "101"},
        {"0", "30"},
        {"5", "30", "ok.wav", "bad\xff.wav"},
        {"5", "30", "\xc0\x80"},
    };
    for (const auto& args : cases) {
        auto result = parse_command_line(args, home_is_tmp);
        EXPECT_FALSE(result.settings) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(CommandLine, HomeIsReadOnlyWhenNoPathIsGiven) {
    EXPECT_FALSE(parse_command_line({"5", "30"}, no_env).settings);
    EXPECT_TRUE(parse_command_line({"5", "30", "a.wav"}, no_env).settings);
    auto bad_home = [](const char*) -> std::optional<std::string> { return std::string("/h\xfe"); };
    EXPECT_FALSE(parse_command_line({}, bad_home).settings);
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(tamsic::is_valid_utf8("plain"));
    // Holds sequences of two, three and four bytes.
    EXPECT_TRUE(tamsic::is_valid_utf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb5"));
    EXPECT_FALSE(tamsic::is_valid_utf8("\xc3"));
    EXPECT_FALSE(tamsic::is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(tamsic::is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
