/*
 * Keeps slice records as a binary heap in one vector, the children of i at 2i + 1 and 2i + 2, so
 * that a greatest level is at the front.
 */
#include "level_heap.h"

#include <utility>

namespace tamsic {

void LevelHeap::insert(const SliceLevel& record) {
    records_.push_back(record);
    sift_up(records_.size() - 1);
}

void LevelHeap::sift_up(std::size_t i) {
    while (i > 0) {
        std::size_t parent = (i - 1) / 2;
        if (!(records_[i].level > records_[parent].level)) break;
        std::swap(records_[i], records_[parent]);
        i = parent;
    }
}

// Moves the hole from the root down to a leaf, then lets the former last record climb from there:
// levels 9, 5, 8, 1 give up 9 and become 8, 5, 1.
SliceLevel LevelHeap::take_top() {
    SliceLevel top = records_.front();
    SliceLevel last = records_.back();
    records_.pop_back();
    if (records_.empty()) return top;

    std::size_t n = records_.size();
    std::size_t hole = 0;
    // On equal levels the right child moves up.
    while (2 * hole + 2 < n) {
        std::size_t left = 2 * hole + 1;
        std::size_t right = left + 1;
        std::size_t child = records_[left].level > records_[right].level ? left : right;
        records_[hole] = records_[child];
        hole = child;
    }
    if (2 * hole + 1 == n - 1) {
        records_[hole] = records_[n - 1];
        hole = n - 1;
    }
    records_[hole] = last;
    sift_up(hole);
    return top;
}

}  // namespace tamsic
