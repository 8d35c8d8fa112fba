#pragma once
// A first-in first-out queue over one vector that keeps its room: taken items are skipped and
// dropped in a batch, so a queue that is filled and emptied every frame (pools of tiles and
// effects) allocates only while it grows past its largest size so far, unlike a deque, which
// takes and gives back a block every few dozen items as it moves through memory.
//
//   engine::FifoQueue<Block*> pool;
//   pool.push_back(tile);
//   if (!pool.empty()) { Block* b = pool.front(); pool.pop_front(); }
#include <cstddef>
#include <vector>

namespace engine {

template <class T>
class FifoQueue {
public:
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    T& front() { return items_[head_]; }
    const T& front() const { return items_[head_]; }
    void push_back(const T& v) {
        // Compact before the vector would have to grow.
        if (head_ > 0 && items_.size() == items_.capacity()) Compact();
        items_.push_back(v);
    }
    void pop_front() {
        items_[head_] = T{};
        if (++head_ == items_.size()) clear();
    }
    void reserve(size_t n) { items_.reserve(n); }
    void clear() {
        items_.clear();
        head_ = 0;
    }
    auto begin() { return items_.begin() + std::ptrdiff_t(head_); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin() + std::ptrdiff_t(head_); }
    auto end() const { return items_.end(); }
    const T& operator[](size_t i) const { return items_[head_ + i]; }

private:
    void Compact() {
        items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    std::vector<T> items_;
    size_t head_ = 0;
};

}  // namespace engine
