/*
 * Sizes force markers, refreshes the physics under an object with its bodies' transforms held, and
 * finds children by index.
 */
#include "Source/gameplay/managers/tForceMarkers.h"

#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

namespace force_markers {

float markerScale(float scaled)
{
    // A small amount still gets a visible marker: 0.1 gives 1, and exactly 0 counts as positive.
    if (scaled >= 0.0f && scaled <= 1.0f)
        return 1.0f;
    if (scaled < 0.0f && scaled > -1.0f)
        return -1.0f;
    if (scaled > 10.0f)
        return 10.0f;
    if (scaled < -10.0f)
        return -10.0f;
    return scaled;
}

void refreshBodies(Track& track, kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    kz::ObjectList bodies;
    object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                 kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        bodies[i]->setFlags(bodies[i]->getFlags() | kz::OBJECT_FLAG_DO_NOT_TRANSFORM);
    // Each body must carry the flag before this call, and the loop below clears it from the same
    // list.
    track.refreshObjectPhysics(object);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        bodies[i]->setFlags(bodies[i]->getFlags() & ~kz::OBJECT_FLAG_DO_NOT_TRANSFORM);
}

kz::BaseObject* childAt(kz::BaseObject* object, int index)
{
    // Only the upper end is checked, so the index must not be negative.
    return object != nullptr && index < object->getChildrenCount() ? object->getChild(index) : nullptr;
}

} // namespace force_markers
