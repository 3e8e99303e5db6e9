/*
 * Turns a hit in the track into hovered objects and decides which of them a property may link to.
 * pickObject first resolves icons and glue parents. Outside the object picker it then hovers the
 * object with whatever belongs to it; in the picker it looks up the property in kPickerRules,
 * chooses a candidate from the Pick and lets the rule judge it, with dataSourceLinkRule for
 * properties that have no rule. Results collect in m_hoverGroup, and togglePickedTargets moves
 * clicked objects into or out of m_pickerGroup. The last two methods check objects against the
 * supercross restriction.
 */
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/Properties/tBuildingRows.h"
#include "Source/gameplay/Editor/tAreaSelectorContactResultCallback.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tImpulseSender.h"
#include "Source/gameplay/logic/tTriggerObjectFilter.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"

#include <initializer_list>

namespace editor_picking {

// Definition kinds.
constexpr uint32_t kPickWorldKinds = 0x38000;
// A mask of several kinds: one matching bit is enough to make an object not plain. The checkpoint
// bit 0x400 is not part of it; isPlainObject adds that on request.
constexpr uint32_t kPickOperatorKinds = 0x4334;
constexpr uint32_t kPickCheckpointKind = 0x400;
constexpr uint32_t kPickEffectKind = 0x2000;
// Library types.
constexpr uint32_t kCameraAndActivationTypes[] = {librarytypes::kDefaultCamera, librarytypes::kDefaultCameraTarget,
                                                  librarytypes::kPhysicsActivation};
constexpr uint32_t kSpecialTypes[] = {
    librarytypes::kTriggerHit,        librarytypes::kTriggerInterval,   librarytypes::kTriggerPlayerState,
    librarytypes::kConnectionTarget0, librarytypes::kConnectionTarget1, librarytypes::kPhysicsConnection,
    librarytypes::kDrivingLinePoint,  librarytypes::kVibration,         librarytypes::kAreaClear};
// An impulse sender this full accepts only the listeners it already holds.
constexpr uint32_t kFullSender = 8;
// At this size a selected object's group refuses further glue targets: 499 members still accept
// one, 500 do not.
constexpr int32_t kFullGlueGroup = 500;
// The data-source kind whose value events may set.
constexpr int32_t kValueDataSource = 2;

// The root name by which pickObject recognises the tree that can hold the rider and bike dummies.
// As in the two functions below, the key is built once, on the first call.
const kz::HashKey& pickSceneRootName()
{
    static const kz::HashKey name("SceneObject");
    return name;
}
const kz::HashKey& pickRiderDummyName()
{
    static const kz::HashKey name("RiderDummy");
    return name;
}
const kz::HashKey& pickBikeDummyName()
{
    static const kz::HashKey name("BikeDummy");
    return name;
}

using object_group::currentTrack;
using object_group::definitionFlagsOf;
using object_group::entryOf;

// Null while there is no game instance, so callers have to test the result.
TriggerSystemManager* pickTriggers()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTriggerSystemManager : nullptr;
}

bool pickTypeIn(uint32_t type, std::initializer_list<uint32_t> types)
{
    for (uint32_t candidate : types)
        if (candidate == type)
            return true;
    return false;
}

// The table's length is deduced, so a type can be added to a constant table without changing a
// count here.
template <size_t N>
bool pickTypeIn(uint32_t type, const uint32_t (&types)[N])
{
    for (uint32_t candidate : types)
        if (candidate == type)
            return true;
    return false;
}

bool isCameraOrActivation(const kz::BaseObject* object)
{
    return object != nullptr && pickTypeIn(GameUtils::definitionTypeOf(object), kCameraAndActivationTypes);
}

// Tells whether a building seed owns the object. A null object, or a track without a seed manager,
// counts as no.
bool pickInSeed(kz::BaseObject* object)
{
    Track* track = currentTrack();
    const BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    return seeds != nullptr && object != nullptr && seeds->findSeedOfObject(object) != nullptr;
}

bool pickIsDataSource(kz::BaseObject* object)
{
    const TriggerSystemManager* manager = pickTriggers();
    return manager != nullptr && object != nullptr && manager->hasDataSource(object);
}

bool pickHasBelow(kz::BaseObject* object, uint8_t type, uint8_t subType)
{
    // There is room for one result only, because the question is whether such an object exists,
    // not how many do.
    kz::BaseObject* found = nullptr;
    return object != nullptr && object->collectObjectsOfKind(&found, 1, type, subType, false, kz::OBJECT_VARIATION_ALL) > 0;
}

