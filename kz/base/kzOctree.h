#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzSort.h"
#include "kz/base/kzVector3.h"

namespace kz::event {
class EventListener;
}

namespace kz {

// Loose octree of spherical items. A cell of depth d has half size rootHalfSize / 2^d; an item
// is filed in the deepest cell whose loose bounds (1.5 times the half size around the centre)
// hold its whole sphere. Cells are created eight at a time when an item first descends into them
// and are kept for the octree's life.
//
// The owner side (addObject, removeObject, removeAll) also keeps the items in a set and in
// insertion order. Item needs, reachable by Octree<Item> (public or through friendship):
//   Vector3<float> m_position; float m_radius;
//   typename Octree<Item>::Node* m_octreeNode; Octree<Item>* m_octree;
//   void enteredOctree();   // after addObject registers the item (filed, unless a walk outlasted
//                           // the deadline): announce the attached objects
//   void leavingOctree();   // at the start of removeObject, while the item is still filed
//   int32_t getSortKey() const;  // only for sortItems and sortByKeyDescending
//
// One other thread may walk the cells while the owner goes on (the culler): it holds a Walk for
// as long as it reads them. No cell changes under a walk: a move the owner makes meanwhile is kept
// and filed at the next point no walk overlaps (the owner's next change, or fileDeferredMoves at
// the frame's sync point). Adding waits for the walk until the walk deadline, then files the item
// later as it does a move. Removing waits for the walk to end, since a removed item may be deleted
// at once: each time the deadline passes it logs the walk still running and waits on.
template <class Item>
class Octree {
public:
    struct Node {
        int m_count = 0;
        int m_capacity = 0;
        Item** m_items = nullptr;  // insertion order
        Node* m_children = nullptr;  // null, or exactly 8 cells
        Node* m_parent = nullptr;
        int m_filed = 0;         // items in this cell and the cells below it
        uint8_t m_occupied = 0;  // bit i: child i has items below it; queries skip empty branches

        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        ~Node()
        {
            delete[] m_items;
            delete[] m_children;
        }
    };

    // Half diagonal of a child's loose cube per unit of half size, 1.5 * sqrt(3): a query prunes
    // a child only when no point of its loose cube can be within reach. (1.5 * sqrt(2) would
    // prune cells whose corner regions still hold overlapping items.)
    static constexpr float kQueryReach = 2.5980762f;
    static constexpr float kLooseFactor = 1.5f;

    Octree(float rootHalfSize, float minimumRadius)
        : m_minimumRadius(minimumRadius), m_rootHalfSize(rootHalfSize)
    {
    }
    // Items still in the octree leave it as removeObject takes them out (their objects are told),
    // so none keeps a pointer to a dead octree.
    ~Octree() { clear(); }

    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    // How long the owner waits for a walk before it files an addition later or logs the walk: the
    // engine's stop deadline.
    static constexpr uint32_t kWalkDeadlineMs = 5000;
    void setWalkDeadlineMs(uint32_t deadlineMs) { m_walkDeadlineMs = deadlineMs; }

    float getMinimumRadius() const { return m_minimumRadius; }
    void setMinimumRadius(float radius) { m_minimumRadius = radius; }
    float getRootHalfSize() const { return m_rootHalfSize; }
    // Takes effect for items filed from now on; callers re-file the others.
    void setRootHalfSize(float halfSize) { m_rootHalfSize = halfSize; }
    Node& getRoot() { return m_root; }
    const Node& getRoot() const { return m_root; }

    event::EventListener* getEventListener() const { return m_listener; }
    void setEventListener(event::EventListener* listener) { m_listener = listener; }

    // Set at construction and by removeObject; the owner resets it once it has caught up, or
    // raises it to make its users look again. Atomic: the thread that removes need not be the
    // one that reads or resets it.
    bool hasChanged() const { return m_changed.load(std::memory_order_relaxed); }
    void resetChanged(bool changed = false) { m_changed.store(changed, std::memory_order_relaxed); }

    int getCount() const { return m_items.getCount(); }
    bool hasObject(const Item* item) const { return m_items.contains(const_cast<Item*>(item)); }
    // The items in the order they were added.
    const List<Item*>& getItems() const { return m_items.getValues(); }

    // ---- Walks from another thread ----

