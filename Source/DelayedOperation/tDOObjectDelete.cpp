/*
 * Takes a batch of objects off the current track in one run: the constructor gathers counted
 * references, and the run either removes each object or only detaches it from its scene group.
 * Without a game or a track the run changes nothing.
 */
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
        m_objects.emplace_back(object);
    }
}

DOObjectDelete::~DOObjectDelete() = default;

void DOObjectDelete::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    for (const kz::Ref<kz::BaseObject>& held : m_objects) {
        kz::BaseObject* object = held.get();
        if (!m_detachOnly) {
            track->removeObject(object, true, false);
            continue;
        }
        // The detach hands the group's reference back, given back here; the operation keeps its own.
        const bool grouped = track->sceneGroupOf(object) != nullptr;
        // Whether a group held the object was asked first, since the detach ends that membership.
        track->detachObjectFromGroup(object, true, true);
        if (grouped)
            object->release();
    }
}