// Null both for a null object and for one without a Bullet object. Callers may therefore pass an
// unchecked pointer but must test what comes back.
kz::BaseObject* firstCollisionObject(kz::BaseObject* object)
{
    kz::BaseObject* found = nullptr;
    if (object == nullptr ||
        object->collectObjectsOfKind(&found, 1, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                     kz::OBJECT_VARIATION_ALL) == 0)
        return nullptr;
    return found;
}

bool pickSupports(kz::BaseObject* object, int32_t propertyId)
{
    // Only the answer 1 counts as support; any other value is treated as unsupported.
    return object != nullptr && ObjectPropertySupport::getPropertySupport(object, propertyId) == 1;
}

bool pickSupportsAny(kz::BaseObject* object, std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        if (pickSupports(object, id))
            return true;
    return false;
}

// The ancestor of the part just below the top of its tree (the part itself near the top).
kz::BaseObject* pickBelowTop(kz::BaseObject* part)
{
    // For a chain top > A > B > part the climb goes from part to B to A and stops there, because
    // A's parent has no parent.
    while (part != nullptr && part->getParent() != nullptr && part->getParent()->getParent() != nullptr)
        part = part->getParent();
    return part;
}

// No data source, none of the special types and none of the operator-like kinds.
bool isPlainObject(kz::BaseObject* object, bool refuseForceAndCheckpoint)
{
    // An object without an entry has no definition to be refused by, so it counts as plain.
    // hitRule tests for the entry itself where it needs one.
    if (entryOf(object) == nullptr)
        return true;
    const uint32_t type = GameUtils::definitionTypeOf(object);
    uint32_t refusedKinds = kPickOperatorKinds;
    // The stricter form is for transform events and physics connection targets, which take neither
    // force objects nor checkpoints. Hit rules pass false and so let both through.
    if (refuseForceAndCheckpoint) {
        refusedKinds |= kPickCheckpointKind;
        if (type == librarytypes::kForceObject)
            return false;
    }
    return !pickIsDataSource(object) && !pickTypeIn(type, kSpecialTypes) && (definitionFlagsOf(object) & refusedKinds) == 0;
}

// What a pick in the object picker looks at.
struct Pick {
    // Gives the rules access to the selection that the picked object would be linked to.
    Editor& editor;
    int32_t property;
    // Begins as the hit root. pickObject may have replaced it with the object an icon stands for,
    // or with the body of a glue group whose parent or handle was hit.
    kz::BaseObject* a;
    // The hit part, which becomes the glue parent when a is replaced by that group's body. It can
    // be null when an icon's object has no collision object.
    kz::BaseObject* p;
    kz::BaseObject* glued; // the glued child that was hit, or null
    kz::BaseObject* bike;  // the bike dummy above the hit part, or null
    // At most one of bike and rider is set, since only the nearest dummy above the part is looked
    // up.
    kz::BaseObject* rider; // the rider dummy above the hit part, or null
    bool dummy() const { return bike != nullptr || rider != nullptr; }
};

// Says which object of a Pick a rule judges. The same object is hovered when the rule accepts, so
// the choice also decides what gets linked. In the notes below g is the glued child.
enum class Candidate {
    Hit,                 // a
    GluedElseHit,        // g, else a
    DummyElseHit,        // the bike dummy, else the rider dummy, else a
    GluedElsePartOfDummy, // g; else p when a dummy was found; else a
    Part,                // p
    GluedElseBike,       // g, else the bike dummy, else a
    GluedElseDummy,      // g, else the bike dummy, else the rider dummy, else a
    HitWhenGluedElsePart, // a when g exists, else p
};

// Works out the object for a Candidate value. The result can be null, because the part can be;
// pickObject refuses that before any rule sees it.
kz::BaseObject* candidateOf(const Pick& pick, Candidate candidate)
{
    kz::BaseObject* dummy = pick.bike != nullptr ? pick.bike : pick.rider;
    switch (candidate) {
    case Candidate::Hit: return pick.a;
    case Candidate::GluedElseHit: return pick.glued != nullptr ? pick.glued : pick.a;
    case Candidate::DummyElseHit: return dummy != nullptr ? dummy : pick.a;
    case Candidate::GluedElsePartOfDummy:
        // With no glued child but a dummy above the hit, the exact part is taken and not the
        // dummy, so a single part of the bike or rider can be the target.
        return pick.glued != nullptr ? pick.glued : pick.dummy() ? pick.p : pick.a;
    case Candidate::Part: return pick.p;
    case Candidate::GluedElseBike:
        return pick.glued != nullptr ? pick.glued : pick.bike != nullptr ? pick.bike : pick.a;
    case Candidate::GluedElseDummy: return pick.glued != nullptr ? pick.glued : dummy != nullptr ? dummy : pick.a;
    // Here the glued child only decides the case: if one was hit, the target is the whole glued
    // body and not the child.
    case Candidate::HitWhenGluedElsePart: return pick.glued != nullptr ? pick.a : pick.p;
    }
    return pick.a;
}

