#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"

#include <map>

namespace Vexmar {

// The process-wide map of cached objects by key, made by the SDK's start-up and emptied and
// destroyed by its shutdown. The map holds one reference of each object.
class CacheManager {
public:
    using Entry = std::pair<const qUnsignedInt32, RefCountedObject*>;
    using CacheMap = std::map<qUnsignedInt32, RefCountedObject*, std::less<qUnsignedInt32>, MemAllocator<Entry>>;

    static void StartUp();
    static void ShutDown();
    // Null before the start-up and after the shutdown.
    static CacheMap* GetMap();
};

} // namespace Vexmar
