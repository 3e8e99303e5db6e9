#pragma once

#include "kz/graphics/engine/terrain/kzFoliageMap.h"

#include <cstdint>
#include <vector>

// One pass of a foliage filter over a decoded cell (the caller holds the cell's mutex): every
// instance that `takes` (x, z, type id) accepts is taken. Grass instances are removed from the
// cell (after the walk, last first); object instances (type id above 128) set the bit of their
// rank among the cell's objects in the hide mask, unless that rank passes maskWords × 32 bits.
template <class Takes>
void takeFoliageInstances(kz::graphics::engine::FoliageMap& map, int32_t cellX, int32_t cellZ, float originX,
                          float originZ, uint32_t* hideMask, int32_t maskWords, Takes&& takes)
{
    std::vector<int32_t> removed;
    int32_t index = 0;
    int32_t rank = 0;
    for (kz::graphics::engine::FoliageInstanceIterator it(map, cellX, cellZ, false); it.valid(); ++index) {
        const kz::graphics::engine::FoliageInstance instance = it.next();
        const bool object = instance.m_typeId > 128;
        const int32_t objectRank = object ? rank++ : -1;
        if (!takes(originX + float(instance.m_slotX), originZ + float(instance.m_slotZ), instance.m_typeId))
            continue;
        if (!object)
            removed.push_back(index);
        else if (objectRank < maskWords * 32)
            hideMask[objectRank >> 5] |= 1u << (objectRank & 31);
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        map.removeInstance(cellX, cellZ, *it);
}