// 0 accepted, 1 refused, 2 a data-source cycle, 3 a data-source chain too deep.
using Rule = int32_t (*)(const Pick& pick, kz::BaseObject* c);

int32_t pickAnswer(bool accepted)
{
    return accepted ? Editor::PickHovered : Editor::PickRefused;
}

// For properties that accept whatever the candidate choice yields.
int32_t pickAlways(const Pick&, kz::BaseObject*)
{
    return Editor::PickHovered;
}

// Shared by the hit triggers and area forces. The camera and activation test looks at the hit
// object, the other tests at the candidate. triggerHittable is off for area forces, which do not
// need an object that a trigger can detect.
int32_t hitRule(const Pick& pick, kz::BaseObject* c, bool withTypes, bool triggerHittable)
{
    if (isCameraOrActivation(pick.a) || !GameUtils::isPhysicsEnabledObject(c))
        return Editor::PickRefused;
    if (triggerHittable && !TriggerSystem::isHitCandidate(c))
        return Editor::PickRefused;
    // Picking by type needs a definition entry to take the type from. Without this test an object
    // lacking one would pass as plain below.
    if (withTypes && entryOf(c) == nullptr)
        return Editor::PickRefused;
    return pickAnswer(isPlainObject(c, false));
}

bool isHitTriggerProperty(int32_t property)
{
    return property != OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES && property != OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_TYPES;
}

// Keeps the targets of a variation event to one definition type. An event without targets yet
// accepts any type that supports variations.
int32_t variationRule(const Pick& pick, kz::BaseObject* c)
{
    if (!pickSupports(c, OBJECT_PROPERTY_ID_VARIATION))
        return Editor::PickRefused;
    const TriggerSystemManager* manager = pickTriggers();
    for (kz::BaseObject* selected : pick.editor.getSelection().getMembers()) {
        const TriggerSystem::Event* event = manager != nullptr ? manager->findEvent(selected) : nullptr;
        if (event == nullptr || event->getTargets().getCount() == 0)
            continue;
        // Comparing with the first target is enough as long as targets are added through this
        // rule, since each one then matched it.
        if (GameUtils::definitionTypeOf(*event->getTargets().begin()) != GameUtils::definitionTypeOf(c))
            return Editor::PickRefused;
    }
    return Editor::PickHovered;
}

int32_t impulseRule(const Pick& pick, kz::BaseObject* c)
{
    TriggerSystemManager* manager = pickTriggers();
    if (manager == nullptr || !manager->hasListener(c))
        return Editor::PickRefused;
    const TriggerSystem::ImpulseListener* listener = manager->findListener(c);
    for (kz::BaseObject* selected : pick.editor.getSelection().getMembers()) {
        const TriggerSystem::ImpulseSender* sender = manager->findSender(selected);
        // With 8 linked outputs a sender takes no new listener, but one it already has stays
        // acceptable. A single full sender in the selection refuses the pick for all of them.
        if (sender != nullptr && sender->countLinkedOutputs() >= kFullSender && sender->findOutput(listener) < 0)
            return Editor::PickRefused;
    }
    return Editor::PickHovered;
}

// The candidate must support gluing and no selected object may sit in a full group. A selected
// object without a group never blocks the pick.
int32_t glueRule(const Pick& pick, kz::BaseObject* c)
{
    if (!pickSupports(c, OBJECT_PROPERTY_ID_GLUE_GROUP))
        return Editor::PickRefused;
    Track* track = currentTrack();
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    for (kz::BaseObject* selected : pick.editor.getSelection().getMembers()) {
        const GlueGroup* group = glue != nullptr ? glue->findGroupOfObjectOrParent(selected) : nullptr;
        if (group != nullptr && group->getMemberCount() >= kFullGlueGroup)
            return Editor::PickRefused;
    }
    return Editor::PickHovered;
}

