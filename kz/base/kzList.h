#pragma once

#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace kz {

// Doubly linked list. Each value lives in its own node, so node pointers stay valid until that
// node is removed; owners that need a stable handle to an entry keep the node. Nodes come from the
// heap, or from a NodeSource given to the list while it is empty (owners that make many short
// lists freed together); a copy of a list takes its nodes from the heap.
template <typename T>
class List {
public:
    struct Node {
        Node* m_prev;
        Node* m_next;
        T m_value;
    };

    // Storage for nodes: takeNode returns room for one Node, giveBack receives it again after the
    // node was destroyed. The source must outlive every list using it.
    class NodeSource {
    public:
        virtual void* takeNode() = 0;
        virtual void giveBack(void* node) = 0;

    protected:
        ~NodeSource() = default;
    };

    template <typename NodeT, typename ValueT>
    class BasicIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::remove_const_t<ValueT>;
        using difference_type = std::ptrdiff_t;
        using pointer = ValueT*;
        using reference = ValueT&;

        BasicIterator() : m_node(nullptr) {}
        explicit BasicIterator(NodeT* node) : m_node(node) {}
        ValueT& operator*() const { return m_node->m_value; }
        ValueT* operator->() const { return &m_node->m_value; }
        BasicIterator& operator++() {
            m_node = m_node->m_next;
            return *this;
        }
        BasicIterator operator++(int) {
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
    using iterator = BasicIterator<Node, T>;
    using const_iterator = BasicIterator<const Node, const T>;

    List() = default;
    List(const List& other) { appendAll(other); }
    List(List&& other) noexcept
        : m_head(std::exchange(other.m_head, nullptr)),
          m_tail(std::exchange(other.m_tail, nullptr)),
          m_count(std::exchange(other.m_count, 0)),
          m_source(std::exchange(other.m_source, nullptr)) {}
    ~List() { clear(); }

    List& operator=(const List& other) {
        if (this != &other) {
            clear();
            appendAll(other);
        }
        return *this;
    }
    List& operator=(List&& other) noexcept {
        if (this != &other) {
            clear();
            m_head = std::exchange(other.m_head, nullptr);
            m_tail = std::exchange(other.m_tail, nullptr);
            m_count = std::exchange(other.m_count, 0);
            m_source = std::exchange(other.m_source, nullptr);
        }
        return *this;
    }

    // Where the list's nodes come from from now on; only while the list is empty (else ignored).
    void setNodeSource(NodeSource* source) {
        if (m_count == 0)
            m_source = source;
    }

    int getCount() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    Node* getHead() { return m_head; }
    const Node* getHead() const { return m_head; }
    Node* getTail() { return m_tail; }
    const Node* getTail() const { return m_tail; }

    Node* pushBack(const T& value) { return linkBack(makeNode(m_tail, nullptr, value)); }
    Node* pushBack(T&& value) { return linkBack(makeNode(m_tail, nullptr, std::move(value))); }
    Node* pushFront(const T& value) { return linkFront(makeNode(nullptr, m_head, value)); }
    Node* pushFront(T&& value) { return linkFront(makeNode(nullptr, m_head, std::move(value))); }

    // A new node directly after (before) a node of this list.
    Node* insertAfter(Node* prev, T value) {
        if (prev == m_tail)
            return pushBack(std::move(value));
        Node* node = makeNode(prev, prev->m_next, std::move(value));
        prev->m_next->m_prev = node;
        prev->m_next = node;
        ++m_count;
        return node;
    }
    Node* insertBefore(Node* next, T value) {
        if (next == m_head)
            return pushFront(std::move(value));
        return insertAfter(next->m_prev, std::move(value));
    }

    // Not guarded: the caller checks that the list is not empty.
    T popFront() {
        Node* node = m_head;
        T value = std::move(node->m_value);
        remove(node);
        return value;
    }
    T popBack() {
        Node* node = m_tail;
        T value = std::move(node->m_value);
        remove(node);
        return value;
    }

    // Unlinks and frees a node of this list.
    void remove(Node* node) {
        if (node->m_prev)
            node->m_prev->m_next = node->m_next;
        else
            m_head = node->m_next;
        if (node->m_next)
            node->m_next->m_prev = node->m_prev;
        else
            m_tail = node->m_prev;
        --m_count;
        freeNode(node);
    }

    // Relinks a node of this list at the end without freeing it; the node stays valid.
    void moveToBack(Node* node) {
        if (node == m_tail)
            return;
        if (node->m_prev)
            node->m_prev->m_next = node->m_next;
        else
            m_head = node->m_next;
        node->m_next->m_prev = node->m_prev;
        node->m_prev = m_tail;
        node->m_next = nullptr;
        m_tail->m_next = node;
        m_tail = node;
    }

    // Removes the first node holding the value; false when none does.
    bool removeValue(const T& value) {
        Node* node = findNode(value);
        if (!node)
            return false;
        remove(node);
        return true;
    }

    Node* nodeAt(int n) {
        if (n < 0)
            return nullptr;
        Node* node = m_head;
        while (node && n-- > 0)
            node = node->m_next;
        return node;
    }
    const Node* nodeAt(int n) const { return const_cast<List*>(this)->nodeAt(n); }

    Node* findNode(const T& value) {
        for (Node* node = m_head; node; node = node->m_next)
            if (node->m_value == value)
                return node;
        return nullptr;
    }
    const Node* findNode(const T& value) const { return const_cast<List*>(this)->findNode(value); }

    bool contains(const T& value) const { return findNode(value) != nullptr; }

    // Frees from the tail to the head; pointer values are not deleted.
    void clear() {
        Node* node = m_tail;
        while (node) {
            Node* prev = node->m_prev;
            freeNode(node);
            node = prev;
        }
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
    }

    // Empties the list without freeing its nodes: only for a list whose NodeSource frees all of
    // its storage at once right after.
    void forgetNodes() {
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
    }

    iterator begin() { return iterator(m_head); }
    iterator end() { return iterator(nullptr); }
    const_iterator begin() const { return const_iterator(m_head); }
    const_iterator end() const { return const_iterator(nullptr); }

private:
    template <typename V>
    Node* makeNode(Node* prev, Node* next, V&& value) {
        if (m_source == nullptr)
            return new Node{prev, next, std::forward<V>(value)};
        return new (m_source->takeNode()) Node{prev, next, std::forward<V>(value)};
    }
    void freeNode(Node* node) {
        if (m_source == nullptr) {
            delete node;
            return;
        }
        node->~Node();
        m_source->giveBack(node);
    }

    Node* linkBack(Node* node) {
        if (m_tail)
            m_tail->m_next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
        return node;
    }
    Node* linkFront(Node* node) {
        if (m_head)
            m_head->m_prev = node;
        else
            m_tail = node;
        m_head = node;
        ++m_count;
        return node;
    }
    void appendAll(const List& other) {
        for (const Node* node = other.m_head; node; node = node->m_next)
            pushBack(node->m_value);
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
    NodeSource* m_source = nullptr;
};

}  // namespace kz
