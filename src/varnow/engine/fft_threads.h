#pragma once

namespace varnow {

// Sets FFTW up, once: its planner safe for engines on several threads, and
// a transform's parts run on threads of its own making: where a thread cannot be made (an address-space limit, too many
// processes), the parts it would have run run on the calling thread.
// FFTW's own pool waited for ever for a worker that never started.
void install_fft_threads();

}  // namespace varnow