int32_t connectionTargetRule(const Pick& pick, kz::BaseObject* c)
{
    // The kind of object is judged on the hit object, while the search for existing connections
    // below uses the candidate, which may be just a part of it.
    if (c == nullptr || isCameraOrActivation(pick.a) || pickInSeed(pick.a) || !isPlainObject(pick.a, true))
        return Editor::PickRefused;
    Track* track = currentTrack();
    const PhysicsConnectionManager* connections = track != nullptr ? track->getPhysicsConnectionManager() : nullptr;
    PhysicsConnectionManager::Connections involved(2);
    // A candidate that takes part in no connection cannot already be the opposite target, so it is
    // accepted at once.
    if (connections == nullptr || !connections->collectConnections(c, involved))
        return Editor::PickHovered;
    // Target 1 is side 0 and target 2 is side 1, so picking target 1 checks side 1 and the
    // reverse. This keeps a selected connection from joining a body to itself.
    const int32_t otherSide = pick.property == OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1 ? 1 : 0;
    for (PhysicsConnection* connection : involved)
        if (pick.editor.getSelection().contains(connection->getOwnerObject()) && connection->isTargetBodyOf(otherSide, c))
            return Editor::PickRefused;
    return Editor::PickHovered;
}

// One row of the table: the properties that share a rule, the object it judges and the test
// itself. The test is a plain function pointer, so the lambdas in the table must not capture
// anything.
struct PickerRule {
    std::initializer_list<int32_t> properties;
    Candidate candidate;
    Rule accepts;
};

