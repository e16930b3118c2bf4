#pragma once

#include <cstddef>
#include <memory>

namespace varnow {

// malloc that reports exhaustion on stderr and throws std::bad_alloc; the
// engine's entry points turn that into a status, so a caller whose track is
// too large for memory can go on with the next one.
void* ehmalloc(std::size_t bytes);
// fftwf_malloc with the same policy, for SIMD-aligned transform arrays.
void* fft_ehmalloc(std::size_t bytes);
// count * size in bytes; throws std::bad_alloc where that does not fit.
std::size_t array_bytes(std::size_t count, std::size_t size);

// free, or fftwf_free for an array FFTW allocated (a transform's output,
// handed on without a copy).
struct FreeDeleter {
    bool fftw = false;
    void operator()(void* p) const;
};
struct FftwFreeDeleter {
    void operator()(void* p) const;
};

// An owned array of T from ehmalloc with its element count.
template <typename T>
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    explicit ScratchBuffer(std::size_t count)
        : data_(static_cast<T*>(ehmalloc(array_bytes(count, sizeof(T))))), size_(count) {}
    // Takes over `count` elements from fft_ehmalloc.
    static ScratchBuffer adopt_fftw(T* data, std::size_t count) {
        ScratchBuffer b;
        b.data_ = std::unique_ptr<T, FreeDeleter>(data, FreeDeleter{true});
        b.size_ = count;
        return b;
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void shrink_to(std::size_t count) {
        if (count < size_) size_ = count;
    }
    T& operator[](std::size_t i) { return data_.get()[i]; }
    const T& operator[](std::size_t i) const { return data_.get()[i]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::unique_ptr<T, FreeDeleter> data_;
    std::size_t size_ = 0;
};

using SampleBuffer = ScratchBuffer<float>;

}  // namespace varnow
