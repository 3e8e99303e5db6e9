/*
 * Routes the new and delete of derived classes to the allocation bridge, tagged with the SDK's
 * module and category. The plain new records this file as the origin, the other form the location
 * it is given.
 */
#include "ViroriDeze/Platform/Core/RootObject.h"

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

namespace {
constexpr const char* kRootObjectCategory = "RootObjectNewDelete";
}

void* RootObject::operator new(std::size_t size)
{
    return EalMemAlloc(size, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_OBJECT, kRootObjectCategory, __FILE__, __LINE__);
}

void* RootObject::operator new(std::size_t size, const char* file, int line)
{
    return EalMemAlloc(size, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_OBJECT, kRootObjectCategory, file, line);
}

void RootObject::operator delete(void* pointer)
{
    EalMemFree(pointer, EAL_MEM_FREE_OBJECT);
}

// The language calls this form when a constructor throws after the matching new with file and
// line; an ordinary delete uses the one above.
void RootObject::operator delete(void* pointer, const char*, int)
{
    EalMemFree(pointer, EAL_MEM_FREE_OBJECT);
}

} // namespace Vexmar