// One rule per picked property; a property not listed links a data source.
const PickerRule kPickerRules[] = {
    {{OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS}, Candidate::GluedElseHit,
     [](const Pick&, kz::BaseObject* c) { return pickAnswer(pickSupports(c, OBJECT_PROPERTY_ID_VISIBILITY)); }},
    {{OBJECT_PROPERTY_ID_PHYSICS_EVENT_TARGETS}, Candidate::Hit,
     [](const Pick& pick, kz::BaseObject*) { return pickAnswer(pickSupports(pick.a, OBJECT_PROPERTY_ID_PHYSICS)); }},
    {{OBJECT_PROPERTY_ID_BREAK_EVENT_TARGETS, OBJECT_PROPERTY_ID_HITPOINT_EVENT_TARGETS}, Candidate::DummyElseHit,
     [](const Pick& pick, kz::BaseObject* c) {
         // Bike and rider dummies count as breakable without a look at their hitpoints. Any other
         // object needs default hitpoints other than 0. Both need a Bullet object below them and
         // must not belong to a building.
         const bool breakable = pick.dummy() || ObjectProperty::getDefaultHitpoints(c) != 0.0f;
         return pickAnswer(pickHasBelow(c, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET) && breakable && !pickInSeed(c));
     }},
    {{OBJECT_PROPERTY_ID_COLOR_EVENT_TARGETS}, Candidate::GluedElseHit,
     [](const Pick&, kz::BaseObject* c) {
         return pickAnswer(pickSupportsAny(c, {OBJECT_PROPERTY_ID_COLOR, OBJECT_PROPERTY_ID_COLOR_PARTICLES}));
     }},
    {{OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS}, Candidate::GluedElseHit,
     [](const Pick& pick, kz::BaseObject*) { return pickAnswer(!isCameraOrActivation(pick.a)); }},
    {{OBJECT_PROPERTY_ID_STATE_EVENT_TARGETS}, Candidate::GluedElseHit,
     [](const Pick&, kz::BaseObject* c) {
         // State events switch things on and off, so support for any one of these properties is
         // enough.
         return pickAnswer(pickSupportsAny(c, {OBJECT_PROPERTY_ID_STATE, OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED,
                                    OBJECT_PROPERTY_ID_CAMERA_OBJECT_ENABLED,
                                    OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_ENABLED, OBJECT_PROPERTY_ID_AREA_FORCE_ENABLED,
                                    OBJECT_PROPERTY_ID_FORCE_OBJECT_ENABLED, OBJECT_PROPERTY_ID_LIGHT_ENABLED,
                                    OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ENABLED, OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED,
                                    OBJECT_PROPERTY_ID_VIBRATION_OBJECT_ENABLED}));
     }},
    {{OBJECT_PROPERTY_ID_VARIATION_EVENT_TARGETS}, Candidate::GluedElseHit, variationRule},
    {{OBJECT_PROPERTY_ID_EFFECT_EVENT_TARGETS}, Candidate::GluedElseHit,
     [](const Pick&, kz::BaseObject* c) { return pickAnswer((definitionFlagsOf(c) & kPickEffectKind) != 0); }},
    {{OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1, OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE2,
      OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET, OBJECT_PROPERTY_ID_CAMERA_OBJECT_RELATIVE_OBJECT,
      OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_OBJECT, OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TARGET_OBJECT,
      OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT},
     Candidate::GluedElsePartOfDummy, pickAlways},
    {{OBJECT_PROPERTY_ID_NOPERATION_OPERANDS}, Candidate::Hit,
     [](const Pick& pick, kz::BaseObject*) { return pickAnswer(pickIsDataSource(pick.a)); }},
    {{OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS}, Candidate::Hit,
     [](const Pick& pick, kz::BaseObject*) {
         // Moving works on the whole hit object, so bike and rider parts are refused here, as are
         // building blocks, which belong to their seed.
         return pickAnswer(!pick.dummy() && !isCameraOrActivation(pick.a) && !pickInSeed(pick.a) && isPlainObject(pick.a, true));
     }},
    {{OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TARGETS}, Candidate::Hit,
     [](const Pick& pick, kz::BaseObject*) {
         const TriggerSystemManager* manager = pickTriggers();
         const TriggerSystem::DataSource* source = manager != nullptr ? manager->findDataSource(pick.a) : nullptr;
         // Being a data source is not enough: only the kind whose value can be set is a target.
         return pickAnswer(source != nullptr && source->getKind() == kValueDataSource);
     }},
    {{OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES, OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_INSTANCES,
      OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_INSTANCES, OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES},
     Candidate::GluedElsePartOfDummy,
     [](const Pick& pick, kz::BaseObject* c) { return hitRule(pick, c, false, isHitTriggerProperty(pick.property)); }},
    {{OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_TYPES, OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_TYPES,
      OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_TYPES, OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_TYPES},
     Candidate::GluedElseHit,
     [](const Pick& pick, kz::BaseObject* c) { return hitRule(pick, c, true, isHitTriggerProperty(pick.property)); }},
    {{OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS}, Candidate::Part,
     [](const Pick& pick, kz::BaseObject*) { return pickAnswer(pick.bike != nullptr); }},
    {{OBJECT_PROPERTY_ID_SOUND_EVENT_TARGETS}, Candidate::GluedElseHit,
     [](const Pick&, kz::BaseObject* c) {
         Track* track = currentTrack();
         const SoundObjectManager* sounds = track != nullptr ? track->getSoundObjectManager() : nullptr;
         // The candidate itself must be known to the sound manager; a track without one refuses
         // every pick.
         return pickAnswer(sounds != nullptr && sounds->findSound(c) != nullptr);
     }},
    {{OBJECT_PROPERTY_ID_CAMERA_EVENT_TARGETS}, Candidate::GluedElseHit,
     [](const Pick&, kz::BaseObject* c) {
         Track* track = currentTrack();
         const CameraObjectManager* cameras = track != nullptr ? track->getCameraObjectManager() : nullptr;
         return pickAnswer(cameras != nullptr && cameras->findCamera(c) != nullptr);
     }},
    {{OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS}, Candidate::GluedElseBike,
     [](const Pick&, kz::BaseObject* c) { return pickAnswer(pickHasBelow(c, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT)); }},
    {{OBJECT_PROPERTY_ID_IMPULSE_TARGET, OBJECT_PROPERTY_ID_ON_ENTER_IMPULSE_TARGET,
      OBJECT_PROPERTY_ID_ON_ACTIVE_IMPULSE_TARGET, OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET,
      OBJECT_PROPERTY_ID_ON_INACTIVE_IMPULSE_TARGET, OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS,
      OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_TRUE, OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_FALSE,
      OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS, OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_DOWN,
      OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_RELEASE},
     Candidate::Hit, impulseRule},
    {{OBJECT_PROPERTY_ID_GLUE_TARGETS}, Candidate::GluedElseHit, glueRule},
    {{OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET2},
     Candidate::HitWhenGluedElsePart, connectionTargetRule},
    {{OBJECT_PROPERTY_ID_DOF_FOCUS_TARGET_OBJECT, OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_OBJECT},
     Candidate::GluedElseDummy, pickAlways},
};

// Any other property links a data source to the selection.
int32_t dataSourceLinkRule(const Pick& pick)
{
    TriggerSystemManager* manager = pickTriggers();
    // A selected object cannot feed itself, and something that is not a data source has nothing to
    // link.
    if (manager == nullptr || pick.editor.getSelection().contains(pick.a) || !pickIsDataSource(pick.a))
        return Editor::PickRefused;
    // The manager answers in codes of its own, 1 for a cycle and 2 for too deep a chain. They are
    // translated here so that the caller can tell these refusals from the plain one.
    switch (manager->canBindDataSource(pick.editor.getSelection(), pick.a, pick.property)) {
    case 1: return Editor::PickCycle;
    case 2: return Editor::PickTooDeep;
    default: return Editor::PickHovered;
    }
}

