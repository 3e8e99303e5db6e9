#pragma once

#include <cassert>
#include <utility>

namespace kz {

// Growable array: all capacity elements exist (value-initialised); those past the count are
// spare and keep whatever they last held.
template <typename T>
class DynamicArray {
public:
    explicit DynamicArray(int capacity = 0) {
        if (capacity > 0) {
            m_data = new T[capacity]();
            m_capacity = capacity;
        }
    }
    DynamicArray(const DynamicArray& other) { copyFrom(other); }
    DynamicArray(DynamicArray&& other) noexcept
        : m_count(std::exchange(other.m_count, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)),
          m_data(std::exchange(other.m_data, nullptr)) {}
    ~DynamicArray() { delete[] m_data; }

    // Keeps the storage when it is large enough for the source's capacity.
    DynamicArray& operator=(const DynamicArray& other) {
        if (this == &other)
            return *this;
        if (m_capacity < other.m_capacity)
            replaceStorage(other.m_capacity, 0);
        m_count = other.m_count;
        for (int i = 0; i < m_count; ++i)
            m_data[i] = other.m_data[i];
        return *this;
    }
    DynamicArray& operator=(DynamicArray&& other) noexcept {
        if (this != &other) {
            delete[] m_data;
            m_count = std::exchange(other.m_count, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            m_data = std::exchange(other.m_data, nullptr);
        }
        return *this;
    }

    // Exact copy of the source's elements in storage of exactly that many.
    void copyFrom(const DynamicArray& other) {
        if (this == &other)
            return;
        T* data = other.m_count > 0 ? new T[other.m_count]() : nullptr;
        for (int i = 0; i < other.m_count; ++i)
            data[i] = other.m_data[i];
        delete[] m_data;
        m_data = data;
        m_count = other.m_count;
        m_capacity = other.m_count;
    }

    int getCount() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    bool isEmpty() const { return m_count == 0; }
    T* getData() { return m_data; }
    const T* getData() const { return m_data; }

    // Not guarded: the caller keeps the index below the count.
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Element i, after extending the count to i + 1; the storage grows to exactly i + 1 because
    // callers of this form index tables whose size they know.
    T& atGrow(int i) {
        assert(i >= 0);
        if (i >= m_count) {
            if (i >= m_capacity)
                replaceStorage(i + 1, m_count);
            m_count = i + 1;
        }
        return m_data[i];
    }

    // Appends one element, doubling the capacity when it is full so that filling one element
    // at a time stays linear. Taken by value: the argument may be an element of this array.
    void pushBack(T value) {
        if (m_count == m_capacity)
            replaceStorage(m_capacity > 0 ? m_capacity * 2 : 1, m_count);
        m_data[m_count++] = std::move(value);
    }

    // Makes room for at least n elements; never shrinks.
    void reserve(int n) {
        if (n > m_capacity)
            replaceStorage(n, m_count);
    }

    // Drops the elements in use; the storage stays.
    void clear() { m_count = 0; }

    // Keeps only the first count elements (no change when there are fewer); the storage stays.
    void truncate(int count) {
        if (count >= 0 && count < m_count)
            m_count = count;
    }

private:
    void replaceStorage(int capacity, int kept) {
        T* data = new T[capacity]();
        for (int i = 0; i < kept; ++i)
            data[i] = std::move(m_data[i]);
        delete[] m_data;
        m_data = data;
        m_capacity = capacity;
    }

    int m_count = 0;
    int m_capacity = 0;
    T* m_data = nullptr;
};

}  // namespace kz
