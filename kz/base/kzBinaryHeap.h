#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace kz {

// What a BinaryHeap keeps: the key it is ordered by and the item's own place in the heap, so that
// an item can be moved or removed without a search.
template <typename Key>
class BinaryHeapItem {
public:
    explicit BinaryHeapItem(Key key = Key()) : m_key(key) {}

    Key getKey() const { return m_key; }
    void setKey(Key key) { m_key = key; }
    // 1-based position; meaningful only while the item is in a heap.
    uint32_t getHeapIndex() const { return m_heapIndex; }
    void setHeapIndex(uint32_t index) { m_heapIndex = index; }

protected:
    Key m_key;
    uint32_t m_heapIndex = 0;
};

// Order of counters that wrap: a comes before b when b lies less than half the range ahead of a.
// A consistent order as long as all keys in a heap lie within half the range of one another.
struct WrappingLess {
    bool operator()(uint32_t a, uint32_t b) const { return static_cast<int32_t>(a - b) < 0; }
};

// Min-heap of item pointers, smallest key first, positions 1-based. The heap neither owns nor
// copies items. Equal keys never swap places, so an item that reached a place keeps it against
// later equals. The storage doubles when full and halves when less than a quarter is used.
template <typename Key, typename Less = std::less<Key>>
class BinaryHeap {
public:
    using Item = BinaryHeapItem<Key>;

    explicit BinaryHeap(uint32_t capacity = 16) : m_capacity(capacity)
    {
        if (capacity > 0)
            m_items = new Item*[capacity]();
    }
    ~BinaryHeap() { delete[] m_items; }

    BinaryHeap(const BinaryHeap&) = delete;
    BinaryHeap& operator=(const BinaryHeap&) = delete;

    uint32_t getCount() const { return m_count; }
    uint32_t getCapacity() const { return m_capacity; }
    bool isEmpty() const { return m_count == 0; }

    // The item at a 1-based position; null outside 1 to count.
    Item* at(uint32_t position) const
    {
        return position >= 1 && position <= m_count ? m_items[position - 1] : nullptr;
    }
    Item* top() const { return at(1); }

    void push(Item* item)
    {
        if (m_count >= m_capacity)
            resize(m_capacity > 0 ? 2 * m_capacity : 1);
        ++m_count;
        siftUp(item, m_count);
    }

    // Removes and returns the first item (null when empty). Its heap index is left as it was.
    Item* pop()
    {
        if (m_count == 0)
            return nullptr;
        Item* first = m_items[0];
        Item* last = m_items[m_count - 1];
        --m_count;
        if (m_count > 0)
            siftDown(last, 1);
        // Compared as 4 x count so that a heap of capacity 1 to 3 shrinks too once it is empty.
        if (static_cast<uint64_t>(m_count) * 4 < m_capacity)
            resize(m_capacity / 2);
        return first;
    }

    // Removes an item from any place: the path above it moves down one level, unordered, since
    // each ancestor is no greater than what lies below it, and the item, now first, is popped.
    void remove(Item* item)
    {
        uint32_t position = item->getHeapIndex();
        if (position < 1 || position > m_count || m_items[position - 1] != item)
            return;
        while (position > 1) {
            const uint32_t parent = position / 2;
            place(m_items[parent - 1], position);
            position = parent;
        }
        m_items[0] = item;
        pop();
    }

    // Restores the order around an item whose key changed while it was in the heap.
    void update(Item* item)
    {
        const uint32_t position = item->getHeapIndex();
        if (position < 1 || position > m_count || m_items[position - 1] != item)
            return;
        siftDown(item, siftUp(item, position));
    }

private:
    bool before(const Item* a, const Item* b) const { return m_less(a->getKey(), b->getKey()); }

    void place(Item* item, uint32_t position)
    {
        m_items[position - 1] = item;
        item->setHeapIndex(position);
    }

    // Returns the position the item ended at.
    uint32_t siftUp(Item* item, uint32_t position)
    {
        while (position > 1) {
            Item* parent = m_items[position / 2 - 1];
            if (!before(item, parent))
                break;
            place(parent, position);
            position /= 2;
        }
        place(item, position);
        return position;
    }

    void siftDown(Item* item, uint32_t position)
    {
        for (;;) {
            uint64_t child = static_cast<uint64_t>(position) * 2;
            if (child > m_count)
                break;
            if (child + 1 <= m_count && before(m_items[child], m_items[child - 1]))
                ++child;
            Item* smaller = m_items[child - 1];
            if (!before(smaller, item))
                break;
            place(smaller, position);
            position = static_cast<uint32_t>(child);
        }
        place(item, position);
    }

    void resize(uint32_t capacity)
    {
        Item** items = capacity > 0 ? new Item*[capacity]() : nullptr;
        for (uint32_t i = 0; i < m_count; ++i)
            items[i] = m_items[i];
        delete[] m_items;
        m_items = items;
        m_capacity = capacity;
    }

    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    Item** m_items = nullptr;
    [[no_unique_address]] Less m_less;
};

} // namespace kz
