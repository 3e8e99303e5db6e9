// The main object table alone: an object that leaves it without leaving the scene.
#include "Source/gameplay/track/tTrack.h"

bool Track::releaseFromObjectTable(kz::BaseObject* object)
{
    if (object == nullptr || !m_objects.erase(object))
        return false;
    accountObjectMemory(object, false, buildingSeedMultiplier(object));
    return true;
}
