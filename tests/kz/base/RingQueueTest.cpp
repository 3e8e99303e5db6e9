/*
 * Exercises a growing ring buffer whose capacity is a power of two and which holds one element
 * fewer than that. Most tests fill a queue, sometimes after moving its head so that the contents
 * wrap, and then compare the result of drain with the expected order. A long mixed run is checked
 * against a plain vector, and a counted element type shows that constructions and destructions
 * balance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz/base/kzRingQueue.h"
#include "tests/kz/base/ContainerTestTypes.h"

namespace {

using kz::RingQueue;
using kz::test::Counted;

// Pops until the queue reports that it is empty, so the queue is used up afterwards. T must be
// default constructible and copyable.
template <typename T>
std::vector<T> drain(RingQueue<T>& queue) {
    std::vector<T> values;
    T value{};
    while (queue.pop(value))
        values.push_back(value);
    return values;
}

TEST(RingQueueTest, CapacityIsTheNextPowerOfTwo) {
    struct Case {
        int requested;
        int capacity;
    };
    // Requests below 1 give capacity 1, exact powers are kept and others are rounded up, as 5 to
    // 8.
    for (Case c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 4}, Case{5, 8},
                   Case{1000, 1024}}) {
        SCOPED_TRACE(c.requested);
        RingQueue<int> queue(c.requested);
        EXPECT_EQ(queue.getCapacity(), c.capacity);
        EXPECT_TRUE(queue.isEmpty());
    }
}

TEST(RingQueueTest, HoldsCapacityMinusOneThenDoubles) {
    RingQueue<int> queue(4);
    for (int i = 1; i <= 3; ++i)
        queue.push(i);
    EXPECT_EQ(queue.getCapacity(), 4);
    EXPECT_EQ(queue.getCount(), 3);
    // Three elements are the most that capacity 4 holds, so the fourth push has to double the
    // block before it can store.
    queue.push(4);
    EXPECT_EQ(queue.getCapacity(), 8);
    EXPECT_EQ(drain(queue), (std::vector<int>{1, 2, 3, 4}));

    RingQueue<int> single(1);  // holds nothing until the first push grows it
    single.push(7);
    EXPECT_EQ(single.getCapacity(), 2);
    EXPECT_EQ(drain(single), (std::vector<int>{7}));
}

TEST(RingQueueTest, GrowthKeepsOrderWhenContentsWrap) {
    // For every head position, fill to capacity - 1 so the contents straddle the end of the
    // block, then push once more to force the copy.
    for (int shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(shift);
        RingQueue<int> queue(4);
        int value = 0;
        // Each push and pop pair leaves the queue empty but moves the head on by one slot.
        for (int i = 0; i < shift; ++i) {
            queue.push(-1);
            int dropped;
            ASSERT_TRUE(queue.pop(dropped));
        }
        // The first three values fill the ring at the shifted position and the fourth forces the
        // growth to 8.
        for (int i = 0; i < 4; ++i)
            queue.push(value++);
        EXPECT_EQ(queue.getCapacity(), 8);
        queue.push(value++);
        EXPECT_EQ(drain(queue), (std::vector<int>{0, 1, 2, 3, 4}));
    }
}

TEST(RingQueueTest, RemoveAtKeepsTheOrderOfTheOthersAcrossTheWrap) {
    // Three elements in a ring of four, for every head position, so that the removal shifts
    // elements across the end of the block; each index removed in turn.
    for (int shift = 0; shift < 4; ++shift) {
        for (int removed = 0; removed < 3; ++removed) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << ", removed " << removed);
            RingQueue<int> queue(4);
            for (int i = 0; i < shift; ++i) {
                queue.push(-1);
                int dropped;
                ASSERT_TRUE(queue.pop(dropped));
            }
            for (int value : {10, 11, 12})
                queue.push(value);
            // With three elements the valid indices are 0 to 2. A refused removal must leave the
            // queue as it was, which the comparison at the end would show.
            EXPECT_FALSE(queue.removeAt(3));
            EXPECT_FALSE(queue.removeAt(-1));
            EXPECT_TRUE(queue.removeAt(removed));
            std::vector<int> expected{10, 11, 12};
            expected.erase(expected.begin() + removed);
            EXPECT_EQ(queue.at(0), expected[0]);
            // Pushing after the removal checks that the end of the queue moved back too: a stale
            // end would leave a gap or lose the new value.
            queue.push(13);
            expected.push_back(13);
            EXPECT_EQ(drain(queue), expected);
        }
    }
}

TEST(RingQueueTest, PopOnEmptyFailsAndLeavesOutputAlone) {
    RingQueue<int> queue(4);
    int out = 42;
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, 42);
    queue.push(1);
    EXPECT_TRUE(queue.pop(out));
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, 1);
}

TEST(RingQueueTest, ReserveRoundsUpAndNeverDropsElements) {
    RingQueue<int> empty(1);
    empty.reserve(5);
    EXPECT_EQ(empty.getCapacity(), 8);
    EXPECT_TRUE(empty.isEmpty());

    RingQueue<int> queue(8);
    for (int i = 0; i < 6; ++i)
        queue.push(i);
    int dropped;
    queue.pop(dropped);
    // Five elements need six slots, one being kept free, and the next power of two is 8.
    queue.reserve(2);  // too small for 5 elements: grows to fit them instead
    EXPECT_EQ(queue.getCapacity(), 8);
    EXPECT_EQ(queue.getCount(), 5);
    queue.reserve(16);
    EXPECT_EQ(queue.getCapacity(), 16);
    EXPECT_EQ(drain(queue), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(RingQueueTest, LongRunAgainstReference) {
    RingQueue<std::string> queue(2);
    std::vector<std::string> reference;
    // Popped strings stay in the reference vector and front counts them, so the expected length is
    // the vector's size minus front.
    size_t front = 0;
    unsigned state = 12345;
    for (int step = 0; step < 5000; ++step) {
        state = state * 1103515245u + 12345u;
        // Uses the upper bits because the low bits of such a generator repeat after short periods.
        // Two of the three remainders push, so the queue tends to grow while pops still move the
        // head.
        if ((state >> 16) % 3 != 0) {
            queue.push(std::to_string(step));
            reference.push_back(std::to_string(step));
        } else {
            std::string value;
            bool popped = queue.pop(value);
            ASSERT_EQ(popped, front < reference.size());
            if (popped) {
                ASSERT_EQ(value, reference[front++]);
            }
        }
        ASSERT_EQ(queue.getCount(), static_cast<int>(reference.size() - front));
    }
}

TEST(RingQueueTest, NonTrivialElementsBalance) {
    {
        RingQueue<Counted> queue(2);
        for (int i = 0; i < 15; ++i)
            queue.push(Counted(i));
        ASSERT_EQ(queue.getCapacity(), 16);
        // Fifteen elements fill capacity 16, so this push reallocates while its argument refers
        // into the old block. The value must survive that, and the last element drained below
        // shows that it did.
        queue.push(queue.front());  // an element of the queue itself while it grows
        RingQueue<Counted> copy(queue);
        // Starts with more room than the source needs, so the assignment also covers a destination
        // of another capacity.
        RingQueue<Counted> assigned(64);
        assigned = copy;
        Counted out;
        ASSERT_TRUE(assigned.pop(out));
        EXPECT_EQ(out.text(), "0");
        RingQueue<Counted> moved(std::move(copy));
        EXPECT_EQ(moved.getCount(), 16);
        std::vector<Counted> values = drain(moved);
        EXPECT_EQ(values.back().text(), "0");
    }
    EXPECT_EQ(Counted::live(), 0);
}

}  // namespace