    // Marks a walk of the cells for its lifetime.
    class Walk {
    public:
        explicit Walk(Octree& octree) : m_octree(octree)
        {
            std::lock_guard<std::mutex> lock(m_octree.m_cellLock);
            ++m_octree.m_walks;
        }
        ~Walk()
        {
            {
                std::lock_guard<std::mutex> lock(m_octree.m_cellLock);
                --m_octree.m_walks;
            }
            m_octree.m_walkEnded.notify_all();
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        Octree& m_octree;
    };

    // Files the moves kept during walks; a walk running now delays them again. The owner's thread,
    // at the frame's sync point.
    void fileDeferredMoves()
    {
        std::lock_guard<std::mutex> lock(m_cellLock);
        if (m_walks == 0)
            fileDeferredMovesLocked();
    }
    int getDeferredMoveCount() const
    {
        std::lock_guard<std::mutex> lock(m_cellLock);
        return m_deferredMoves.getCount();
    }

    // ---- Owner side ----

    // Registers and files the item, then lets it announce its objects. An item in another
    // octree leaves that one first; an item already here is left alone. A walk still running at
    // the deadline has the item filed after it, as a move is.
    void addObject(Item* item)
    {
        if (!item || item->m_octree == this)
            return;
        if (item->m_octree)
            item->m_octree->removeObject(item);
        m_items.insert(item, item);
        item->m_octree = this;
        {
            std::unique_lock<std::mutex> lock(m_cellLock);
            if (waitForWalksLocked(lock)) {
                fileDeferredMovesLocked();
                insert(item);
            } else {
                m_deferredMoves.pushBack(item);
            }
        }
        item->enteredOctree();
    }

    // The item's objects leave first, then the item is unregistered and unfiled. An item that is
    // not in this octree is left alone.
    void removeObject(Item* item)
    {
        if (!item || item->m_octree != this)
            return;
        item->leavingOctree();
        m_changed.store(true, std::memory_order_relaxed);
        m_items.erase(item);
        {
            std::unique_lock<std::mutex> lock = lockWithoutWalk();
            remove(item);
        }
        item->m_octree = nullptr;
    }

    // Takes every item out without telling its objects and without deleting it; the items then
    // belong to no octree.
    void removeAll()
    {
        std::unique_lock<std::mutex> lock = lockWithoutWalk();
        for (Item* item : m_items) {
            item->m_octreeNode = nullptr;
            item->m_octree = nullptr;
        }
        clearItems(m_root);
        m_items.clear();
        m_changed.store(false, std::memory_order_relaxed);
    }

    // Takes every item out as removeObject does (their objects are told), then frees the cells.
    // The items are walked from a copy, so an item told that it leaves may take others out.
    void clear()
    {
        DynamicArray<Item*> items(m_items.getCount());
        for (Item* item : m_items)
            items.pushBack(item);
        for (Item* item : items)
            removeObject(item);
        std::unique_lock<std::mutex> lock = lockWithoutWalk();
        delete[] m_root.m_children;
        m_root.m_children = nullptr;
        delete[] m_root.m_items;
        m_root.m_items = nullptr;
        m_root.m_count = 0;
        m_root.m_filed = 0;
        m_root.m_occupied = 0;
        m_root.m_capacity = 0;
        m_items.clear();
    }

    // Re-file after a move: out of the current cell, in again from the root; kept for later while
    // a walk runs.
    void updateObject(Item* item)
    {
        if (!item)
            return;
        std::lock_guard<std::mutex> lock(m_cellLock);
        if (m_walks > 0) {
            m_deferredMoves.pushBack(item);
            return;
        }
        fileDeferredMovesLocked();
        remove(item);
        insert(item);
    }

    // ---- Cells ----

    // Files the item from the root.
    void insert(Item* item) { insert(item, m_rootHalfSize, Vector3<float>(0.0f, 0.0f, 0.0f), m_root); }

    // Files the item from the given cell of half size h and centre c.
    void insert(Item* item, float h, Vector3<float> c, Node& start)
    {
        const Vector3<float>& p = item->m_position;
        const float r = item->m_radius;
        Node* cell = &start;
        while (h > r) {
            const float childHalf = h * 0.5f;
            if (!(childHalf >= m_minimumRadius))
                break;
            const int index = childIndex(p, c);
            const Vector3<float> childCentre = childCentreOf(c, childHalf, index);
            const float reach = kLooseFactor * childHalf - r;
            if (!(std::fabs(p.x - childCentre.x) <= reach && std::fabs(p.y - childCentre.y) <= reach &&
                  std::fabs(p.z - childCentre.z) <= reach))
                break;
            createChildren(*cell);
            cell = &cell->m_children[index];
            h = childHalf;
            c = childCentre;
        }
        append(*cell, item);
    }

