/*
 * Buffers a file for reading in order. The unread bytes lie between begin_ and end_; refill()
 * moves them to the front and reads more behind them, and the other ordered reads consume from
 * there. The descriptor's position is therefore ahead of data() by available() bytes, which skip()
 * and regular_file_position() must allow for. read_at() bypasses both the buffer and that
 * position.
 */
#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamsic {

FileReader::FileReader(std::size_t buffer_size)
    : buffer_(new uint8_t[buffer_size]), capacity_(buffer_size) {}

// Copies from the start of the buffer, consumed bytes included, so begin_ and end_ stay valid.
// Pointers obtained from data() do not.
void FileReader::grow(std::size_t size) {
    if (size <= capacity_) return;
    std::unique_ptr<uint8_t[]> larger(new uint8_t[size]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = size;
}

FileReader::~FileReader() { close(); }

// One reader can serve several files in turn: the previous descriptor, buffered bytes and error
// are dropped first.
bool FileReader::open(const std::string& path) {
    close();
    error_.clear();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

void FileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    begin_ = end_ = 0;
}

bool FileReader::refill() {
    if (fd_ < 0) return false;
    // Makes room at the tail. The ranges may overlap, hence memmove, and earlier data() pointers
    // no longer show the same bytes.
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    std::size_t before = end_;
    // Goes on after short reads, which pipes often give, until the buffer is full. With 10 unread
    // bytes in a buffer of 16, it asks for 6 more.
    while (end_ < capacity_) {
        ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = std::strerror(errno);
            break;
        }
        if (got == 0) {
            // End of file is an error only if this call added nothing; after a partial fill, the
            // next call reports it.
            if (end_ == before) error_ = "unexpected end of file";
            break;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return end_ > before;
}

// n must not exceed the capacity, so call grow() first for more: a full buffer gives refill() no
// room, and the result is false.
bool FileReader::buffer_at_least(std::size_t n) {
    while (available() < n)
        if (!refill()) return false;
    return true;
}

// n may exceed the buffer, as it is copied piece by piece. On failure, the bytes already copied
// stay consumed.
bool FileReader::read_exact(void* dst, std::size_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
        if (available() == 0 && !refill()) return false;
        std::size_t take = n < available() ? n : available();
        std::memcpy(out, data(), take);
        consume(take);
        out += take;
        n -= take;
    }
    return true;
}

bool FileReader::read_u16(uint16_t& value) {
    uint8_t b[2];
    if (!read_exact(b, 2)) return false;
    // Little-endian whatever the host's own order: bytes 34 12 give 0x1234.
    value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool FileReader::read_u32(uint32_t& value) {
    uint8_t b[4];
    if (!read_exact(b, 4)) return false;
    value =
        uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool FileReader::skip(uint64_t n) {
    if (n <= available()) {
        consume(static_cast<std::size_t>(n));
        return true;
    }
    // The descriptor is already past the buffered bytes, so only the rest is sought: skipping 100
    // with 10 buffered moves it by 90. Pipes cannot seek and fail here.
    n -= available();
    begin_ = end_ = 0;
    if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

bool FileReader::regular_file_position(uint64_t& offset, uint64_t& size) const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0 || static_cast<uint64_t>(position) < available()) return false;
    // With 4096 bytes read and 4052 still unread, data() stands at offset 44.
    offset = static_cast<uint64_t>(position) - available();
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool FileReader::read_at(void* dst, std::size_t n, uint64_t offset) const {
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
        // pread leaves the shared file position alone and no member is changed, so the two threads
        // of sum_file_batches can read through one reader. End of file before n bytes gives false
        // without setting error_.
        ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool FileReader::seek(uint64_t offset) {
    // Bytes from the old position must not be served after the move. They are gone even if the
    // seek fails.
    begin_ = end_ = 0;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tamsic
