#pragma once

#include "kz/base/kzVector3.h"

#include <cstdint>

class btCollisionShape;

namespace kz {
class BaseObject;
}

// Small walks over a scene-object tree that the track's operations share. Each visits the object
// first, then its children in order, unless said otherwise.

// Whether the object or a descendant is a rigid body.
bool hasBulletObject(const kz::BaseObject* object);
// Deletes the track's game data of every object of the subtree and clears the slots.
void freeGameDataRecursive(kz::BaseObject* object);
// Updates the transform of every object of the subtree that is not a physics object, with its
// children's transforms held back meanwhile.
void refreshTransformsRecursive(kz::BaseObject* object);
// Children first: every object's cached bounds are dropped and its bounding radius computed anew.
void invalidateBoundsRecursive(kz::BaseObject* object);
// 1 for a simple shape; a compound counts its child shapes.
int32_t countCollisionShapes(const btCollisionShape* shape);

// Estimated bytes of one object without its children: its own heap block and the transform record
// it owns, a fixed share, and the track's records of a top-level object.
int32_t objectMemoryCost(const kz::BaseObject* object);

// Where a track object stands: the local position of objects whose library entry is a logic
// object (gameGroupFlags 0x3C), else the position of its bodies or its own (local or world).
kz::Vector3<float> getObjectWorldPosition(kz::BaseObject* object, bool local);
