#pragma once

// The rows of building blocks: the wall type and broken state of a selected block's face, the
// re-randomise button, and the settings of the building that owns the block (broken probability
// and colour). ObjectGroup::setBuildingSeedMoveMode, the mover of whole buildings, lives beside them.

class BuildingSeed;
namespace kz {
class BaseObject;
}

namespace BuildingRows {

// The building that owns the block, or null.
BuildingSeed* seedOf(const kz::BaseObject* block);
// The editor's regeneration after a change of faces: only the cells marked dirty.
void rebuild(BuildingSeed& seed);

void registerRows();

} // namespace BuildingRows