    // Takes the item out of its cell, keeping the order of the others.
    void remove(Item* item)
    {
        Node* cell = item->m_octreeNode;
        if (!cell)
            return;
        for (int i = 0; i < cell->m_count; ++i) {
            if (cell->m_items[i] == item) {
                for (int j = i + 1; j < cell->m_count; ++j)
                    cell->m_items[j - 1] = cell->m_items[j];
                --cell->m_count;
                countItem(*cell, -1);
                break;
            }
        }
        item->m_octreeNode = nullptr;
    }

    void createChildren(Node& cell)
    {
        if (cell.m_children)
            return;
        cell.m_children = new Node[8];
        for (int i = 0; i < 8; ++i)
            cell.m_children[i].m_parent = &cell;
    }

    // Child index of a point: +1 for x, +2 for z, +4 for y on the + side (>=) of the centre.
    static int childIndex(const Vector3<float>& p, const Vector3<float>& c)
    {
        return (p.x >= c.x ? 1 : 0) + (p.z >= c.z ? 2 : 0) + (p.y >= c.y ? 4 : 0);
    }
    static Vector3<float> childCentreOf(const Vector3<float>& c, float childHalf, int index)
    {
        return Vector3<float>((index & 1) ? c.x + childHalf : c.x - childHalf,
                              (index & 4) ? c.y + childHalf : c.y - childHalf,
                              (index & 2) ? c.z + childHalf : c.z - childHalf);
    }

    // Calls visit(item) for every item whose sphere overlaps the query sphere, cell by cell from
    // the root; children are visited only when their loose cube can reach the query.
    template <class Visit>
    void querySphere(const Vector3<float>& centre, float radius, Visit&& visit) const
    {
        queryCell(m_root, m_rootHalfSize, Vector3<float>(0.0f, 0.0f, 0.0f), centre, radius, visit);
    }

    // Appends to the result every item under the cell (of the given centre and half size) whose
    // sphere overlaps the query sphere; a sphere that only touches it is left out.
    void collectItemsInSphere(const Node& node, const Vector3<float>& nodeCentre, float nodeHalfSize,
                              const Vector3<float>& centre, float radius, DynamicArray<Item*>& result) const
    {
        auto collect = [&result](Item* item) { result.pushBack(item); };
        queryCell(node, nodeHalfSize, nodeCentre, centre, radius, collect);
    }

    // Sorts the items of the cell and of every cell below it by sort key, ascending.
    void sortItems(Node& node)
    {
        kz::sort(node.m_items, node.m_count,
                 [](const Item* a, const Item* b) { return a->getSortKey() < b->getSortKey(); });
        if (node.m_children)
            for (int i = 0; i < 8; ++i)
                sortItems(node.m_children[i]);
    }

    // The order in which found items are handled: by sort key, descending.
    static void sortByKeyDescending(Item** items, int count)
    {
        kz::sort(items, count, [](const Item* a, const Item* b) { return b->getSortKey() < a->getSortKey(); });
    }

    // Frees the child cells of every branch that holds no item, so that a restored world keeps
    // only the cells its items use; cells are made again when an item descends into them.
    void pruneEmptyCells() { prune(m_root); }

    // Calls visit(node, halfSize, centre) for every existing cell, parents first.
    template <class Visit>
    void forEachCell(Visit&& visit) const
    {
        walkCells(m_root, m_rootHalfSize, Vector3<float>(0.0f, 0.0f, 0.0f), visit);
    }

private:
    // Holds the cell lock once no walk runs, with the kept moves filed.
    // Waits until no walk runs, for at most the walk deadline; false, with the walks still running
    // logged, when one does.
    bool waitForWalksLocked(std::unique_lock<std::mutex>& lock)
    {
        if (m_walkEnded.wait_for(lock, std::chrono::milliseconds(m_walkDeadlineMs), [this] { return m_walks == 0; }))
            return true;
        KZ_LOG_ERROR("An octree walk still runs after %u ms (%d walk(s)); the octree's owner waits for it\n",
                     static_cast<unsigned>(m_walkDeadlineMs), m_walks);
        return false;
    }
    // For changes that may free what a walk reads: never ends before the walks do, logging them each
    // time the deadline passes.
    std::unique_lock<std::mutex> lockWithoutWalk()
    {
        std::unique_lock<std::mutex> lock(m_cellLock);
        while (!waitForWalksLocked(lock)) {
        }
        fileDeferredMovesLocked();
        return lock;
    }
    void fileDeferredMovesLocked()
    {
        for (Item* item : m_deferredMoves) {
            // Filed where it is now (an addition kept for later has no cell yet); an item that left
            // the octree meanwhile is not here.
            if (item->m_octree != this)
                continue;
            if (item->m_octreeNode)
                remove(item);
            insert(item);
        }
        m_deferredMoves.clear();
    }

