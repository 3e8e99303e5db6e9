#pragma once

#include <cstdint>
#include <utility>

#include "kz/base/kzLogSink.h"

namespace kz {

// A sized block of elements. The storage is either allocated here (owned, freed here) or
// borrowed from the caller through setData. Storage is always array-allocated, so every
// element exists as soon as the block does: value-initialised, so plain numbers start at 0.
template <typename T>
class Array {
public:
    Array() = default;
    explicit Array(int count) {
        if (count > 0) {
            m_data = new T[count]();
            m_count = count;
        }
    }
    // Wraps caller storage; when owned is true the storage must come from new T[count].
    Array(T* data, int count, bool owned) : m_count(data && count > 0 ? count : 0), m_data(data), m_owned(owned) {}
    Array(const Array& other) { *this = other; }
    Array(Array&& other) noexcept
        : m_count(std::exchange(other.m_count, 0)),
          m_data(std::exchange(other.m_data, nullptr)),
          m_owned(std::exchange(other.m_owned, uint8_t{1})) {}
    ~Array() { freeStorage(); }

    Array& operator=(const Array& other) {
        if (this == &other)
            return *this;
        setSize(other.m_count);
        for (int i = 0; i < m_count; ++i)
            m_data[i] = other.m_data[i];
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            freeStorage();
            m_count = std::exchange(other.m_count, 0);
            m_data = std::exchange(other.m_data, nullptr);
            m_owned = std::exchange(other.m_owned, uint8_t{1});
        }
        return *this;
    }

    int getCount() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool isOwned() const { return m_owned != 0; }
    T* getData() { return m_data; }
    const T* getData() const { return m_data; }

    // Not guarded: the caller keeps the index below the count.
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Replaces the storage by caller storage; the old storage is freed when owned.
    void setData(T* data, int count, bool owned) {
        if (data != m_data)
            freeStorage();
        m_data = data;
        m_count = data && count > 0 ? count : 0;
        m_owned = owned;
    }

    // New storage of n elements; the old contents are not kept.
    bool setSize(int n) {
        if (n < 0) {
            KZ_LOG_ERROR("Negative array size %d\n", n);
            return false;
        }
        if (n == m_count)
            return true;
        freeStorage();
        m_data = n > 0 ? new T[n]() : nullptr;
        m_count = n;
        m_owned = 1;
        return true;
    }

    // New storage of n elements that receives the old elements from start on, as many as fit.
    bool resize(int n, int start = 0) {
        if (n < 0 || start < 0 || (start >= m_count && m_count > 0)) {
            KZ_LOG_ERROR("Bad array resize to %d from %d (count %d)\n", n, start, m_count);
            return false;
        }
        if (n == m_count && m_owned)
            return true;
        T* data = n > 0 ? new T[n]() : nullptr;
        int kept = m_count - start;
        if (kept > n)
            kept = n;
        for (int i = 0; i < kept; ++i) {
            if (m_owned)
                data[i] = std::move(m_data[start + i]);
            else
                data[i] = m_data[start + i];
        }
        freeStorage();
        m_data = data;
        m_count = n;
        m_owned = 1;
        return true;
    }

    // Element i, after growing the storage to exactly i + 1 elements when it is shorter.
    T& atGrow(int i) {
        if (i >= m_count)
            resize(i + 1, 0);
        return m_data[i];
    }

private:
    void freeStorage() {
        if (m_owned)
            delete[] m_data;
        m_data = nullptr;
        m_count = 0;
    }

    int m_count = 0;
    T* m_data = nullptr;
    uint8_t m_owned = 1;
};

}  // namespace kz
