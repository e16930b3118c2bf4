#pragma once

namespace varnow {

// Sets FFTW up to run a transform's parts on threads of its own making,
// once: where a thread cannot be made (an address-space limit, too many
// processes), the parts it would have run run on the calling thread.
// FFTW's own pool waited for ever for a worker that never started.
void install_fft_threads();

}  // namespace varnow
