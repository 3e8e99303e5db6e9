#include "ViroriDeze/Platform/Core/MutexPrimitive.h"

#include "platform/os/osSync.h"

namespace Vexmar {

std::atomic<bool> MutexPrimitive::s_bSingleThreaded{false};

MutexPrimitive::MutexPrimitive() : m_pMutex(platform::os::createRecursiveMutex()) {}

MutexPrimitive::~MutexPrimitive()
{
    platform::os::destroyRecursiveMutex(m_pMutex);
}

} // namespace Vexmar
