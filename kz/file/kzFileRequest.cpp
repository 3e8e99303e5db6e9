/*
 * Hands out FileRequest objects from blocks of items linked into one free list. take pops the
 * head, adding a block when the list is empty and growth is allowed, and giveBack pushes the item
 * back. m_section guards the list, the blocks and the counts; the blocks are freed only with the
 * pool, so requests must not outlive it.
 */
#include "kz/file/kzFileRequest.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kz::file {

FileRequestPool::FileRequestPool(uint32_t firstBlockSize, bool growthAllowed, uint32_t blockSizeCap)
    : m_growthAllowed(growthAllowed ? 1 : 0), m_blockSizeCap(std::max<uint32_t>(blockSizeCap, 1))
{
    m_section.enter();
    addBlock(std::clamp<uint32_t>(firstBlockSize, 1, m_blockSizeCap));
    m_section.leave();
}

FileRequestPool::~FileRequestPool()
{
    for (Block* block : m_blocks) {
        delete[] block->m_items;
        delete block;
    }
}

// Needs a count of at least 1 and, once the pool is shared, m_section held. The newest block goes
// first, where take looks up the size to double.
void FileRequestPool::addBlock(uint32_t count)
{
    Block* block = new Block{count, new Item[count]()};
    for (uint32_t i = 0; i + 1 < count; ++i)
        block->m_items[i].m_next = &block->m_items[i + 1];
    block->m_items[count - 1].m_next = m_head;
    m_head = block->m_items;

    kz::Array<Block*> blocks(m_blocks.getCount() + 1);
    blocks[0] = block;
    for (int i = 0; i < m_blocks.getCount(); ++i)
        blocks[i + 1] = m_blocks[i];
    m_blocks = std::move(blocks);
    m_freeCount += static_cast<int32_t>(count);
}

FileRequest* FileRequestPool::take()
{
    m_section.enter();
    if (!m_head && m_growthAllowed) {
        // With a first block of 64 and a cap of 200, the blocks grow 64, 128, 200, 200.
        const uint64_t doubled = 2ull * m_blocks[0]->m_count;
        addBlock(static_cast<uint32_t>(std::min<uint64_t>(doubled, m_blockSizeCap)));
    }
    Item* item = m_head;
    if (item) {
        m_head = item->m_next;
        --m_freeCount;
        ++m_inUseCount;
    }
    m_section.leave();
    if (!item)
        return nullptr;
    // The item is off the list by now, so it can be reset outside the section.
    item->m_next = nullptr;
    item->m_request = FileRequest{};
    return &item->m_request;
}

void FileRequestPool::giveBack(FileRequest* request)
{
    if (!request)
        return;
    // Steps back from the request to the item around it, so the pointer must be one that take
    // returned, given back once.
    Item* item = reinterpret_cast<Item*>(reinterpret_cast<char*>(request) - offsetof(Item, m_request));
    m_section.enter();
    item->m_next = m_head;
    m_head = item;
    ++m_freeCount;
    --m_inUseCount;
    m_section.leave();
}

int FileRequestPool::getBlockCount()
{
    m_section.enter();
    const int count = m_blocks.getCount();
    m_section.leave();
    return count;
}

uint32_t FileRequestPool::getBlockSize(int index)
{
    m_section.enter();
    const uint32_t size = index >= 0 && index < m_blocks.getCount() ? m_blocks[index]->m_count : 0;
    m_section.leave();
    return size;
}

} // namespace kz::file
