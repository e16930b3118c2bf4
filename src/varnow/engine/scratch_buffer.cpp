#include "scratch_buffer.h"

#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

namespace varnow {

void* ehmalloc(std::size_t bytes) {
    // A zero-byte request still yields a distinct pointer.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) {
        std::fprintf(stderr, "[ehmalloc] ERROR: could not allocate buffer of size %zd - likely OOM\n",
                     static_cast<ssize_t>(bytes));
        std::exit(1);
    }
    return p;
}

void* fft_ehmalloc(std::size_t bytes) {
    void* p = fftwf_malloc(bytes ? bytes : 1);
    if (!p) {
        std::fprintf(stderr,
                     "[fft_ehmalloc] ERROR: could not allocate buffer of size %zd - likely out of memory\n",
                     static_cast<ssize_t>(bytes));
        std::exit(1);
    }
    return p;
}

void FreeDeleter::operator()(void* p) const { std::free(p); }
void FftwFreeDeleter::operator()(void* p) const { fftwf_free(p); }

}  // namespace varnow
