#include "Source/gameplay/Editor/Properties/tGlueImpulseRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzRef.h"

#include <vector>

namespace glue_impulse_rows {

using Objects = kz::DynamicArray<kz::BaseObject*>;

// The output each impulse-target id wires.
struct OutputOfId {
    int32_t id;
    uint32_t output;
};
constexpr OutputOfId kOutputs[] = {
    {OBJECT_PROPERTY_ID_IMPULSE_TARGET, 0},
    {OBJECT_PROPERTY_ID_ON_ENTER_IMPULSE_TARGET, 0},
    {OBJECT_PROPERTY_ID_ON_ACTIVE_IMPULSE_TARGET, 1},
    {OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET, 2},
    {OBJECT_PROPERTY_ID_ON_INACTIVE_IMPULSE_TARGET, 3},
    {OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_TRUE, 0},
    {OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_FALSE, 1},
    {OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS, 0},
    {OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_DOWN, 1},
    {OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_RELEASE, 2},
};

constexpr int32_t kSingleOutputIds[] = {OBJECT_PROPERTY_ID_IMPULSE_TARGET, OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_TRUE,
                                        OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_FALSE};

GlueGroupManager* glueManager()
{
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->getGlueGroupManager() : nullptr;
}

// The one output of the id.
ObjectProperty* buildOutputTarget(ObjectGroup& group, int32_t propertyId)
{
    const uint32_t output = GlueImpulseRows::outputOf(propertyId);
    return PropertyProtocol::buildPicker(group, propertyId, 0, PropertyProtocol::ResolveItself,
                                         [output](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             TriggerNodeRows::addOutputTarget(TriggerNodeRows::senderOf(object), output,
                                                                              targets);
                                         });
}

// The splitter's wired outputs in output order; empty outputs are skipped.
ObjectProperty* buildSplitterTargets(ObjectGroup& group, int32_t propertyId)
{
    return PropertyProtocol::buildPicker(group, propertyId, 0, PropertyProtocol::ResolveItself,
                                         [](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             const TriggerSystem::Filter* filter = TriggerNodeRows::filterOf(object);
                                             for (uint32_t i = 0; filter != nullptr && i < filter->getOutputCount(); ++i)
                                                 TriggerNodeRows::addOutputTarget(filter, i, targets);
                                         });
}

ObjectProperty* buildGlueButton(ObjectGroup& group, int32_t propertyId)
{
    const bool glue = !group.isSingleGlueGroupObject();
    return new ObjectPropertyButton(propertyId, 0, ObjectProperty::localizedText(GlueImpulseRows::glueButtonKey(group)),
                                    ObjectProperty::descText(propertyId), ObjectProperty::kStatusCommon, glue, propertyId);
}

// What the members bring to a new glue group: a glue object its glued objects (it is taken apart
// and goes), any other member itself; and how many of them had physics on and were on the
// driving line (a glue object's flags count once per glued object).
struct Gathered {
    Objects objects{2};
    Objects oldGlueObjects{2};
    int32_t physics = 0;
    int32_t drivingLine = 0;
};

void countFlags(Gathered& gathered, const kz::BaseObject* object, int32_t times)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    if ((data->flags & TrackObjectData::FlagDynamic) != 0)
        gathered.physics += times;
    if ((data->flags & TrackObjectData::FlagFollowLine) != 0)
        gathered.drivingLine += times;
}

void gather(const ObjectGroup& group, GlueGroupManager& glue, Gathered& gathered)
{
    for (kz::BaseObject* member : group.getMembers()) {
        GlueGroup* old = glue.findGroup(member);
        if (old == nullptr) {
            gathered.objects.pushBack(member);
            countFlags(gathered, member, 1);
            continue;
        }
        const int32_t before = gathered.objects.getCount();
        old->dissolve(gathered.objects);
        countFlags(gathered, member, gathered.objects.getCount() - before);
        gathered.oldGlueObjects.pushBack(member);
    }
}

// Objects the full group did not take end as free track objects at their world poses; one still
// glued elsewhere leaves that group (whose glue object goes when it is left empty).
void freeLeftovers(Track& track, const Objects& objects, int32_t joined)
{
    for (int32_t i = joined; i < objects.getCount(); ++i) {
        kz::BaseObject* object = objects[i];
        GlueGroup* other = track.glueGroupOfMember(object);
        if (other == nullptr)
            continue;
        other->removeMember(object);
        if (other->getMemberCount() == 0)
            track.removeObject(other->getBody(), true, true);
    }
}

// A new glue object with the group's orientation, on the track; null when the library lacks it.
kz::BaseObject* newGlueObject(Track& track, const kz::Quaternion<float>& orientation)
{
    auto made = kz::Ref<kz::BaseObject>::adopt(track.createObject(librarytypes::kGlueObject, 1, false));
    if (!made)
        return nullptr;
    made->setRotation(orientation);
    made->updateTransformMatrix();
    // The track takes over the reference of the new object; a refused one is given back.
    if (!track.addAndActivateObject(made.get(), nullptr, nullptr, true, false))
        return nullptr;
    return made.detach();
}

