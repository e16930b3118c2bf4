#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsic {

struct SliceLevel {
    uint32_t file_index;
    uint32_t slice_index;
    float level;
};

// Array max-heap by level. The exact sift moves decide which of several equal
// levels are selected, so callers see them: do not swap in std::push_heap.
class LevelHeap {
public:
    void insert(const SliceLevel& record);
    // Precondition: not empty.
    SliceLevel take_top();
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }

private:
    void sift_up(std::size_t i);
    std::vector<SliceLevel> records_;
};

}  // namespace tamsic
