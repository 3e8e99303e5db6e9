#include "ViroriDeze/Platform/Core/MutexPrimitive.h"

#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"

#include "platform/os/osSync.h"

namespace Vexmar {

std::atomic<bool> MutexPrimitive::s_bSingleThreaded{false};

// The system lock lives in a block of the SDK's own allocator ("qSpecialNewDelete").
MutexPrimitive::MutexPrimitive()
    : m_pMutex(platform::os::createRecursiveMutexIn(
          qSpecialNewObject(platform::os::recursiveMutexStorageSize(), __FILE__, __LINE__)))
{
}

MutexPrimitive::~MutexPrimitive()
{
    platform::os::destroyRecursiveMutexIn(m_pMutex);
    qSpecialDeleteObject(m_pMutex);
}

} // namespace Vexmar
