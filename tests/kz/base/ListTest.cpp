/*
 * Tests a doubly linked list by reading it from both ends after changes, so that the forward and
 * the backward links are checked separately. Counted values and std::string show whether nodes
 * destroy what they hold, while pointer values must be left alone. A tracking node source then
 * checks that nodes obtained from outside go back to where they came from. These tests rely on the
 * order of scopes: lists must be destroyed before the final counts are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kz/base/kzList.h"
#include "tests/kz/base/ContainerTestTypes.h"

namespace {

using kz::List;
using kz::test::Counted;

template <typename T>
std::vector<T> forward(const List<T>& list) {
    // Copies by way of the list's own iterators, so a fault in begin, end or the step between
    // nodes shows up here as well.
    return std::vector<T>(list.begin(), list.end());
}

// Walks the back links, so a broken prev pointer or tail shows up even when next links are right.
template <typename T>
std::vector<T> backward(const List<T>& list) {
    std::vector<T> values;
    // Each value goes in at the front, which turns the walk from the tail back into list order.
    // Both helpers can then be compared with the same expected vector.
    for (auto* node = list.getTail(); node; node = node->m_prev)
        values.insert(values.begin(), node->m_value);
    return values;
}

TEST(ListTest, PushPopAndLinksStayConsistent) {
    List<int> list;
    EXPECT_TRUE(list.isEmpty());
    list.pushBack(2);
    list.pushBack(3);
    list.pushFront(1);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(forward(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(backward(list), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(list.popFront(), 1);
    EXPECT_EQ(list.popBack(), 3);
    // The node left is head and tail at once, so removing it must clear both pointers; the checks
    // below would find a stale one.
    EXPECT_EQ(list.popFront(), 2);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getTail(), nullptr);

    list.pushBack(4);  // reusable after being emptied
    EXPECT_EQ(forward(list), (std::vector<int>{4}));
    EXPECT_EQ(backward(list), (std::vector<int>{4}));
}

TEST(ListTest, NodeAtContainsAndRemove) {
    List<int> list;
    for (int i = 0; i < 5; ++i)
        list.pushBack(i * 10);

    EXPECT_EQ(list.nodeAt(0)->m_value, 0);
    EXPECT_EQ(list.nodeAt(4)->m_value, 40);
    // An index equal to the count, like a negative one, gives null instead of running off the end.
    EXPECT_EQ(list.nodeAt(5), nullptr);
    EXPECT_EQ(list.nodeAt(-1), nullptr);
    EXPECT_TRUE(list.contains(30));
    EXPECT_FALSE(list.contains(35));

    // Head, middle and tail removal each relink a different pair of pointers.
    list.remove(list.nodeAt(2));
    EXPECT_EQ(forward(list), (std::vector<int>{0, 10, 30, 40}));
    list.remove(list.getHead());
    list.remove(list.getTail());
    EXPECT_EQ(forward(list), (std::vector<int>{10, 30}));
    EXPECT_EQ(backward(list), (std::vector<int>{10, 30}));

    // The result tells whether a node was removed: the second call finds no 30 and must leave the
    // count at 1.
    EXPECT_TRUE(list.removeValue(30));
    EXPECT_FALSE(list.removeValue(30));
    EXPECT_EQ(list.getCount(), 1);
}

TEST(ListTest, InsertBesideNodesRelinksBothWays) {
    List<int> list;
    // The returned node pointer stays valid while neighbours are inserted, which lets the
    // following calls use it as a fixed point.
    List<int>::Node* middle = list.pushBack(20);
    list.insertBefore(middle, 10);  // at the head
    list.insertAfter(middle, 40);   // at the tail
    list.insertAfter(middle, 30);   // between two nodes
    // The head is 10 and its successor is still 20 at this point, so 15 lands between them.
    list.insertBefore(list.getHead()->m_next, 15);
    EXPECT_EQ(list.getCount(), 5);
    EXPECT_EQ(forward(list), (std::vector<int>{10, 15, 20, 30, 40}));
    EXPECT_EQ(backward(list), (std::vector<int>{10, 15, 20, 30, 40}));
}

TEST(ListTest, PointerValuesAreNotDeleted) {
    int a = 1;
    int b = 2;
    {
        List<int*> list;
        list.pushBack(&a);
        list.pushBack(&b);
        EXPECT_TRUE(list.contains(&b));
        list.clear();
        EXPECT_EQ(list.getCount(), 0);
        // Leaves a node in the list so that the destructor, and not just clear, runs with a
        // pointer value present.
        list.pushBack(&a);
    }  // stack addresses: a delete of a value would be reported by ASan
    EXPECT_EQ(a + b, 3);
}

TEST(ListTest, ValuesHeldByValueAreDestroyedWithTheirNodes) {
    {
        List<Counted> list;
        for (int i = 0; i < 4; ++i)
            list.pushBack(Counted(i));
        EXPECT_EQ(Counted::live(), 4);

        List<Counted> copy(list);
        EXPECT_EQ(copy.nodeAt(3)->m_value.text(), "3");
        EXPECT_EQ(Counted::live(), 8);

        Counted front = copy.popFront();
        EXPECT_EQ(front.text(), "0");
        copy.remove(copy.getTail());
        // Four values are in the first list, one was taken out into front, and two remain in the
        // copy after losing its head and its tail.
        EXPECT_EQ(Counted::live(), 4 + 1 + 2);

        List<Counted> moved(std::move(copy));
        EXPECT_TRUE(copy.isEmpty());
        EXPECT_EQ(moved.getCount(), 2);

        // The four values held so far must be destroyed by the assignment. Two copies replace
        // them, and the list must not share nodes with moved, which is cleared next.
        list = moved;
        EXPECT_EQ(list.getCount(), 2);
        EXPECT_TRUE(list.contains(Counted(2)));

        moved.clear();
        EXPECT_EQ(Counted::live(), 2 + 1);
    }
    EXPECT_EQ(Counted::live(), 0);
}

TEST(ListTest, StringsSurviveCopyAndMoveAssignment) {
    List<std::string> list;
    list.pushBack("alpha");
    list.pushBack(std::string("beta"));
    List<std::string> other;
    other.pushBack("gamma");
    other = list;
    EXPECT_EQ(forward(other), (std::vector<std::string>{"alpha", "beta"}));
    // The target already equals the source, so the proof of the move is that the source ends up
    // empty.
    other = std::move(list);
    EXPECT_EQ(forward(other), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(list.getCount(), 0);
}

}  // namespace

namespace {

// Hands out heap cells and tracks which are out, so a node freed the wrong way or twice shows up.
class TrackingSource : public List<int>::NodeSource {
public:
    // Runs the final check, so a source has to outlive the lists that draw from it.
    ~TrackingSource() { EXPECT_TRUE(m_out.empty()); }
    void* takeNode() override {
        // Returns raw memory of node size; building the node in it and destroying it before
        // giveBack is the list's task.
        void* cell = ::operator new(sizeof(List<int>::Node));
        m_out.push_back(cell);
        return cell;
    }
    void giveBack(void* node) override {
        auto at = std::find(m_out.begin(), m_out.end(), node);
        // A failed ASSERT leaves the function, so a foreign or already returned cell is reported
        // but neither erased from the record nor deleted a second time.
        ASSERT_NE(at, m_out.end());
        m_out.erase(at);
        ::operator delete(node);
    }
    std::vector<void*> m_out;
};

}  // namespace

TEST(ListTest, NodesFromASourceGoBackToItOnEveryWayOut) {
    // Declared outside the block so that the lists are destroyed first and return their nodes
    // while the source still exists.
    TrackingSource source;
    {
        List<int> list;
        list.setNodeSource(&source);
        list.pushBack(2);
        list.pushFront(1);
        list.insertAfter(list.getTail(), 4);
        list.insertBefore(list.getTail(), 3);
        EXPECT_EQ(source.m_out.size(), 4u);
        EXPECT_EQ(backward(list), (std::vector<int>{1, 2, 3, 4}));
        // Changing the source of a list that holds nodes would free them into the wrong place.
        list.setNodeSource(nullptr);
        // The attempt to change the source must have had no effect: the two nodes removed here
        // still go back to it, bringing its count from 4 to 2.
        EXPECT_EQ(list.popFront(), 1);
        EXPECT_TRUE(list.removeValue(3));
        EXPECT_EQ(source.m_out.size(), 2u);

        const List<int> copy(list);  // heap nodes of its own
        EXPECT_EQ(source.m_out.size(), 2u);
        // The move hands over the nodes together with their source. That is why a push on the new
        // list raises the count to 3, while one on the old list leaves it at 2.
        List<int> moved(std::move(list));
        list.pushBack(9);  // the moved-from list is back on the heap
        EXPECT_EQ(source.m_out.size(), 2u);
        moved.pushBack(5);
        EXPECT_EQ(source.m_out.size(), 3u);
        EXPECT_EQ(forward(moved), (std::vector<int>{2, 4, 5}));
        EXPECT_EQ(forward(copy), (std::vector<int>{2, 4}));
    }
    // The last three cells came back through the destructor of the moved-to list, with no explicit
    // clear.
    EXPECT_TRUE(source.m_out.empty());
}
