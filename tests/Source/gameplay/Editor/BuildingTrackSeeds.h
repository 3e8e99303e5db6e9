#pragma once

// Buildings in a track's own seed manager for the editor tests: the tower of the building tests
// read from a chunk fixture, so that a track object becomes one of its blocks.

#include "kz/base/kzByteReader.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/managers/BuildingTestWorld.h"

namespace buildingtest {

// The tower read from the chunk fixture "see_v7" into a manager of its own world (a track's):
// the object becomes the block of the user-defined face on (0, 4, 0) xneg. Null when the record
// does not read.
inline BuildingSeed* readTowerWithUserBlock(BuildingSeedManager& seeds, kz::BaseObject* userBlock)
{
    if (seeds.getDefinitionCount() == 0)
        seeds.addDefinitions(treeOf(towerCollection()).get());
    const triggertest::Bytes& body = triggertest::fixture("see_v7");
    kz::ByteReader in(body.data(), static_cast<int>(body.size()));
    kz::BaseObject* objects[] = {userBlock};
    if (seeds.readSeeds(in, objects, 1, 7, false) != 0)
        return nullptr;
    BuildingSeed* last = nullptr;
    for (BuildingSeed* seed : seeds.getSeeds())
        last = seed;
    return last;
}

} // namespace buildingtest
