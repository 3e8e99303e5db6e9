/*
 * Moves synchronisers between a free list, used as a stack, and a map from key to synchroniser:
 * acquire takes one off the list and release puts it back, so between calls each sits in one of
 * the two. Blocks are freed only by the destructor, so pointers into them stay valid until then.
 */
#include "kz/network/kzTimeSynchronizerRegistry.h"

namespace kz::network {

TimeSynchronizerRegistry::TimeSynchronizerRegistry()
{
    for (int i = 0; i < kStartBlocks; ++i)
        addBlock();
}

TimeSynchronizerRegistry::~TimeSynchronizerRegistry()
{
    // Before the blocks go, since the map's pointers lead into them.
    for (auto it = m_map.begin(); it.isValid(); it.next())
        it.getValue()->reset();
    for (int i = 0; i < m_blocks.getCount(); ++i)
        delete[] m_blocks[i];
}

void TimeSynchronizerRegistry::addBlock()
{
    TimeSynchronizer* block = new TimeSynchronizer[kBlockSize];
    m_blocks.pushBack(block);
    // Handed out from the front of the block.
    for (int i = kBlockSize - 1; i >= 0; --i)
        m_free.pushBack(&block[i]);
}

TimeSynchronizer* TimeSynchronizerRegistry::acquire(uint32_t key)
{
    if (TimeSynchronizer* found = find(key))
        return found;
    if (m_free.isEmpty())
        addBlock();
    TimeSynchronizer* synchronizer = m_free[m_free.getCount() - 1];
    m_free.truncate(m_free.getCount() - 1);
    if (!m_map.insert(key, synchronizer)) {
        m_free.pushBack(synchronizer);
        return nullptr;
    }
    return synchronizer;
}

TimeSynchronizer* TimeSynchronizerRegistry::find(uint32_t key) const
{
    return m_map.findValue(key);
}

bool TimeSynchronizerRegistry::release(uint32_t key)
{
    TimeSynchronizer* synchronizer = find(key);
    if (synchronizer == nullptr)
        return false;
    m_map.erase(key);
    // Reset here, because acquire hands out what the list holds as it is.
    synchronizer->reset();
    m_free.pushBack(synchronizer);
    return true;
}

} // namespace kz::network
