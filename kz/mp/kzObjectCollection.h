#pragma once

#include "kz/base/kzDynamicArray.h"

namespace kz::mp {

// A list of objects that it does not own: room for two at first, doubling when full.
template <typename T>
class ObjectCollection : public DynamicArray<T> {
public:
    explicit ObjectCollection(int capacity = 2) : DynamicArray<T>(capacity) {}

    void add(T object) { this->pushBack(object); }
    bool contains(T object) const
    {
        for (const T& entry : *this)
            if (entry == object)
                return true;
        return false;
    }
};

} // namespace kz::mp