    static void append(Node& cell, Item* item)
    {
        if (cell.m_count == cell.m_capacity) {
            const int capacity = cell.m_capacity > 0 ? cell.m_capacity * 2 : 1;
            Item** items = new Item*[static_cast<size_t>(capacity)];
            for (int i = 0; i < cell.m_count; ++i)
                items[i] = cell.m_items[i];
            delete[] cell.m_items;
            cell.m_items = items;
            cell.m_capacity = capacity;
        }
        cell.m_items[cell.m_count++] = item;
        item->m_octreeNode = &cell;
        countItem(cell, 1);
    }

    // Counts an item in (+1) or out (-1) of the cell and the cells above it, keeping each parent's
    // mask of occupied children.
    static void countItem(Node& cell, int change)
    {
        for (Node* up = &cell; up; up = up->m_parent) {
            up->m_filed += change;
            if (Node* parent = up->m_parent) {
                const uint8_t bit = static_cast<uint8_t>(1u << (up - parent->m_children));
                if (up->m_filed > 0)
                    parent->m_occupied |= bit;
                else
                    parent->m_occupied &= static_cast<uint8_t>(~bit);
            }
        }
    }

    static void prune(Node& cell)
    {
        if (!cell.m_children)
            return;
        // Nothing below this cell: all eight children go at once.
        if (cell.m_filed == cell.m_count) {
            delete[] cell.m_children;
            cell.m_children = nullptr;
            cell.m_occupied = 0;
            return;
        }
        for (int i = 0; i < 8; ++i)
            prune(cell.m_children[i]);
    }

    static void clearItems(Node& cell)
    {
        cell.m_count = 0;
        cell.m_filed = 0;
        cell.m_occupied = 0;
        if (cell.m_children)
            for (int i = 0; i < 8; ++i)
                clearItems(cell.m_children[i]);
    }

    template <class Visit>
    static void queryCell(const Node& cell, float h, const Vector3<float>& c, const Vector3<float>& q, float qr,
                          Visit& visit)
    {
        for (int i = 0; i < cell.m_count; ++i) {
            Item* item = cell.m_items[i];
            const float reach = item->m_radius + qr;
            if (reach * reach > (item->m_position - q).getLengthSQ())
                visit(item);
        }
        if (!cell.m_children)
            return;
        const float childHalf = h * 0.5f;
        for (int i = 0; i < 8; ++i) {
            if (!(cell.m_occupied & (1u << i)))
                continue;
            const Vector3<float> childCentre = childCentreOf(c, childHalf, i);
            const float reach = childHalf * kQueryReach + qr;
            if (reach * reach > (childCentre - q).getLengthSQ())
                queryCell(cell.m_children[i], childHalf, childCentre, q, qr, visit);
        }
    }

    template <class Visit>
    static void walkCells(const Node& cell, float h, const Vector3<float>& c, Visit& visit)
    {
        visit(cell, h, c);
        if (!cell.m_children)
            return;
        const float childHalf = h * 0.5f;
        for (int i = 0; i < 8; ++i)
            walkCells(cell.m_children[i], childHalf, childCentreOf(c, childHalf, i), visit);
    }

    float m_minimumRadius;
    float m_rootHalfSize;
    Node m_root;
    event::EventListener* m_listener = nullptr;
    std::atomic<bool> m_changed{true};
    // Guards the cells between the owner and a walk on another thread.
    mutable std::mutex m_cellLock;
    std::condition_variable m_walkEnded;
    int m_walks = 0;
    DynamicArray<Item*> m_deferredMoves;
    uint32_t m_walkDeadlineMs = kWalkDeadlineMs;
    // The items by identity, in the order they were added.
    OrderedMap<Item*, Item*> m_items;
};

}  // namespace kz
