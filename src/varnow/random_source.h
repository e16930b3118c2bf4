#pragma once

#include <boost/random/mersenne_twister.hpp>

#include <cstdint>

namespace varnow {

// The test mode's only random source, seeded once before main from the time
// in whole seconds (or from VARNOW_TEST_SEED, to repeat a run).
extern boost::random::mt19937 gen;

// Seed taken from the environment variable when it holds a number, else the
// time in whole seconds truncated to 32 bits.
uint32_t initial_seed();

// Uniform over [lowest, highest], both included.
int32_t randi(int32_t lowest, int32_t highest);

}  // namespace varnow
