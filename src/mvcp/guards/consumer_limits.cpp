#include "guards/consumer_limits.h"

namespace {

struct limit {
    const char* key;
    int min;
    int max;
};

// Far beyond real use, far below where MLT's int arithmetic overflows.
// clang-format off
constexpr limit limits[] = {
    {"real_time", -64, 64},    // worker threads; negative disables frame dropping
    {"buffer", 0, 1000},       // frames queued ahead
    {"width", 0, 16384},       // 0 takes the profile's
    {"height", 0, 16384},
    {"channels", 0, 64},
    {"frequency", 0, 384000},
    {"frame_cache", 0, 1 << 20}, // megabytes of decoded pictures kept
};
// clang-format on

// The value the way MLT reads it as a whole number (hexadecimal, leading
// blanks, ...) and as a decimal one; both must be in range.
bool within(const std::string& value, int min, int max)
{
    mlt_properties scratch = mlt_properties_new();
    mlt_properties_set(scratch, "v", value.c_str());
    double number = mlt_properties_get_double(scratch, "v");
    int whole = mlt_properties_get_int(scratch, "v");
    mlt_properties_close(scratch);
    return number >= min && number <= max && whole >= min && whole <= max;
}

} // namespace

bool consumer_value_allowed(const std::string& key, const std::string& value, bool real_time_was_zero)
{
    // After real_time 0, MLT 7.12 may skip starting its worker threads later,
    // and the consumer thread then writes into a queue that is gone.
    if (key == "real_time" && real_time_was_zero && !within(value, -1, 1))
        return false;
    for (const limit& l : limits)
        if (key == l.key)
            return within(value, l.min, l.max);
    return true;
}

bool consumer_key_settable(mlt_properties consumer, const std::string& key)
{
    return !key.empty() && key[0] != '_' && !mlt_properties_get_data(consumer, key.c_str(), nullptr);
}