// Properties that take several targets; the others take one.
constexpr int32_t kMultiTargetProperties[] = {
    OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS, OBJECT_PROPERTY_ID_PHYSICS_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_BREAK_EVENT_TARGETS, OBJECT_PROPERTY_ID_COLOR_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_STATE_EVENT_TARGETS, OBJECT_PROPERTY_ID_VARIATION_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_EFFECT_EVENT_TARGETS, OBJECT_PROPERTY_ID_NOPERATION_OPERANDS,
    OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS, OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_HITPOINT_EVENT_TARGETS, OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES,
    OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_TYPES, OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_INSTANCES,
    OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_INSTANCES, OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_TYPES,
    OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_TYPES, OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_SOUND_EVENT_TARGETS, OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, OBJECT_PROPERTY_ID_GLUE_TARGETS,
    OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES, OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_TYPES,
};

// A property missing from the table takes one target, whatever its name suggests:
// OBJECT_PROPERTY_ID_CAMERA_EVENT_TARGETS is not listed, so a new pick replaces the old one.
bool takesSeveralTargets(int32_t property)
{
    for (int32_t id : kMultiTargetProperties)
        if (id == property)
            return true;
    return false;
}

// A picked block becomes a track object of its own (its face user defined), and the building
// regenerates around it.
void makeOwnTrackObject(BuildingSeed& seed, kz::BaseObject* object)
{
    // The wall type has to be set before the rebuild, so that the building is regenerated with
    // this face already user defined.
    seed.setWallType(object, WallType::UserDefined);
    BuildingRows::rebuild(seed);
}

// A registered object is never edited: the editable copy that takes its place in the track is the
// target; the object itself when no copy could be made.
kz::BaseObject* editableCopyOf(Track& track, kz::BaseObject* object)
{
    kz::BaseObject* copy = track.replaceObject(object);
    return copy != nullptr ? copy : object;
}

// The nearest of the part and its ancestors with one of the names; null at the top.
kz::BaseObject* pickClimbTo(kz::BaseObject* part, std::initializer_list<const kz::HashKey*> names)
{
    // The search starts at the part itself and goes up one level at a time, so the nearest match
    // wins and the order of the names does not matter. A null part gives null.
    for (kz::BaseObject* at = part; at != nullptr; at = at->getParent())
        for (const kz::HashKey* name : names)
            if (at->getName() == *name)
                return at;
    return nullptr;
}

} // namespace editor_picking

