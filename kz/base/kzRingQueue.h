#pragma once

#include <utility>

namespace kz {

// FIFO ring over a power-of-two block, so positions wrap with a mask. One slot always stays
// free to tell a full ring from an empty one: a ring of capacity n holds n - 1 elements.
template <typename T>
class RingQueue {
public:
    explicit RingQueue(int n = 1) {
        m_capacity = roundUpPowerOfTwo(n);
        m_data = new T[m_capacity]();
    }
    RingQueue(const RingQueue& other) : m_capacity(other.m_capacity), m_data(new T[other.m_capacity]()) {
        copyElements(other);
    }
    RingQueue(RingQueue&& other) noexcept
        : m_capacity(std::exchange(other.m_capacity, 0)),
          m_data(std::exchange(other.m_data, nullptr)),
          m_head(std::exchange(other.m_head, 0)),
          m_tail(std::exchange(other.m_tail, 0)) {}
    ~RingQueue() { delete[] m_data; }

    RingQueue& operator=(const RingQueue& other) {
        if (this != &other) {
            T* data = new T[other.m_capacity]();
            delete[] m_data;
            m_data = data;
            m_capacity = other.m_capacity;
            copyElements(other);
        }
        return *this;
    }
    RingQueue& operator=(RingQueue&& other) noexcept {
        if (this != &other) {
            delete[] m_data;
            m_capacity = std::exchange(other.m_capacity, 0);
            m_data = std::exchange(other.m_data, nullptr);
            m_head = std::exchange(other.m_head, 0);
            m_tail = std::exchange(other.m_tail, 0);
        }
        return *this;
    }

    int getCapacity() const { return m_capacity; }
    int getCount() const { return m_capacity > 0 ? (m_tail - m_head) & (m_capacity - 1) : 0; }
    bool isEmpty() const { return m_head == m_tail; }

    // Taken by value: the argument may be an element of this queue, and growth frees the storage.
    void push(T value) {
        if (m_capacity == 0 || ((m_tail + 1) & (m_capacity - 1)) == m_head)
            reserve(m_capacity > 0 ? 2 * m_capacity : 2);
        m_data[m_tail] = std::move(value);
        m_tail = (m_tail + 1) & (m_capacity - 1);
    }

    // False when the queue is empty.
    bool pop(T& out) {
        if (getCount() == 0)
            return false;
        out = std::move(m_data[m_head]);
        m_head = (m_head + 1) & (m_capacity - 1);
        return true;
    }

    // The oldest element; not guarded, the caller checks that the queue is not empty.
    T& front() { return m_data[m_head]; }
    const T& front() const { return m_data[m_head]; }

    // Element i counted from the oldest; not guarded, the caller checks i against getCount().
    T& at(int i) { return m_data[(m_head + i) & (m_capacity - 1)]; }
    const T& at(int i) const { return m_data[(m_head + i) & (m_capacity - 1)]; }

    // Removes element i counted from the oldest; the later ones move down by one, keeping their
    // order. False when i is outside the queue.
    bool removeAt(int i) {
        const int count = getCount();
        if (i < 0 || i >= count)
            return false;
        for (int k = i; k + 1 < count; ++k)
            at(k) = std::move(at(k + 1));
        m_tail = (m_tail - 1) & (m_capacity - 1);
        return true;
    }

    // Moves the elements, oldest first, to the front of new storage of the smallest power of
    // two >= n. Never drops elements: the capacity stays large enough for all of them.
    void reserve(int n) {
        int count = getCount();
        if (n < count + 1)
            n = count + 1;
        int capacity = roundUpPowerOfTwo(n);
        T* data = new T[capacity]();
        for (int i = 0; i < count; ++i)
            data[i] = std::move(m_data[(m_head + i) & (m_capacity - 1)]);
        delete[] m_data;
        m_data = data;
        m_capacity = capacity;
        m_head = 0;
        m_tail = count;
    }

    // Drops every element; the storage stays.
    void clear() {
        m_head = 0;
        m_tail = 0;
    }

private:
    static int roundUpPowerOfTwo(int n) {
        int capacity = 1;
        while (capacity < n && capacity < (1 << 30))
            capacity <<= 1;
        return capacity;
    }

    void copyElements(const RingQueue& other) {
        int count = other.getCount();
        for (int i = 0; i < count; ++i)
            m_data[i] = other.m_data[(other.m_head + i) & (other.m_capacity - 1)];
        m_head = 0;
        m_tail = count;
    }

    int m_capacity = 0;
    T* m_data = nullptr;
    int m_head = 0;
    int m_tail = 0;
};

}  // namespace kz
