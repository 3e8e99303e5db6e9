#pragma once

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
// The library type id of the object's definition; 0 without one.
uint32_t typeOf(const kz::BaseObject* object);
// The 32-bit flag word of the object's definition; 0 without one.
uint32_t definitionFlagsOf(const kz::BaseObject* object);
bool isCheckpoint(const kz::BaseObject* object);
// A member under a parent counts with its world position, a root member with its own.
kz::Vector3<float> memberPosition(const kz::BaseObject* member);

} // namespace object_group
