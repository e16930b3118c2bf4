#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tamsic {

// Sequential reader over a file descriptor with one large buffer, so the
// sample pass costs about what a plain read of the file costs.
class FileReader {
public:
    explicit FileReader(std::size_t buffer_size = 256u << 10);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // On failure returns false and sets error() to the system's description.
    bool open(const std::string& path);
    void close();
    // Enlarges the buffer to at least `size` bytes, keeping buffered bytes.
    void grow(std::size_t size);

    // Reads exactly n bytes; false at end of file or on a read error.
    bool read_exact(void* dst, std::size_t n);
    bool read_u16(uint16_t& value);
    bool read_u32(uint32_t& value);
    // Moves forward n bytes without reading them; a position past the end
    // only shows at the next read.
    bool skip(uint64_t n);

    // Reads ahead until at least n bytes are buffered; false when the file
    // ends first (what it holds stays buffered).
    bool buffer_at_least(std::size_t n);

    // Buffered bytes not yet consumed.
    const uint8_t* data() const { return buffer_.get() + begin_; }
    std::size_t available() const { return end_ - begin_; }
    void consume(std::size_t n) { begin_ += n; }
    // Keeps the unconsumed bytes and reads more after them; false when no
    // byte could be added (end of file or a read error).
    bool refill();

    // For a regular file: the file offset of data() and the file's size.
    // False for pipes and devices, which can only be read in order.
    bool regular_file_position(uint64_t& offset, uint64_t& size) const;
    // Reads exactly n bytes at a file offset, leaving the buffer and the
    // position of ordered reads alone.
    bool read_at(void* dst, std::size_t n, uint64_t offset) const;
    // Drops the buffered bytes; ordered reads go on from `offset`.
    bool seek(uint64_t offset);

    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    // Left uninitialised: only bytes read from the file are ever looked at,
    // and zeroing megabytes per file would cost as much as reading a small one.
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string error_;
};

}  // namespace tamsic
