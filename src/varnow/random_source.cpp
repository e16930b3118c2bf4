/*
 * Seeds one global Mersenne Twister during static initialization and draws bounded integers from
 * it, so each draw advances the same shared sequence.
 */
#include "random_source.h"

#include <boost/random/uniform_int_distribution.hpp>

#include <cstdlib>
#include <ctime>

namespace varnow {

uint32_t initial_seed() {
    if (const char* text = std::getenv("VARNOW_TEST_SEED")) {
        char* end = nullptr;
        unsigned long long value = std::strtoull(text, &end, 10);
        // Text such as "12x" or an empty value falls through to the clock.
        if (end != text && *end == '\0') return static_cast<uint32_t>(value);
    }
    return static_cast<uint32_t>(std::time(nullptr));
}

boost::random::mt19937 gen(initial_seed());

int32_t randi(int32_t lowest, int32_t highest) {
    boost::random::uniform_int_distribution<int32_t> distribution(lowest, highest);
    return distribution(gen);
}

}  // namespace varnow
