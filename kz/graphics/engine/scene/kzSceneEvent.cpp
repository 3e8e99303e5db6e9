/*
 * Delivers an object's entry or exit to the listener of its item's octree, and drops it silently
 * when item, octree or listener is missing.
 */
#include "kz/graphics/engine/scene/kzSceneEvent.h"

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/event/kzEventListener.h"

namespace kz {

static_assert(SceneEvent::kEntered == BaseObject::kSceneEventEntered);
static_assert(SceneEvent::kLeft == BaseObject::kSceneEventLeft);

void sendSceneEvent(OctreeItem* item, uint32_t type, BaseObject* object)
{
    if (item == nullptr)
        return;
    Octree<OctreeItem>* octree = item->getCurrentOctree();
    if (octree == nullptr)
        return;
    event::EventListener* listener = octree->getEventListener();
    if (listener == nullptr)
        return;
    // It lives on the stack, so no listener may keep its address.
    const SceneEvent event(type, object);
    listener->onEvent(event);
}

} // namespace kz
