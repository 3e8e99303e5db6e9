/*
 * Sorts the event's targets into one list per glue group when the initial state is captured, and
 * uses the number of groups as a cost when an impulse arrives. The map owns its lists but not the
 * targets in them. Groups are not part of the saved record, which holds outputs and targets only,
 * so they exist only after a capture.
 */
#include "Source/gameplay/logic/Events/tEventBreakGlue.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace TriggerSystem {

EventBreakGlue::EventBreakGlue(kz::BaseObject* object) : Event(EventKindBreakGlue, object) {}

EventBreakGlue::~EventBreakGlue()
{
    clearGroups();
}

void EventBreakGlue::clearGroups()
{
    // The map holds plain pointers, so the lists are freed before the entries go.
    for (TargetList* list : m_groupTargets)
        delete list;
    m_groupTargets.clear();
}

uint8_t EventBreakGlue::onImpulse()
{
    // Three groups add a complexity of 4; before any capture the count is 0 and the impulse adds
    // 1.
    const int32_t groups = m_groupTargets.getCount();
    if (!beginImpulse())
        return 1;
    if (TriggerSystemManager* manager = TriggerSystemManager::current())
        manager->addComplexity(static_cast<uint32_t>(groups) + 1);
    return 1;
}

void EventBreakGlue::captureInitialState()
{
    // Frees the lists of an earlier capture, which would otherwise collect the same targets twice.
    clearGroups();
    Track* track = TriggerSystemManager::currentTrack();
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    for (kz::BaseObject* target : getTargets()) {
        // Without a track or glue manager every target falls under the null group.
        GlueGroup* group = glue != nullptr ? glue->findGroupOfObjectOrParent(target) : nullptr;
        TargetList* list = m_groupTargets.findValue(group);
        // No list is ever stored as null, so a null result means that the group is new.
        if (list == nullptr) {
            list = new TargetList(2);
            m_groupTargets.insert(group, list);
        }
        list->pushBack(target);
    }
}

void EventBreakGlue::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventBreakGlue::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    // Only the targets are copied; this event's groups stay as they were until its next capture.
    copyTargetsFrom(source);
}

void EventBreakGlue::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    saveTargets(out, references);
}

int32_t EventBreakGlue::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    return loadTargets(in, references);
}

} // namespace TriggerSystem
