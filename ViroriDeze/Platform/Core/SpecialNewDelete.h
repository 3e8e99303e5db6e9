#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <cstddef>
#include <new>
#include <utility>

// Character arrays of the SDK's strings, streams and conversions: a block of n bytes preceded by a
// 32-bit word holding n, allocated under "qSpecialNewDeleteArray".
namespace Vexmar {

// The address after the size word.
char* qSpecialNewArray(qUnsignedInt32 size, const char* file, int line);
// Null does nothing.
void qSpecialDeleteArray(char* chars);
// The size word of a block made by qSpecialNewArray.
qUnsignedInt32 qSpecialArraySize(const char* chars);

// Objects that are not RootObjects (platform locks, pool headers): allocated under
// "qSpecialNewDelete" as single objects.
void* qSpecialNewObject(std::size_t size, const char* file, int line);
void qSpecialDeleteObject(void* pointer);

template <typename T, typename... Args>
T* qSpecialNew(Args&&... args)
{
    void* block = qSpecialNewObject(sizeof(T), __FILE__, __LINE__);
    return block != nullptr ? ::new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Null does nothing.
template <typename T>
void qSpecialDelete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    qSpecialDeleteObject(object);
}

} // namespace Vexmar
