/*
 * Allocates and frees raw arrays from two sources, malloc and FFTW, and turns a failed request
 * into a line on stderr and std::bad_alloc, so callers need no null check. An array has to go back
 * to the allocator it came from, which is what the flag in FreeDeleter records.
 */
#include "scratch_buffer.h"

#include <fftw3.h>

#include <sys/types.h>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace varnow {

void* ehmalloc(std::size_t bytes) {
    // A zero-byte request still yields a distinct pointer.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) {
        std::fprintf(stderr, "[ehmalloc] ERROR: could not allocate buffer of size %zd - likely OOM\n",
                     static_cast<ssize_t>(bytes));
        throw std::bad_alloc();
    }
    return p;
}

void* fft_ehmalloc(std::size_t bytes) {
    void* p = fftwf_malloc(bytes ? bytes : 1);
    if (!p) {
        std::fprintf(stderr, "[fft_ehmalloc] ERROR: could not allocate buffer of size %zd - likely out of memory\n",
                     static_cast<ssize_t>(bytes));
        throw std::bad_alloc();
    }
    return p;
}

std::size_t array_bytes(std::size_t count, std::size_t size) {
    // Dividing the limit tests for overflow without overflowing: with a 64-bit size_t and 4-byte
    // floats, a count of 2^62 throws instead of wrapping to 0 bytes.
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) throw std::bad_alloc();
    return count * size;
}

void FreeDeleter::operator()(void* p) const {
    if (fftw)
        fftwf_free(p);
    else
        std::free(p);
}
void FftwFreeDeleter::operator()(void* p) const { fftwf_free(p); }

}  // namespace varnow
