#pragma once

#include <cstdint>

namespace varnow {

// The largest transform the coarse stage makes over the whole base by
// default (the engine's whole_coarse_limit).
constexpr uint64_t default_whole_coarse_limit = uint64_t{1} << 24;

// Bytes the engine holds at most for a base of `working` samples at the
// working rate, read back from its source: while transforms over the whole
// base are made, its copy, its running energy, two kept spectra and one
// track's correlations against it (each up to twice the copy's length);
// past that, the copy and its running energy, the stage's summaries, its
// blocks' transforms and the blocks of the base's own sound kept.
double base_reader_bytes(double working);

}  // namespace varnow
