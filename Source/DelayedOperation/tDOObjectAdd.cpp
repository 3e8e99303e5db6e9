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

DOObjectAdd::~DOObjectAdd() = default;

void DOObjectAdd::addEntry(const Entry& entry)
{
    if (entry.object == nullptr)
        return;
    m_entries.push_back({kz::Ref<kz::BaseObject>(entry.object), entry.after, entry.source});
}

void DOObjectAdd::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    for (const HeldEntry& entry : m_entries) {
        kz::BaseObject* object = entry.object.get();
        if (m_activateOnly) {
            // A root object without a scene group gets a new one, which takes the reference added here.
            if (object->getParent() == nullptr && track->sceneGroupOf(object) == nullptr)
                object->addRef();
            track->activateObject(object, Track::KindUnfiled, false, true);
            continue;
        }
        // The track takes a reference handed to it; a refused object keeps only the operation's.
        kz::Ref<kz::BaseObject> handed(entry.object);
        if (track->addAndActivateObject(object, entry.after, entry.source, false, false))
            handed.detach();
    }
}
