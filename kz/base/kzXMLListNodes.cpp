/*
 * Serves list entries from returned cells first, then from the newest block; memory is freed only
 * in the destructor.
 */
#include "kz/base/kzXMLListNodes.h"

namespace kz {

XMLListNodes::~XMLListNodes()
{
    while (m_blocks != nullptr) {
        Block* next = m_blocks->m_next;
        delete m_blocks;
        m_blocks = next;
    }
}

void* XMLListNodes::takeNode()
{
    if (m_free != nullptr) {
        Cell* cell = m_free;
        m_free = cell->m_next;
        return cell;
    }
    // m_used starts out full, so the first call also makes its block here.
    if (m_used == kCellsPerBlock) {
        Block* block = new Block;
        block->m_next = m_blocks;
        m_blocks = block;
        m_used = 0;
    }
    return &m_blocks->m_cells[m_used++];
}

void XMLListNodes::giveBack(void* node)
{
    Cell* cell = static_cast<Cell*>(node);
    cell->m_next = m_free;
    m_free = cell;
}

} // namespace kz
