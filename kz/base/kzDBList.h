#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

namespace kz {

// A doubly linked list threaded through cells that live inside the items themselves, so that
// linking an item allocates nothing and an item's cell is its stable position in the list. An item
// is in at most one such list at a time. The list neither owns nor frees its items.
//
// Walking it looks like walking a List<T*>: cells have m_prev, m_next and m_value (the item that
// holds the cell), and iteration yields the items' pointers.
template <typename T>
class DBList {
public:
    struct Node {
        Node* m_prev;
        Node* m_next;
        T* m_value;
    };

    template <typename NodeT>
    class BasicIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        BasicIterator() : m_node(nullptr) {}
        explicit BasicIterator(NodeT* node) : m_node(node) {}
        T* const& operator*() const { return m_node->m_value; }
        BasicIterator& operator++()
        {
            m_node = m_node->m_next;
            return *this;
        }
        BasicIterator operator++(int)
        {
            BasicIterator before = *this;
            m_node = m_node->m_next;
            return before;
        }
        bool operator==(const BasicIterator& other) const { return m_node == other.m_node; }
        bool operator!=(const BasicIterator& other) const { return m_node != other.m_node; }
        NodeT* node() const { return m_node; }

    private:
        NodeT* m_node;
    };
    using iterator = BasicIterator<Node>;
    using const_iterator = BasicIterator<const Node>;

    DBList() = default;
    DBList(const DBList&) = delete;
    DBList& operator=(const DBList&) = delete;
    DBList(DBList&& other) noexcept
        : m_head(std::exchange(other.m_head, nullptr)),
          m_tail(std::exchange(other.m_tail, nullptr)),
          m_count(std::exchange(other.m_count, 0))
    {
    }
    // Takes over other's items; this list must be empty (its items are not unlinked).
    DBList& operator=(DBList&& other) noexcept
    {
        if (this != &other) {
            m_head = std::exchange(other.m_head, nullptr);
            m_tail = std::exchange(other.m_tail, nullptr);
            m_count = std::exchange(other.m_count, 0);
        }
        return *this;
    }

    int getCount() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    Node* getHead() { return m_head; }
    const Node* getHead() const { return m_head; }
    Node* getTail() { return m_tail; }
    const Node* getTail() const { return m_tail; }

    // Links a cell that is in no list at the end.
    void pushBack(Node* cell)
    {
        cell->m_prev = m_tail;
        cell->m_next = nullptr;
        if (m_tail != nullptr)
            m_tail->m_next = cell;
        else
            m_head = cell;
        m_tail = cell;
        ++m_count;
    }

    // Unlinks a cell of this list; the item is not freed.
    void remove(Node* cell)
    {
        if (cell->m_prev != nullptr)
            cell->m_prev->m_next = cell->m_next;
        else
            m_head = cell->m_next;
        if (cell->m_next != nullptr)
            cell->m_next->m_prev = cell->m_prev;
        else
            m_tail = cell->m_prev;
        cell->m_prev = nullptr;
        cell->m_next = nullptr;
        --m_count;
    }

    // Empties the list without touching its cells: for a caller that has just freed every item.
    void forgetAll()
    {
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
    }

    iterator begin() { return iterator(m_head); }
    iterator end() { return iterator(nullptr); }
    const_iterator begin() const { return const_iterator(m_head); }
    const_iterator end() const { return const_iterator(nullptr); }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
};

} // namespace kz
