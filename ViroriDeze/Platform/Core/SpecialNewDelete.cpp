/*
 * Allocates character arrays and single objects through the bridge. Arrays carry their size in a
 * word in front of the characters, so array and object pointers must each go back through their
 * own delete function.
 */
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"

#include "ViroriDeze/Bridge/ealmem.h"

#include <cstring>

namespace Vexmar {

namespace {
constexpr std::size_t kSizeWord = sizeof(qUnsignedInt32);
}

char* qSpecialNewArray(qUnsignedInt32 size, const char* file, int line)
{
    // A size of 10 allocates 14 bytes; the caller gets the address 4 bytes in, and the stored word
    // reads 10, without itself.
    char* block = static_cast<char*>(EalMemAlloc(std::size_t(size) + kSizeWord, 4, 0, kSdkModuleTag,
                                                 EAL_MEM_ALLOC_ARRAY, "qSpecialNewDeleteArray", file, line));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, kSizeWord);
    return block + kSizeWord;
}

void qSpecialDeleteArray(char* chars)
{
    // Steps back to the address the allocator handed out.
    if (chars != nullptr)
        EalMemFree(chars - kSizeWord, EAL_MEM_FREE_ARRAY);
}

void* qSpecialNewObject(std::size_t size, const char* file, int line)
{
    return EalMemAlloc(size, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_OBJECT, "qSpecialNewDelete", file, line);
}

void qSpecialDeleteObject(void* pointer)
{
    EalMemFree(pointer, EAL_MEM_FREE_OBJECT);
}

// The pointer must not be null, because the word in front of it is read unconditionally.
qUnsignedInt32 qSpecialArraySize(const char* chars)
{
    qUnsignedInt32 size = 0;
    std::memcpy(&size, chars - kSizeWord, kSizeWord);
    return size;
}

} // namespace Vexmar
