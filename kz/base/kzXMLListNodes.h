#pragma once

#include "kz/base/kzXMLNode.h"

#include <algorithm>
#include <cstddef>

namespace kz {

// The list entries of a document's pool nodes (children and attributes), cut from blocks and
// freed all together with the document; entries that are removed return to a free list. Used by
// one thread at a time, like the document's tree.
class XMLListNodes final : public XMLNode::ChildList::NodeSource, public XMLNode::AttributeList::NodeSource {
public:
    static constexpr size_t kCellsPerBlock = 2048;

    XMLListNodes() = default;
    ~XMLListNodes();

    XMLListNodes(const XMLListNodes&) = delete;
    XMLListNodes& operator=(const XMLListNodes&) = delete;

    void* takeNode() override;
    void giveBack(void* node) override;

private:
    static constexpr size_t kCellBytes =
        std::max(sizeof(XMLNode::ChildList::Node), sizeof(XMLNode::AttributeList::Node));
    static constexpr size_t kCellAlign =
        std::max(alignof(XMLNode::ChildList::Node), alignof(XMLNode::AttributeList::Node));

    union Cell {
        Cell* m_next;
        alignas(kCellAlign) unsigned char m_bytes[kCellBytes];
    };
    struct Block {
        Block* m_next;
        Cell m_cells[kCellsPerBlock];
    };

    Block* m_blocks = nullptr;
    size_t m_used = kCellsPerBlock; // cells handed out of the newest block
    Cell* m_free = nullptr;
};

} // namespace kz
