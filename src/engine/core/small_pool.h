#pragma once
// A free list of small blocks for objects that come and go many times a frame on one thread:
// tweens and their shared-pointer records, routine frames. A freed block waits in its thread's
// list for the next object of its size class instead of going back to the C library, so a
// steady frame that makes and drops such objects asks the heap for nothing.
//
//   static void* operator new(size_t n) { return engine::SmallPool::Allocate(n); }
//   static void operator delete(void* p, size_t n) { engine::SmallPool::Free(p, n); }
//
// Blocks are sized in steps of 16 bytes up to kMaxBlock; larger requests go to the heap. Each
// size class keeps at most kMaxKept blocks, the rest are given back. A block may be freed on
// another thread than the one that took it (it joins that thread's list). Under the address and
// thread sanitizers every block goes to the heap, so use after free is still caught.
#include <cstddef>
#include <memory>
#include <new>

namespace engine {

class SmallPool {
public:
    static constexpr size_t kStep = 16;
    static constexpr size_t kMaxBlock = 512;
    static constexpr int kMaxKept = 1024;

    static void* Allocate(size_t bytes) {
        if (!kPooled || bytes > kMaxBlock) return ::operator new(bytes);
        Lists& l = lists_;
        const size_t c = ClassOf(bytes);
        if (Node* n = l.head[c]) {
            l.head[c] = n->next;
            --l.kept[c];
            return n;
        }
        return ::operator new((c + 1) * kStep);
    }
    static void Free(void* p, size_t bytes) noexcept {
        if (!p) return;
        if (!kPooled || bytes > kMaxBlock) return ::operator delete(p);
        Lists& l = lists_;
        const size_t c = ClassOf(bytes);
        if (l.kept[c] >= kMaxKept) return ::operator delete(p);
        Node* n = static_cast<Node*>(p);
        n->next = l.head[c];
        l.head[c] = n;
        ++l.kept[c];
    }
    // Blocks waiting in this thread's lists (tests).
    static int Kept() {
        int n = 0;
        for (int k : lists_.kept) n += k;
        return n;
    }

private:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool kPooled = false;
#else
    static constexpr bool kPooled = true;
#endif
    struct Node {
        Node* next;
    };
    static constexpr size_t kClasses = kMaxBlock / kStep;
    static constexpr size_t ClassOf(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kStep; }
    // Trivially destructible: a block freed while the thread's statics are being torn down still
    // finds its list.
    struct Lists {
        Node* head[kClasses];
        int kept[kClasses];
    };
    static inline thread_local Lists lists_{};
};

// A standard allocator over the pool (the records of shared pointers).
template <class T>
struct SmallPoolAllocator {
    using value_type = T;
    SmallPoolAllocator() noexcept = default;
    template <class U>
    SmallPoolAllocator(const SmallPoolAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(SmallPool::Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { SmallPool::Free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const SmallPoolAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace engine