// Adds what a hit stands for to m_hoverGroup and returns the answer; on a refusal nothing is
// added. expand widens the hover to whole groups, glued bodies or buildings, but has no effect in
// the object picker.
int32_t Editor::pickObject(kz::BaseObject* root, kz::BaseObject* part, bool expand)
{
    using namespace editor_picking;
    kz::BaseObject* a = root;
    kz::BaseObject* p = part;
    // A hit that belongs to no track object is not an error: the answer is PickHovered with
    // nothing added.
    kz::BaseObject* r = GameUtils::getTrackObjectRoot(a);
    if (r == nullptr)
        return PickHovered;
    // An icon is replaced by its object before any test, so that the checks below judge the object
    // and not the icon. The part is then that object's first collision object, if it has one.
    if (kz::BaseObject* standsFor = findObjectOfIcon(r)) {
        a = standsFor;
        p = firstCollisionObject(a);
        r = a;
    }
    if ((definitionFlagsOf(r) & kPickWorldKinds) != 0 || GameUtils::definitionTypeOf(r) == librarytypes::kWorldBounds)
        return PickRefused;
    Track* track = currentTrack();
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    // A glue group's parent stands for the group's body. The parent is kept as the part first,
    // because the next line overwrites a.
    if (GlueGroup* parentGroup = glue != nullptr ? glue->findGroupOfParent(a) : nullptr) {
        p = a;
        a = parentGroup->getBody();
    }
    const ObjectGroupTable* table = track != nullptr ? track->getObjectGroupTable() : nullptr;
    // Ignores null and objects already hovered, so the branches below may add the same object more
    // than once.
    const auto hover = [this](kz::BaseObject* object) {
        if (object != nullptr && !m_hoverGroup.contains(object))
            m_hoverGroup.addObject(object);
    };
    // Without expand, or for an object in no group, only the object itself is hovered.
    const auto hoverWithGroup = [&](kz::BaseObject* object) {
        ObjectGroup* group = expand && table != nullptr ? table->findGroup(object) : nullptr;
        if (group == nullptr) {
            hover(object);
            return;
        }
        for (kz::BaseObject* member : group->getMembers())
            hover(member);
    };
    const bool sceneObject = a != nullptr && a->getName() == pickSceneRootName();
    if (m_mode != ModeObjectPicker) {
        // Rider and bike share one scene object. Climbing from the hit part to the nearest dummy
        // makes them separately selectable; with no dummy above the part the whole object stays.
        if (sceneObject)
            if (kz::BaseObject* dummy = pickClimbTo(p, {&pickRiderDummyName(), &pickBikeDummyName()}))
                a = dummy;
        PhysicsConnectionManager* connections = track != nullptr ? track->getPhysicsConnectionManager() : nullptr;
        PhysicsConnection* connection = connections != nullptr ? connections->findConnection(a) : nullptr;
        BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
        // The first matching branch wins, so a glued body is treated as glue even if it is also
        // part of a building. With expand the body and its object group are hovered, otherwise
        // only the glued child under the pointer.
        if (glue != nullptr && glue->findGroup(a) != nullptr) {
            if (expand) {
                hover(a);
                hoverWithGroup(a);
            } else {
                hover(p != nullptr ? pickBelowTop(p) : a);
            }
        } else if (GameUtils::definitionTypeOf(a) == librarytypes::kGlueHandle) {
            // The handle stands for its glue group. Without expand, or if no group is found for
            // it, the handle alone is hovered so that it can be taken by itself.
            GlueGroup* group = glue != nullptr ? glue->findGroupByHandle(a) : nullptr;
            if (expand && group != nullptr) {
                hover(group->getBody());
                hoverWithGroup(group->getBody());
            } else {
                hover(a);
            }
        } else if (connection != nullptr) {
            kz::BaseObject* first = connection->getPivotObject(0);
            kz::BaseObject* second = connection->getPivotObject(1);
            // The two pivots are hovered only as a pair. If either is missing, the connection's
            // own object takes their place.
            if (first != nullptr && second != nullptr) {
                hover(first);
                hover(second);
            } else {
                hover(a);
            }
        } else if (m_mode == ModeGrab && expand && seeds != nullptr && seeds->findSeedOfObject(a) != nullptr) {
            // In grab mode an expanded pick takes every object of the building, so that it moves
            // as a whole.
            for (kz::BaseObject* object : seeds->findSeedOfObject(a)->getObjects())
                hover(object);
        } else {
            hoverWithGroup(a);
        }
        return PickHovered;
    }
    // The values follow the declaration order of Pick. The last three stay null until the tests
    // below find a dummy or a glued child.
    Pick pick{*this, m_pickerPropertyId, a, p, nullptr, nullptr, nullptr};
    if (sceneObject) {
        kz::BaseObject* dummy = pickClimbTo(p, {&pickRiderDummyName(), &pickBikeDummyName()});
        // A null dummy falls into the else branch and leaves both pointers null, which dummy()
        // reports as no dummy.
        if (dummy != nullptr && dummy->getName() == pickBikeDummyName())
            pick.bike = dummy;
        else
            pick.rider = dummy;
    }
    // The glued child is worked out from the object as hit. Only after that does a glue handle
    // exchange pick.a for the group's body.
    if (glue != nullptr && glue->findGroup(a) != nullptr)
        pick.glued = pickBelowTop(p);
    if (GameUtils::definitionTypeOf(a) == librarytypes::kGlueHandle)
        if (GlueGroup* group = glue != nullptr ? glue->findGroupByHandle(a) : nullptr)
            pick.a = group->getBody();
    // This default is what gets hovered when no table rule matches and the data source rule
    // accepts.
    kz::BaseObject* candidate = pick.a;
    // -1 means that no rule has matched yet. It must stay different from every pick answer,
    // because the loop and the fallback both test for a negative value.
    int32_t answer = -1;
    for (const PickerRule& rule : kPickerRules) {
        for (int32_t id : rule.properties) {
            if (id != pick.property)
                continue;
            candidate = candidateOf(pick, rule.candidate);
            // A null candidate is refused here, so the rules may use theirs without testing it.
            answer = candidate != nullptr ? rule.accepts(pick, candidate) : PickRefused;
        }
        if (answer >= 0)
            break;
    }
    if (answer < 0)
        answer = dataSourceLinkRule(pick);
    if (answer != PickHovered)
        return answer;
    // An object cannot be its own target. This comes after the rule, so a cycle or a chain that is
    // too deep is still reported as such.
    if (m_selection.contains(candidate))
        return PickRefused;
    hover(candidate);
    return PickHovered;
}

