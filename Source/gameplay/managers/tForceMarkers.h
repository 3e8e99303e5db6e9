#pragma once

class Track;

namespace kz {
class BaseObject;
}

// What force objects and area forces share: the scale of the marker that shows a force's amount,
// and the physics refresh after a marker or size change.
namespace force_markers {

// The scale of a marker for a scaled amount: bent away from zero (0..1 gives 1, -1..0 gives -1)
// and kept within -10..10.
float markerScale(float scaled);
// The physics bodies under the object are rebuilt with their transforms held: each body gets
// OBJECT_FLAG_DO_NOT_TRANSFORM for the refresh, and loses it again afterwards.
void refreshBodies(Track& track, kz::BaseObject* object);
// The i-th child of the object, or null (also for a null object).
kz::BaseObject* childAt(kz::BaseObject* object, int index);

} // namespace force_markers
