/*
 * Removes the whole scene group of one debris object: the run finds the group through the object,
 * unregisters its members, frees their game data and last deletes the group. Nothing happens
 * without a track, an object or a group.
 */
#include "Source/DelayedOperation/tDOObjectDeleteDebris.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

DOObjectDeleteDebris::DOObjectDeleteDebris(kz::BaseObject* object) : m_object(object)
{
}

DOObjectDeleteDebris::~DOObjectDeleteDebris() = default;

void DOObjectDeleteDebris::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    kz::OctreeItem* group = track != nullptr && m_object != nullptr ? track->sceneGroupOf(m_object.get()) : nullptr;
    if (group == nullptr)
        return;
    // The members leave every table while they still carry their game data, which goes with them.
    track->unregisterObjectGroups(group, true);
    for (kz::BaseObject* member : group->getAttachedObjects())
        freeGameDataRecursive(member);
    // Comes last, because the loop above still walks the group's member list.
    track->deleteGroup(group, false);
}