void glue(ObjectGroup& group, Track& track, GlueGroupManager& manager)
{
    Gathered gathered;
    gather(group, manager, gathered);
    const kz::Quaternion<float> orientation = group.getOrientation();
    group.clear();
    for (kz::BaseObject* old : gathered.oldGlueObjects)
        track.removeObject(old, true, true);
    kz::BaseObject* made = newGlueObject(track, orientation);
    GlueGroup* glued = made != nullptr ? manager.findGroup(made) : nullptr;
    if (glued == nullptr) {
        // Nothing to glue into: the objects stay free and selected.
        for (kz::BaseObject* object : gathered.objects)
            group.addObject(object);
        return;
    }
    const int32_t count = gathered.objects.getCount();
    const int32_t joined = glued->addMembers(gathered.objects.getData(), count, false);
    freeLeftovers(track, gathered.objects, joined);
    // At least half (rounded down) decides.
    const int32_t half = count / 2;
    PropertyProtocol::changeInstanceFlags(made, TrackObjectData::FlagDynamic, gathered.physics >= half);
    PropertyProtocol::changeInstanceFlags(made, TrackObjectData::FlagFollowLine, gathered.drivingLine >= half);
    group.addObject(made);
    constexpr int32_t kEditorVisibility = 2;
    track.applyObjectVisibility(made, kEditorVisibility);
}

// The reference member's glue group comes apart; its glued objects become the group.
void unglue(ObjectGroup& group, Track& track, GlueGroupManager& manager)
{
    kz::BaseObject* reference = group.getFirstMember();
    GlueGroup* old = reference != nullptr ? manager.findGroup(reference) : nullptr;
    if (old == nullptr)
        return;
    Objects freed(2);
    old->dissolve(freed);
    group.clear();
    track.removeObject(reference, true, true);
    for (kz::BaseObject* object : freed)
        group.addObject(object);
}

void registerFamily()
{
    for (int32_t id : kSingleOutputIds)
        ObjectPropertyRegistry::registerBuilder(id, buildOutputTarget);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, buildSplitterTargets);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_GLUE_GROUP, buildGlueButton);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP,
                                              GlueImpulseRows::removeFromGlueGroup);
}

} // namespace glue_impulse_rows

uint32_t GlueImpulseRows::outputOf(int32_t propertyId)
{
    const auto* row = PropertyProtocol::findRowOf(glue_impulse_rows::kOutputs, propertyId);
    return row != nullptr ? row->output : 0;
}

const char* GlueImpulseRows::glueButtonKey(const ObjectGroup& group)
{
    return group.isSingleGlueGroupObject() ? "EP_UNGLUE_OBJECTS" : "EP_GLUE_OBJECTS";
}

void GlueImpulseRows::removeFromGlueGroup(ObjectGroup& group, int32_t, int32_t)
{
    if (GlueGroupManager* manager = glue_impulse_rows::glueManager()) {
        const glue_impulse_rows::Objects members(group.getMembers());
        for (kz::BaseObject* member : members)
            if (GlueGroup* glued = manager->findGroupOfParent(member))
                glued->removeMember(member);
    }
    PropertyProtocol::resendSheet();
}

void GlueImpulseRows::registerRows()
{
    glue_impulse_rows::registerFamily();
}

bool ObjectGroup::isSingleGlueGroupObject() const
{
    GlueGroupManager* manager = glue_impulse_rows::glueManager();
    const GlueGroup* group = manager != nullptr && getCount() == 1 ? manager->findGroup(getFirstMember()) : nullptr;
    return group != nullptr && group->getMemberCount() > 0;
}

// Each member's node sends the output of the id to the listener of the list's first object (none
// for an empty list or an object without a listener).
void ObjectGroup::setImpulseTargets(int32_t propertyId, const TargetList& value)
{
    TriggerSystemManager* triggers = TriggerNodeRows::manager();
    TriggerSystem::ImpulseListener* listener =
        triggers != nullptr && !value.isEmpty() ? triggers->findListener(value[0]) : nullptr;
    const uint32_t output = GlueImpulseRows::outputOf(propertyId);
    for (kz::BaseObject* member : getMembers())
        if (TriggerSystem::ImpulseSender* sender = TriggerNodeRows::senderOf(member))
            sender->setOutput(output, listener);
}

// Output i of each member's splitter takes the listener of the list's i-th object; the outputs
// hold eight, so a longer list gives its first eight.
void ObjectGroup::setImpulseSplitterTargets(int32_t propertyId, const TargetList& value)
{
    (void)propertyId;
    TargetList first(2);
    for (int32_t i = 0; i < value.getCount() && i < static_cast<int32_t>(TriggerSystem::ImpulseSender::kMaxOutputs); ++i)
        first.pushBack(value[i]);
    for (kz::BaseObject* member : getMembers())
        if (TriggerSystem::Filter* filter = TriggerNodeRows::filterOf(member))
            filter->setOutputs(first);
}

// Not 0: the members (a glue object standing for its glued objects) join one new glue group; 0:
// the reference member's glue group comes apart.
void ObjectGroup::setGlueGroup(int32_t propertyId, int32_t value)
{
    (void)propertyId;
    Track* track = PropertyProtocol::currentTrack();
    GlueGroupManager* manager = glue_impulse_rows::glueManager();
    if (track != nullptr && manager != nullptr) {
        if (value != 0)
            glue_impulse_rows::glue(*this, *track, *manager);
        else
            glue_impulse_rows::unglue(*this, *track, *manager);
    }
    PropertyProtocol::resendSheet();
}
