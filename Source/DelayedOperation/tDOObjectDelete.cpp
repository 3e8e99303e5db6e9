#include "Source/DelayedOperation/tDOObjectDelete.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

DOObjectDelete::DOObjectDelete(const kz::DynamicArray<kz::BaseObject*>& objects, bool detachOnly)
    : m_detachOnly(detachOnly)
{
    for (kz::BaseObject* object : objects) {
        if (object == nullptr)
            continue;
        object->addRef();
        m_objects.pushBack(object);
    }
}

DOObjectDelete::~DOObjectDelete()
{
    for (kz::BaseObject* object : m_objects)
        object->release();
}

void DOObjectDelete::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    for (kz::BaseObject* object : m_objects) {
        if (!m_detachOnly) {
            track->removeObject(object, true, false);
            continue;
        }
        // The group hands its reference over to the caller.
        const bool grouped = track->sceneGroupOf(object) != nullptr;
        track->detachObjectFromGroup(object, true, true);
        if (grouped)
            object->release();
    }
}
