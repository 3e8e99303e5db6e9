#pragma once

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>

// The skill games' on-screen visualizations, "visualizationcollection.xml": the root holds one
// element per placement group with its "id" (the placement number); each group holds one element
// per visualization with "id" (its number within the group), "name" and "filename". A visualization
// is identified by group id x 100 + its own id. Element names are not read. A missing or unreadable
// file leaves the collection empty: every search finds nothing.
class VisualizationCollection {
public:
    static constexpr uint32_t kGroupFactor = 100;

    // Reads the file through the file manager; the tree is kept until the next load.
    void load();
    bool isEmpty() const { return m_tree == nullptr; }

    // Position of the visualization among the children of its group, 0 when not found.
    int32_t getIndex(uint32_t visualization) const;
    // Its "filename", empty when not found.
    kz::String getFile(uint32_t visualization) const;
    // Appends, for every group whose "id" equals the placement, each child's identifier, "name" and
    // "filename", in document order.
    void list(int32_t placement, kz::DynamicArray<uint32_t>& ids, kz::DynamicArray<kz::String>& names,
              kz::DynamicArray<kz::String>& files) const;

private:
    // The element of the visualization and its position in its group; null when not found.
    const kz::DBNode* find(uint32_t visualization, int32_t& position) const;

    std::unique_ptr<kz::DBNode> m_tree;
};
