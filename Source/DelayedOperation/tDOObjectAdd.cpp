#include "Source/DelayedOperation/tDOObjectAdd.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

DOObjectAdd::DOObjectAdd(const kz::DynamicArray<Entry>& entries, bool activateOnly) : m_activateOnly(activateOnly)
{
    for (const Entry& entry : entries)
        addEntry(entry);
}

DOObjectAdd::DOObjectAdd(const Entry& entry, bool activateOnly) : m_activateOnly(activateOnly)
{
    addEntry(entry);
}

DOObjectAdd::DOObjectAdd(kz::BaseObject* object, bool activateOnly) : DOObjectAdd(Entry{object, nullptr, nullptr}, activateOnly)
{
}

DOObjectAdd::~DOObjectAdd()
{
    for (const Entry& entry : m_entries)
        entry.object->release();
}

void DOObjectAdd::addEntry(const Entry& entry)
{
    if (entry.object == nullptr)
        return;
    entry.object->addRef();
    m_entries.pushBack(entry);
}

void DOObjectAdd::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    for (const Entry& entry : m_entries) {
        kz::BaseObject* object = entry.object;
        if (m_activateOnly) {
            // A root object without a scene group gets a new one, which keeps a reference of its own.
            if (object->getParent() == nullptr && track->sceneGroupOf(object) == nullptr)
                object->addRef();
            track->activateObject(object, Track::KindUnfiled, false, true);
            continue;
        }
        // The track keeps a reference of its own; a refused object keeps only the operation's.
        object->addRef();
        if (!track->addAndActivateObject(object, entry.after, entry.source, false, false))
            object->release();
    }
}
