/*
 * Checks the fixed-count Array and the growing DynamicArray through their public calls. Each test
 * builds an array, keeps its data pointer where reallocation matters, changes the size or
 * contents, then compares values and the pointer to tell a kept block from a new one. Tests with
 * Counted elements put the arrays in an inner scope, so the live count read after it shows whether
 * constructions and destructions balanced. The tests share no arrays, but they do share the live
 * count, which must return to zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz/base/kzArray.h"
#include "kz/base/kzDynamicArray.h"
#include "tests/kz/base/ContainerTestTypes.h"

namespace {

using kz::Array;
using kz::DynamicArray;
using kz::test::Counted;

// Sizes the array from the vector first, because operator[] is used here only on elements that
// already exist.
Array<int> makeArray(std::vector<int> values) {
    Array<int> array(static_cast<int>(values.size()));
    for (int i = 0; i < array.getCount(); ++i)
        array[i] = values[i];
    return array;
}

// Copies the elements out, so a comparison works by value.
std::vector<int> contents(const Array<int>& array) { return std::vector<int>(array.begin(), array.end()); }

TEST(ArrayTest, ConstructionDefaultConstructsEveryElement) {
    {
        Array<Counted> array(3);
        EXPECT_EQ(array.getCount(), 3);
        EXPECT_EQ(Counted::live(), 3);
        EXPECT_EQ(array[2].text(), "empty");
    }
    // The scope has ended, so the destructor must have run for all three elements.
    EXPECT_EQ(Counted::live(), 0);

    Array<int> none(0);
    EXPECT_EQ(none.getCount(), 0);
    EXPECT_EQ(none.getData(), nullptr);
}

TEST(ArrayTest, SetSizeRules) {
    Array<int> array = makeArray({1, 2, 3});
    // An unchanged pointer later proves that no new block was allocated.
    const int* before = array.getData();

    // A refused size also reports on stderr; capturing it lets the test require some message
    // without fixing its wording.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(array.setSize(-1));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(array.getCount(), 3);
    EXPECT_EQ(array.getData(), before);

    EXPECT_TRUE(array.setSize(3));
    EXPECT_EQ(array.getData(), before);
    EXPECT_EQ(contents(array), (std::vector<int>{1, 2, 3}));

    EXPECT_TRUE(array.setSize(5));
    EXPECT_EQ(array.getCount(), 5);
    EXPECT_TRUE(array.isOwned());

    // Size zero drops the block entirely, giving the same null data pointer as an array built with
    // count 0.
    EXPECT_TRUE(array.setSize(0));
    EXPECT_EQ(array.getCount(), 0);
    EXPECT_EQ(array.getData(), nullptr);
}

TEST(ArrayTest, ResizeRejectsBadArgumentsAndLeavesArrayUnchanged) {
    struct Case {
        int n;
        int start;
    };
    // With three elements a valid start is 0 to 2. Start 3, equal to the count, is therefore
    // refused just like 7, and -1 fails as either argument.
    for (Case c : {Case{-1, 0}, Case{2, -1}, Case{2, 3}, Case{2, 7}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " start " << c.start);
        Array<int> array = makeArray({1, 2, 3});
        const int* before = array.getData();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(array.resize(c.n, c.start));
        // The text is not checked, but the call is needed to end the capture before the next case
        // starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(array.getData(), before);
        EXPECT_EQ(contents(array), (std::vector<int>{1, 2, 3}));
    }
}

TEST(ArrayTest, ResizeKeepsElementsFromStart) {
    struct Case {
        int n;
        int start;
        std::vector<int> kept;  // the first elements of the result
    };
    // The elements kept number the smaller of n and 4 - start. For n 6 and start 2 that is two,
    // {3, 4}, and the other four places are not compared.
    for (const Case& c : {Case{5, 0, {1, 2, 3, 4}}, Case{2, 0, {1, 2}}, Case{2, 1, {2, 3}},
                          Case{6, 2, {3, 4}}, Case{0, 3, {}}, Case{3, 3, {4}}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " start " << c.start);
        Array<int> array = makeArray({1, 2, 3, 4});
        EXPECT_TRUE(array.resize(c.n, c.start));
        // Must stop the test on failure, since the next line steps kept.size() elements past
        // begin().
        ASSERT_EQ(array.getCount(), c.n);
        EXPECT_EQ(std::vector<int>(array.begin(), array.begin() + c.kept.size()), c.kept);
        EXPECT_EQ(array.getData() == nullptr, c.n == 0);
    }

    Array<int> array = makeArray({1, 2});
    const int* before = array.getData();
    EXPECT_TRUE(array.resize(2, 1));  // same count, owned: nothing moves
    EXPECT_EQ(array.getData(), before);
    // Start 1 had no effect: a shift would have put 2 first.
    EXPECT_EQ(contents(array), (std::vector<int>{1, 2}));

    Array<int> empty;
    EXPECT_TRUE(empty.resize(3, 0));  // start 0 is accepted on an empty array
    EXPECT_EQ(empty.getCount(), 3);
}

TEST(ArrayTest, BorrowedStorageIsCopiedOutAndNeverFreed) {
    // ASan reports the free of a stack block, so these would fail loudly if it were freed.
    int block[4] = {5, 6, 7, 8};
    {
        // The last argument false means the array uses the block without owning it.
        Array<int> array(block, 4, false);
        EXPECT_FALSE(array.isOwned());
        EXPECT_TRUE(array.resize(4, 1));  // same count but borrowed: copied into own storage
        EXPECT_TRUE(array.isOwned());
        EXPECT_NE(array.getData(), block);
        // Start 1 leaves three values to copy, 6, 7 and 8, and the fourth element comes out as 0.
        EXPECT_EQ(contents(array), (std::vector<int>{6, 7, 8, 0}));
    }
    {
        Array<int> array(block, 4, false);
        // Shrinking a borrowed block also moves to own storage, even though two elements would fit
        // in place.
        EXPECT_TRUE(array.setSize(2));
        EXPECT_TRUE(array.isOwned());
    }
    {
        Array<int> array;
        // Borrowing through setData follows the same ownership rule, so leaving this scope must
        // not free the block.
        array.setData(block, 4, false);
        EXPECT_EQ(array[3], 8);
    }
    EXPECT_EQ(block[0], 5);
}

TEST(ArrayTest, AtGrowExtendsToExactlyIndexPlusOne) {
    Array<int> array = makeArray({1, 2});
    // Index 4 raises the count from 2 to 5; the gap at 2 and 3 reads as 0, and the returned
    // reference takes the 9.
    array.atGrow(4) = 9;
    EXPECT_EQ(contents(array), (std::vector<int>{1, 2, 0, 0, 9}));
    // An index inside the array only gives access, so the count stays 5.
    array.atGrow(1) = 3;
    EXPECT_EQ(contents(array), (std::vector<int>{1, 3, 0, 0, 9}));
}

TEST(ArrayTest, CopyAndMoveBalanceNonTrivialElements) {
    {
        Array<Counted> source(2);
        source[0] = Counted(10);
        source[1] = Counted(11);

        // Starts longer than the source, so the assignment has to shrink it from 5 elements to 2.
        Array<Counted> copy(5);
        copy = source;
        ASSERT_EQ(copy.getCount(), 2);
        EXPECT_EQ(copy[1].text(), "11");

        Array<Counted> constructed(source);
        EXPECT_EQ(constructed[0].text(), "10");

        Array<Counted> moved(std::move(constructed));
        EXPECT_EQ(moved[0].text(), "10");
        // Reading the moved-from array is deliberate: a move must leave it empty.
        EXPECT_EQ(constructed.getCount(), 0);

        copy = copy;  // self-assignment keeps the elements
        EXPECT_EQ(copy[0].text(), "10");

        // Drops element 0, keeps "11" at the front and adds two new elements.
        EXPECT_TRUE(moved.resize(3, 1));
        EXPECT_EQ(moved[0].text(), "11");
        // Two in source, two in copy and three in moved; constructed holds none after the move.
        EXPECT_EQ(Counted::live(), 2 + 2 + 3);
    }
    EXPECT_EQ(Counted::live(), 0);
}

TEST(DynamicArrayTest, ConstructionAndAtGrow) {
    // The argument is a capacity here, unlike Array, where it is the count.
    DynamicArray<int> array(3);
    EXPECT_EQ(array.getCount(), 0);
    EXPECT_EQ(array.getCapacity(), 3);

    array.atGrow(1) = 7;  // within capacity: count grows, storage stays
    const int* before = array.getData();
    EXPECT_EQ(array.getCount(), 2);
    EXPECT_EQ(array.getCapacity(), 3);

    array.atGrow(5) = 9;  // beyond capacity: exactly 6 elements, old ones kept
    EXPECT_NE(array.getData(), before);
    EXPECT_EQ(array.getCount(), 6);
    EXPECT_EQ(array.getCapacity(), 6);
    EXPECT_EQ(array[1], 7);
    EXPECT_EQ(array[5], 9);

    array.atGrow(2) = 4;  // below count: no change of count
    EXPECT_EQ(array.getCount(), 6);

    DynamicArray<int> empty;
    EXPECT_EQ(empty.getCapacity(), 0);
    EXPECT_EQ(empty.getData(), nullptr);
}

TEST(DynamicArrayTest, AssignmentReallocatesOnlyWhenCapacityIsShort) {
    DynamicArray<int> source(8);
    // Gives count 3 with capacity 8, so the checks below can tell which of the two a copy follows.
    source.atGrow(2) = 3;

    DynamicArray<int> small(2);
    // Capacity 2 cannot hold 3 elements, so the new storage takes the source's capacity of 8, not
    // its count.
    small = source;
    EXPECT_EQ(small.getCapacity(), 8);
    EXPECT_EQ(small.getCount(), 3);
    EXPECT_EQ(small[2], 3);

    DynamicArray<int> large(20);
    const int* before = large.getData();
    large = source;
    EXPECT_EQ(large.getData(), before);
    EXPECT_EQ(large.getCapacity(), 20);
    EXPECT_EQ(large.getCount(), 3);

    DynamicArray<int> exact(20);
    // Unlike assignment, copyFrom fits the capacity to the source's count, even when the present
    // 20 would be enough.
    exact.copyFrom(source);
    EXPECT_EQ(exact.getCapacity(), 3);
    EXPECT_EQ(exact.getCount(), 3);
    EXPECT_EQ(exact[2], 3);
}

TEST(DynamicArrayTest, PushBackDoublesAndKeepsElements) {
    DynamicArray<std::string> array;
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i) {
        array.pushBack(std::to_string(i));
        capacities.push_back(array.getCapacity());
    }
    // Capacity starts at 0, becomes 1, then doubles whenever a push finds the array full, as at
    // the 3rd, 5th and 9th.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(array[i], std::to_string(i));

    // An element of the array itself as the argument, at the moment the storage is replaced.
    DynamicArray<std::string> full(1);
    full.pushBack("first");
    // The array is full at 1 of 1, so the argument refers into the block being replaced; its value
    // must be taken before that block goes.
    full.pushBack(full[0]);
    EXPECT_EQ(full[1], "first");

    // Truncation keeps the storage and never lengthens.
    array.truncate(3);
    // Neither a length above the count nor a negative one changes anything.
    array.truncate(7);
    array.truncate(-1);
    EXPECT_EQ(array.getCount(), 3);
    EXPECT_EQ(array.getCapacity(), 16);
    array.pushBack("x");
    EXPECT_EQ(array[3], "x");
}

TEST(DynamicArrayTest, NonTrivialElementsBalance) {
    {
        DynamicArray<Counted> array(2);
        // Index 4 is past the capacity of 2, so elements are carried to a new block; the push
        // after it then has to grow again.
        array.atGrow(4) = Counted(4);
        array.pushBack(Counted(5));
        DynamicArray<Counted> copy(array);
        DynamicArray<Counted> assigned;
        assigned = array;
        DynamicArray<Counted> moved(std::move(copy));
        EXPECT_EQ(moved[4].text(), "4");
        EXPECT_EQ(assigned[5].text(), "5");
    }
    EXPECT_EQ(Counted::live(), 0);
}

}  // namespace
