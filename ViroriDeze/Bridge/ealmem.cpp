#include "ViroriDeze/Bridge/ealmem.h"

#include <atomic>
#include <cstdlib>

namespace Vexmar {

namespace {
std::atomic<int> s_memStarts{0};
} // namespace

// The blocks come from the C heap for now; the memory manager takes the same entries over without
// a caller changing.
void EalMemInit(std::uint32_t)
{
    s_memStarts.fetch_add(1);
}

void EalMemShutdown()
{
    s_memStarts.fetch_sub(1);
}

void* EalMemAlloc(std::size_t size, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const char*,
                  const char*, int)
{
    return std::malloc(size != 0 ? size : 1);
}

void EalMemFree(void* pointer, std::uint32_t)
{
    std::free(pointer);
}

} // namespace Vexmar
