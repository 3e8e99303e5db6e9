#include "Source/gameplay/managers/tTerrainDecalGate.h"

#include "kz/thread/kzMutex.h"

TerrainDecalGate::TerrainDecalGate() : m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)) {}

TerrainDecalGate::~TerrainDecalGate() = default;

void TerrainDecalGate::beginChange()
{
    if (m_lock != nullptr)
        m_lock->lock();
    // Cleared before each look at the count: a filter that leaves after the look wakes the wait.
    m_drained.clearStop();
    while (m_running.load() > 0) {
        m_drained.waitForStop();
        m_drained.clearStop();
    }
}

void TerrainDecalGate::endChange()
{
    if (m_lock != nullptr)
        m_lock->unlock();
}

void TerrainDecalGate::enterFilter()
{
    kz::thread::LockGuard hold(m_lock.get());
    m_running.fetch_add(1);
}

void TerrainDecalGate::leaveFilter()
{
    if (m_running.fetch_sub(1) == 1)
        m_drained.requestStop();
}
