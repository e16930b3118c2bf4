#pragma once

#include <cstddef>
#include <memory>

namespace varnow {

// malloc that reports exhaustion and ends the process: there is no status
// code for it and no caller could go on without the buffer.
void* ehmalloc(std::size_t bytes);
// fftwf_malloc with the same policy, for SIMD-aligned transform arrays.
void* fft_ehmalloc(std::size_t bytes);

struct FreeDeleter {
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
        : data_(static_cast<T*>(ehmalloc(count * sizeof(T)))), size_(count) {}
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
