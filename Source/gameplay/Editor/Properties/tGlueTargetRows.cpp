#include "Source/gameplay/Editor/Properties/tGlueTargetRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <vector>

namespace glue_target_rows {

using Objects = kz::DynamicArray<kz::BaseObject*>;

GlueGroupManager* glueGroups()
{
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->getGlueGroupManager() : nullptr;
}

// The glued objects of a glue object, in child order.
void gluedObjectsOf(kz::BaseObject* glueObject, std::vector<kz::BaseObject*>& targets)
{
    GlueGroupManager* glue = glueGroups();
    const GlueGroup* group = glue != nullptr ? glue->findGroup(glueObject) : nullptr;
    for (int32_t i = 0; group != nullptr && i < group->getMemberCount(); ++i)
        targets.push_back(group->getMember(i));
}

ObjectProperty* buildGlueTargets(ObjectGroup& group, int32_t propertyId)
{
    return PropertyProtocol::buildPicker(group, propertyId, 0, PropertyProtocol::ResolveMarker, gluedObjectsOf);
}

bool isGlueObject(const kz::BaseObject* object)
{
    return GameUtils::definitionTypeOf(object) == librarytypes::kGlueObject;
}

bool holds(const Objects& objects, const kz::BaseObject* object)
{
    for (const kz::BaseObject* held : objects)
        if (held == object)
            return true;
    return false;
}

// The new members of one glue group from the targets: another glue object gives up its glued
// objects and leaves the track. A glue object of the selection itself is skipped: it is the group
// being refilled (or one the walk still refills).
void gatherNewMembers(Track& track, GlueGroupManager& glue, const ObjectGroup::TargetList& targets,
                      const Objects& selectedGlueObjects, Objects& out)
{
    for (kz::BaseObject* target : targets) {
        if (holds(selectedGlueObjects, target))
            continue;
        GlueGroup* absorbed = isGlueObject(target) ? glue.findGroup(target) : nullptr;
        if (absorbed == nullptr) {
            out.pushBack(target);
            continue;
        }
        absorbed->dissolve(out);
        track.removeObject(target, true, false);
    }
}

} // namespace glue_target_rows

void GlueTargetRows::registerRows()
{
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_GLUE_TARGETS, glue_target_rows::buildGlueTargets);
}

// Each member's glue group lets go of its glued objects and takes the targets instead (at most a
// full group's worth); the picker's objects and the editor's cursor pick are dropped, since the
// picked objects may have moved into or out of a glue object.
void ObjectGroup::setGlueTargets(int32_t propertyId, const ObjectGroup::TargetList& targets)
{
    using namespace glue_target_rows;
    Track* track = PropertyProtocol::currentTrack();
    GlueGroupManager* glue = glueGroups();
    Editor* editor = Editor::current();
    if (editor != nullptr)
        editor->clearPickerGroup();
    if (track == nullptr || glue == nullptr)
        return;
    // The glue objects are held through the walk: a later member's may lose its last glued object
    // to an earlier one and leave the track.
    Objects glueObjects;
    std::vector<kz::Ref<kz::BaseObject>> held;
    for (int32_t i = 0; i < getCount(); ++i) {
        kz::BaseObject* object = PropertyProtocol::resolveMarker(getMember(i), PropertyProtocol::ResolveMarker);
        if (glue->findGroup(object) != nullptr && !holds(glueObjects, object)) {
            held.emplace_back(object);
            glueObjects.pushBack(object);
        }
    }
    for (kz::BaseObject* glueObject : glueObjects) {
        GlueGroup* group = glue->findGroup(glueObject);
        if (group == nullptr)
            continue;
        Objects released;
        group->dissolve(released);
        Objects members;
        gatherNewMembers(*track, *glue, targets, glueObjects, members);
        if (members.getCount() > 0)
            group->addMembers(&members[0], members.getCount(), false);
        track->refreshObjectPhysics(glueObject);
        track->applyObjectVisibility(glueObject, 2);
    }
    held.clear();
    if (editor != nullptr)
        editor->setHovered(nullptr, nullptr);
    (void)propertyId;
}
