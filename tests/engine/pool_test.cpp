/*
 * Checks three building blocks of the engine core, each against something simple to observe.
 * InlineFunction is followed through the reference count of a captured shared_ptr, FifoQueue is
 * driven in step with a std::deque, and SmallPool is judged by the addresses it hands out and its
 * count of kept blocks.
 */
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/core/fifo_queue.h"
#include "engine/core/inline_function.h"
#include "engine/core/small_pool.h"

using namespace engine;

TEST(InlineFunction, SmallAndLargeCallablesCallCopyMoveAndReleaseTheirCaptures) {
    auto token = std::make_shared<int>(7);
    struct Big {
        // The padding only makes the object large; it is zeroed, so pad[0] adds nothing and both
        // callables return the same sums.
        std::array<char, 200> pad{};
        std::shared_ptr<int> t;
        int operator()(int x) const { return *t + x + pad[0]; }
    };
    // A capture that fits the inline room and one that has to go to the heap.
    std::function<InlineFunction<int(int)>()> makers[] = {
        [&] { return InlineFunction<int(int)>([t = token](int x) { return *t + x; }); },
        [&] { return InlineFunction<int(int)>(Big{{}, token}); },
    };
    for (auto& make : makers) {
        {
            InlineFunction<int(int)> f = make();
            ASSERT_TRUE(f);
            EXPECT_EQ(f(1), 8);
            InlineFunction<int(int)> copy = f;
            // Three owners: token, f and copy. The maker holds token by reference and adds none.
            EXPECT_EQ(token.use_count(), 3);
            InlineFunction<int(int)> moved = std::move(f);
            // Moving empties the source, so the capture changes hands and the count stays at 3.
            EXPECT_FALSE(f);
            EXPECT_EQ(moved(2), 9);
            EXPECT_EQ(copy(3), 10);
            copy = moved;  // the old capture goes, the new one is a copy
            EXPECT_EQ(token.use_count(), 3);
            moved = nullptr;
            EXPECT_EQ(token.use_count(), 2);
            EXPECT_THROW(moved(0), std::bad_function_call);
        }
        EXPECT_EQ(token.use_count(), 1) << "every capture released";
    }
    // An empty std::function makes an empty holder (as std::function itself would).
    InlineFunction<void()> none = std::function<void()>();
    EXPECT_FALSE(none);
}

TEST(FifoQueue, KeepsFirstInFirstOutAcrossItsBatchDrops) {
    FifoQueue<int> q;
    std::deque<int> model;
    // A fixed seed repeats the same pushes and pops in each run, so a failing step number can be
    // reproduced.
    uint32_t r = 12345;
    int next = 0;
    for (int step = 0; step < 5000; ++step) {
        r = r * 1103515245u + 12345u;
        // Uses the upper bits because the low bits of this kind of generator repeat after short
        // periods. About two steps in three push.
        const bool push = model.empty() || (r >> 16) % 3 != 0;  // grows, then drains at times
        if (push) {
            q.push_back(next);
            model.push_back(next++);
        } else {
            ASSERT_EQ(q.front(), model.front()) << "step " << step;
            q.pop_front();
            model.pop_front();
        }
        ASSERT_EQ(q.size(), model.size());
        if (step % 997 == 0) {
            size_t k = 0;
            for (int v : q) ASSERT_EQ(v, model[k++]);
        }
    }
    q.clear();
    EXPECT_TRUE(q.empty());
}

TEST(SmallPool, AFreedBlockServesTheNextRequestOfItsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer builds give every block to the heap";
#else
    void* a = SmallPool::Allocate(40);
    void* b = SmallPool::Allocate(40);
    EXPECT_NE(a, b);
    SmallPool::Free(a, 40);
    EXPECT_EQ(SmallPool::Allocate(33), a) << "33 and 40 bytes share a size class";
    void* other = SmallPool::Allocate(80);
    EXPECT_NE(other, a);
    SmallPool::Free(other, 80);
    void* big = SmallPool::Allocate(4096);  // past the largest class: straight from the heap
    // Read before the free, so an unchanged count shows that the large block was not kept.
    const int kept = SmallPool::Kept();
    SmallPool::Free(big, 4096);
    EXPECT_EQ(SmallPool::Kept(), kept);
    // The block at a was last requested with 33 bytes, so that size goes back with it; 40 would
    // name the same class.
    SmallPool::Free(a, 33);
    SmallPool::Free(b, 40);
#endif
}
