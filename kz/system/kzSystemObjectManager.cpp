/*
 * Keeps a table of waitable objects with a parallel array of their handles, waits on the handles
 * and calls the object whose handle was signalled. add changes only the object table, and rebuild
 * brings the handles into line with it. Since the manager can sit in its own table, signalling it
 * makes waitAndDispatch call onSignal, which rebuilds on the waiting thread.
 */
#include "kz/system/kzSystemObjectManager.h"

#include "kz/base/kzLogSink.h"
#include "platform/os/osSync.h"

namespace kz::system {

SystemObjectManager::SystemObjectManager() : WinSemaphore(0, 1)
{
    // Replaces the zeros of the member initialiser with the marker that rebuild also writes into
    // unused slots.
    for (SystemHandle& handle : m_handles)
        handle = kInvalidSystemHandle;
}

SystemObjectManager::~SystemObjectManager() = default;

uint32_t SystemObjectManager::getObjectCount() const
{
    m_tableLock.enter();
    const uint32_t count = m_objectCount;
    m_tableLock.leave();
    return count;
}

SystemObject* SystemObjectManager::getObject(uint32_t slot) const
{
    m_tableLock.enter();
    SystemObject* object = slot < m_objectCount ? m_objects[slot] : nullptr;
    m_tableLock.leave();
    return object;
}

bool SystemObjectManager::add(SystemObject* object)
{
    if (object == nullptr) {
        KZ_LOG_WARNING("Refusing to add a null system object\n");
        return false;
    }
    m_tableLock.enter();
    if (m_objectCount >= kCapacity) {
        // Released before logging, so other threads do not spin while the message is written.
        m_tableLock.leave();
        KZ_LOG_ERROR("System object table full (%u objects)\n", kCapacity);
        return false;
    }
    object->setIndex(static_cast<int32_t>(m_objectCount));
    m_objects[m_objectCount++] = object;
    m_tableLock.leave();
    return true;
}

void SystemObjectManager::rebuild()
{
    m_tableLock.enter();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_objectCount; ++i) {
        SystemObject* object = m_objects[i];
        if (object->getIndex() == SystemObject::kIndexRemoved) {
            if (object->getHandle() != kInvalidSystemHandle) {
                platform::os::closeHandle(object->getHandle());
                // Marks the handle as closed, so that a destructor such as Timer's does not close
                // it again.
                object->setHandle(kInvalidSystemHandle);
            }
            object->onRemoved();
            continue;
        }
        // Closes the gaps in order: with slots 0, 1 and 2 filled and 1 removed, the object from
        // slot 2 moves to slot 1.
        m_objects[kept++] = object;
    }
    for (uint32_t i = kept; i < m_objectCount; ++i)
        m_objects[i] = nullptr;
    m_objectCount = kept;
    // Handle i must belong to object i, because waitAndDispatch uses the signalled handle's
    // position to find the object.
    for (uint32_t i = 0; i < kept; ++i)
        m_handles[i] = m_objects[i]->getHandle();
    for (uint32_t i = kept; i < kCapacity; ++i)
        m_handles[i] = kInvalidSystemHandle;
    m_handleCount = kept;
    m_tableLock.leave();
}

int32_t SystemObjectManager::waitAndDispatch(uint32_t timeoutMs)
{
    if (m_handleCount == 0)
        return kWaitError;
    const int result = platform::os::waitForMultipleObjects(m_handles, static_cast<int>(m_handleCount), timeoutMs);
    if (result == platform::os::kWaitTimeout)
        return kNoSignal;
    const int slot = result - platform::os::kWaitObject0;
    if (slot < 0 || slot >= static_cast<int>(m_handleCount))
        return kWaitError;
    m_objects[slot]->onSignal();
    return slot;
}

} // namespace kz::system
