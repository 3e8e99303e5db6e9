#pragma once

#include <cstddef>

// Base of every SDK object: its new and delete go through the SDK allocator under the category
// "RootObjectNewDelete".
namespace Vexmar {

class RootObject {
public:
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const char* file, int line);
    static void operator delete(void* pointer);
    static void operator delete(void* pointer, const char* file, int line);
};

} // namespace Vexmar
