#pragma once

// The rows of terrain stamps: the colour and height categories, the stamp, colour enabled, clear
// foliage, height type, alpha and colourise, over the track's terrain-modification records.

class TerrainModificationRecord;
namespace kz {
class BaseObject;
}

namespace TerrainStampRows {

// The member's stamp record, or null for an object that is no stamp.
TerrainModificationRecord* stampOf(const kz::BaseObject* object);
void registerRows();

} // namespace TerrainStampRows
