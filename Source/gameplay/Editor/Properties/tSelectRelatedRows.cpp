/*
 * Replaces the editor's current group with helper objects that belong to its members. Each of the
 * three setters looks up the current track, walks the group and gathers the related objects into a
 * local array, then hands that array to selectCollected, which swaps the group's content. The
 * gathering is finished before the group changes, because the loops walk the group's own member
 * list. registerRows ties the setters to their property ids.
 */
#include "Source/gameplay/Editor/Properties/tSelectRelatedRows.h"

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace select_related_rows {

using Collected = kz::DynamicArray<kz::BaseObject*>;

// Null entries are dropped here, so callers can pass on pivots, handles and markers without
// testing them.
void collect(Collected& collected, kz::BaseObject* object)
{
    if (object != nullptr)
        collected.pushBack(object);
}

// The group becomes the collected objects, in collection order (a repeated object joins once);
// with nothing collected the group stays and the editor returns to free mode.
void selectCollected(ObjectGroup& group, const Collected& collected)
{
    // Tested before the clear, so that an empty result does not cost the user the selection.
    if (collected.isEmpty()) {
        if (Editor* editor = Editor::current())
            editor->setMode(Editor::ModeFree);
        return;
    }
    // The collected array holds its own copies of the pointers, so clearing the group does not
    // disturb the loop below.
    group.clear();
    for (kz::BaseObject* object : collected)
        group.addObject(object);
}

} // namespace select_related_rows
using namespace select_related_rows;

namespace SelectRelatedRows {

void selectConnectionPivots(ObjectGroup& group, int32_t, int32_t)
{
    Track* track = PropertyProtocol::currentTrack();
    const PhysicsConnectionManager* connections = track != nullptr ? track->getPhysicsConnectionManager() : nullptr;
    Collected collected(2);
    for (kz::BaseObject* member : group.getMembers()) {
        // Without a track there is no manager, each lookup yields null and the group ends up
        // unchanged.
        const PhysicsConnection* connection = connections != nullptr ? connections->findConnection(member) : nullptr;
        if (connection == nullptr)
            continue;
        collect(collected, connection->getPivotObject(0));
        collect(collected, connection->getPivotObject(1));
    }
    selectCollected(group, collected);
}

void selectGlueMarkers(ObjectGroup& group, int32_t, int32_t)
{
    Track* track = PropertyProtocol::currentTrack();
    const GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    Collected collected(2);
    for (kz::BaseObject* member : group.getMembers()) {
        // Several members glued into one group collect the same handle repeatedly, and
        // selectCollected copes with that.
        const GlueGroup* glued = glue != nullptr ? glue->findGroupOfObjectOrParent(member) : nullptr;
        if (glued != nullptr)
            collect(collected, glued->getHandle());
    }
    selectCollected(group, collected);
}

void selectCustomSpawnMarkers(ObjectGroup& group, int32_t, int32_t)
{
    Track* track = PropertyProtocol::currentTrack();
    Collected collected(2);
    // The line loop stops at the smaller of this count and Checkpoint::kLines, which keeps the
    // marker index below kLines; zero lines collect nothing.
    const int32_t lines = track != nullptr ? track->getDrivingLines().getLineCount() : 0;
    for (kz::BaseObject* member : group.getMembers()) {
        const Checkpoint* checkpoint = track != nullptr ? track->findCheckpoint(member) : nullptr;
        // Only the lines in use: a marker kept for a line no longer driven stays behind.
        for (int32_t line = 0; checkpoint != nullptr && line < lines && line < Checkpoint::kLines; ++line)
            collect(collected, checkpoint->m_lineMarker[line]);
    }
    selectCollected(group, collected);
}

void registerRows()
{
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SELECT_PIVOT, selectConnectionPivots);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_GLUE_GROUP_SELECT_PIVOT, selectGlueMarkers);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT, selectCustomSpawnMarkers);
}

} // namespace SelectRelatedRows
