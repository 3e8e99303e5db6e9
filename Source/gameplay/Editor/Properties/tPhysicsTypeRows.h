#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

class BuildingSeed;

// How an object takes part in collisions (its physics object type, also a building's), whether
// the player bike and rider are frozen and how, and three physics flags of an object: collision
// sound, fast object and reset at a checkpoint restart.
namespace PhysicsTypeRows {

// The physics object type of an object's flags.
int32_t directReading(uint16_t flags);
// The type a glued object contributes to its glue object's.
int32_t childReading(uint16_t flags);
// The building seed keeps one type for all its blocks.
void setSeedPhysicsType(BuildingSeed& seed, int32_t type);
// Registers the builders and setters of the rows.
void registerRows();

} // namespace PhysicsTypeRows
