/*
 * Copies the input into an anonymous memory file and rewinds it; the path serves only while the
 * object lives, as the destructor closes the descriptor.
 */
#include "fuzz_file.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

fuzz_file::fuzz_file(const uint8_t* data, size_t size) : fd_(::memfd_create("fuzz", 0))
{
    if (fd_ < 0)
        std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    ::lseek(fd_, 0, SEEK_SET);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

fuzz_file::~fuzz_file()
{
    ::close(fd_);
}
