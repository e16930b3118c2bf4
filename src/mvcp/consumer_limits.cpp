#include "consumer_limits.h"

#include <framework/mlt.h>

namespace {

struct limit {
    const char* key;
    int min;
    int max;
};

// Far beyond real use, far below where MLT's int arithmetic overflows.
constexpr limit limits[] = {
    {"real_time", -64, 64},    // worker threads; negative disables frame dropping
    {"buffer", 0, 1000},       // frames queued ahead
    {"width", 0, 16384},       // 0 takes the profile's
    {"height", 0, 16384},
    {"channels", 0, 64},
    {"frequency", 0, 384000},
};

} // namespace

bool consumer_value_allowed(const std::string& key, const std::string& value)
{
    for (const limit& l : limits) {
        if (key != l.key)
            continue;
        // Read the text the way MLT will (hexadecimal, leading blanks, ...).
        mlt_properties scratch = mlt_properties_new();
        mlt_properties_set(scratch, "v", value.c_str());
        double number = mlt_properties_get_double(scratch, "v");
        int whole = mlt_properties_get_int(scratch, "v");
        mlt_properties_close(scratch);
        return number >= l.min && number <= l.max && whole >= l.min && whole <= l.max;
    }
    return true;
}