// Applies a click in the object picker: objects already held are removed, the others added. For a
// property with one target, an added object replaces the one held.
void Editor::togglePickedTargets(const ObjectGroup& group)
{
    using namespace editor_picking;
    const bool several = takesSeveralTargets(m_pickerPropertyId);
    Track* track = currentTrack();
    BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    // The member list is copied first, because the loop replaces objects in the track and that
    // must not disturb the list it walks.
    kz::DynamicArray<kz::BaseObject*> members(4);
    for (kz::BaseObject* member : group.getMembers())
        members.pushBack(member);
    for (kz::BaseObject* object : members) {
        if (m_pickerGroup.contains(object)) {
            m_pickerGroup.removeMember(object);
            continue;
        }
        // Cleared before each addition, so the last one wins: with a clicked group of three new
        // objects, the third is left as the target.
        if (!several)
            m_pickerGroup.clear();
        // The editable copy must be made before the seed lookup and the addition, so that both
        // work with the object that is now in the track.
        if (track != nullptr && track->isObjectRegistered(object))
            object = editableCopyOf(*track, object);
        if (BuildingSeed* seed = seeds != nullptr ? seeds->findSeedOfObject(object) : nullptr)
            makeOwnTrackObject(*seed, object);
        m_pickerGroup.addObject(object);
    }
    // The menu is told once, after the whole group has been handled, and so sees only the final
    // set.
    FlashCallBacks::updateObjectPickerObjects(m_pickerGroup);
}

void Editor::hoverAreaSelectorContents()
{
    using namespace editor_picking;
    // The cast holds because firstCollisionObject collects only Bullet objects. With an empty
    // selection the result is null and the function returns below.
    auto* body = static_cast<kz::BulletObject*>(firstCollisionObject(m_selection.getFirstMember()));
    auto* world = kz::getService<kz::BulletWorld>();
    if (body == nullptr || body->getBody() == nullptr || world == nullptr)
        return;
    // Contacts are gathered first and picked after the test has ended. Roots and touched parts are
    // parallel lists, so index i names one contact in both.
    AreaSelectorContactResultCallback contacts(*this);
    world->contactTest(body->getBody(), contacts);
    for (int32_t i = 0; i < contacts.getRoots().getCount(); ++i)
        pickObject(contacts.getRoots()[i], contacts.getTouched()[i], true);
}

// Judges one object by its own definition first and by its categories second. Objects without an
// entry and the default camera are always allowed.
bool Editor::isAllowedInSupercross(kz::BaseObject* object) const
{
    using namespace editor_picking;
    const TrackObjectData::Entry* entry = entryOf(object);
    if (entry == nullptr || GameUtils::definitionTypeOf(object) == librarytypes::kDefaultCamera)
        return true;
    const kz::DBNode* objectNode = entry->m_definition.searchNode(ObjectKeys::object);
    const kz::DBValue* proEditor = objectNode != nullptr ? objectNode->getValue(ObjectKeys::gameProEditor) : nullptr;
    // Once an object is marked as pro itself, its own allowance decides alone: a value of 1 admits
    // it whatever its categories say, and a missing value refuses it.
    if (proEditor != nullptr && proEditor->getInt() == 1) {
        const kz::DBValue* allowed = objectNode->getValue(ObjectKeys::allowInSupercross);
        return allowed != nullptr && allowed->getInt() == 1;
    }
    Track* track = currentTrack();
    // Climbs from the subcategory through its parents. One pro category without the allowance
    // refuses the object, even when a category nearer to it is unrestricted.
    for (const TrackObjectCategory* category = track != nullptr ? track->getObjectSubcategory(entry) : nullptr;
         category != nullptr; category = category->parent)
        if (category->proEditor && !category->allowInSupercross)
            return false;
    return true;
}

// Stops at the first object that is not allowed. Without a track there is nothing to object to, so
// the answer is false.
bool Editor::hasObjectsNotAllowedInSupercross() const
{
    Track* track = object_group::currentTrack();
    if (track == nullptr)
        return false;
    for (kz::BaseObject* object : track->getObjects())
        if (!isAllowedInSupercross(object))
            return true;
    return false;
}
