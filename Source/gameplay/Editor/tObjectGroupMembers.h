#pragma once

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class Track;
namespace kz {
class BaseObject;
}

// What the group's files ask of a member object (defined in tObjectGroup.cpp).
namespace object_group {

// GameBase's track; null before start-up made it.
Track* currentTrack();
// The object's library definition; null without one.
const TrackObjectData::Entry* entryOf(const kz::BaseObject* object);
// The library type id of the object's definition; 0 without one.
uint32_t typeOf(const kz::BaseObject* object);
// The 32-bit flag word of the object's definition; 0 without one.
uint32_t definitionFlagsOf(const kz::BaseObject* object);
bool isCheckpoint(const kz::BaseObject* object);
// A member under a parent counts with its world position, a root member with its own.
kz::Vector3<float> memberPosition(const kz::BaseObject* member);

// Terrain decals and terrain height modifications: the terrain stamps.
constexpr uint32_t kDefinitionTerrainStamp = 0x300;

// Defined with the group transforms (tObjectGroupTransforms.cpp).
// The world place of a member: the mean of its bodies, else its own world position.
kz::Vector3<float> worldPositionOf(kz::BaseObject* member);
// Keeps the position inside the world limits for the member (the driving-line option for a
// driving-line point, the member's radius as margin); true when the clamp moved it.
bool clampForMember(Track* track, const kz::BaseObject* member, kz::Vector3<float>& position);
// Only a terrain stamp's heading survives a turn.
kz::Quaternion<float> uprightRule(const kz::BaseObject* member, const kz::Quaternion<float>& rotation);

} // namespace object_group
