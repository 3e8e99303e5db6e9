/*
 * Decides which property ids can be offered for one object and writes a state per id into an array
 * that the caller owns and indexes by id. The path starts with the bike and rider placeholder
 * rules, continues with the rules that follow from the object's library definition, and ends with
 * steps that look at the live object, its track records and its trigger bindings. These steps
 * share nothing but the array and a small subject struct, and each one writes in place. A later
 * step can therefore undo or rely on an earlier one, which makes the order of calls part of the
 * rules. The array has to be filled with the unsupported state beforehand, because most ids are
 * written only when a rule applies to them.
 */
#include "Source/gameplay/Editor/tObjectPropertySupport.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/Events/tEventBikeControl.h"
#include "Source/gameplay/logic/Events/tEventFire.h"
#include "Source/gameplay/logic/Events/tEventGame.h"
#include "Source/gameplay/logic/Events/tEventLight.h"
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"
#include "Source/gameplay/logic/Events/tEventPlayerState.h"
#include "Source/gameplay/logic/tDataSourceGameVariable.h"
#include "Source/gameplay/logic/tDataSourceVariable.h"
#include "Source/gameplay/logic/tTrigger.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tTerrainModificationRecord.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace property_support {

using Support = ObjectPropertySupport;

// ---- Kinds by definition type ----
constexpr uint32_t kSupportCheckpointFirst = 20;
constexpr uint32_t kSupportCheckpointLast = 22;
constexpr uint32_t kSupportControllerDirections[] = {0x9B21A9E2u, 0x81742A0Bu, 0x26C832B6u, 0x3F4082F8u,
                                                     0x899FC721u, 0x0655D00Eu, 0xB39131FAu, 0x95BB853Cu};

// ---- Definition flags ----
constexpr uint32_t kSupportFlagCheckpoint = 0x400;
// Two bits, 0x80 and 0x40. The test in applyBuildingBlock is for a non-zero overlap, so either bit
// alone marks a block.
constexpr uint32_t kSupportFlagBuildingBlock = 0xC0;
constexpr uint32_t kSupportFlagTerrainDecal = 0x100;
constexpr uint32_t kSupportFlagTerrainHeight = 0x200;
constexpr uint32_t kSupportFlagParticleEffect = 0x2000;
constexpr uint32_t kSupportFlagControllerButton = 0x4000;
// A mask of five bits: 0x4000, 0x400, 0x20, 0x4 and 0x2. It contains the checkpoint bit and the
// controller-button bit, so checkpoints and button triggers take the impulse branch of
// applyFlagIds. One bit in common is enough.
constexpr uint32_t kSupportFlagImpulseSender = 0x4426;
// Wider than the impulse mask: it also contains 0x100 and 0x200, the two terrain bits, as well as
// 0x10 and 0x8. An entry with flags 0x100 overlaps it and so cannot join a glue group, while
// 0x2000 (particle effect) has no bit in common with it.
constexpr uint32_t kSupportFlagLogicNode = 0x473E;

// Trigger kinds of the nodes.
constexpr int32_t kSupportTriggerKindArea = 0;
constexpr int32_t kSupportTriggerKindHit = 2;
constexpr int32_t kSupportSpotLight = 2;

// An inclusive range of ids; a single id is a range of one.
struct IdRange {
    // Sixteen bits hold the ids used here, the highest number written out being 466. The
    // constructors narrow with a cast, so an id above 32767 would change its value without a
    // warning.
    int16_t first;
    int16_t last;
    IdRange(int first_, int last_) : first(static_cast<int16_t>(first_)), last(static_cast<int16_t>(last_)) {}
    // Left implicit on purpose of the lists: it lets single ids and ranges stand side by side, as
    // in {400, 401, {403, 440}, 461}, which covers 400, 401, 403 to 440 and 461 but not 402.
    IdRange(int id) : IdRange(id, id) {} // NOLINT: a single id reads as a range
};
using IdList = std::initializer_list<IdRange>;

// Writes the same state to each id of each range, ends included. Nothing is checked against the
// size of the array, so the ids must lie inside it; a range whose first id is above its last
// writes nothing.
void setIds(int32_t* states, IdList ids, int32_t state)
{
    for (const IdRange& range : ids)
        for (int id = range.first; id <= range.last; ++id)
            states[id] = state;
}

void supportIds(int32_t* states, IdList ids)
{
    setIds(states, ids, Support::Supported);
}

void dropIds(int32_t* states, IdList ids)
{
    setIds(states, ids, Support::Unsupported);
}

// Writes in both cases: a false condition overwrites an earlier Supported with Unsupported. Steps
// that only want to add an id use a plain assignment under an if instead, which leaves the earlier
// state alone when the condition fails.
void setIf(int32_t* states, int id, bool supported)
{
    states[id] = supported ? Support::Supported : Support::Unsupported;
}

// Takes the array by reference so that its length N is deduced from the declaration; a pointer
// would not match. Entries can be added to a list without touching a count.
template <size_t N>
bool isOneOf(uint32_t type, const uint32_t (&types)[N])
{
    for (uint32_t candidate : types)
        if (candidate == type)
            return true;
    return false;
}

// The ids each definition type offers.
struct TypeIds {
    // The id list does not own its elements. They live as long as the table because each row is
    // initialised in place at namespace scope; a list copied out of a temporary row would refer to
    // elements that are gone.
    uint32_t type;
    IdList ids;
};

// Holds the ids that depend on the type alone. Ids that also depend on a current value are left
// out and added by applyCurrentValues: the interval trigger has 140 to 144 here and gets 145
// there, the game variable has 366 here and gets 367 or 368 there. Mind the braces: {{455, 460}}
// is one range of six ids, whereas {455, 460} would be two single ids.
const TypeIds kSupportTypeIds[] = {
    {20, {203, 205}},
    {21, {203, 205}},
    {22, {203, 205}},
    {librarytypes::kFilterGeneric, {86, 89, 90}},
    {librarytypes::kWaterA, {{455, 460}}},
    {librarytypes::kWaterC, {{455, 460}}},
    {librarytypes::kWaterB, {{455, 460}}},
    {librarytypes::kWaterD, {{455, 460}}},
    {librarytypes::kTriggerHit, {{159, 178}, 207, 214, 216}},
    {librarytypes::kEventFire, {191, 192, 193}},
    {librarytypes::kDataSourceRandom, {{389, 393}}},
    {librarytypes::kDataSourceVariable, {111, 112, 113}},
    {librarytypes::kEventColor, {70, 71, 72}},
    {librarytypes::kVibration, {{187, 190}}},
    {librarytypes::kEventObjectTransform, {118, 123, 129, 130, 131}},
    {librarytypes::kAreaCondition, {400, 401, {403, 440}, 461}},
    {librarytypes::kEventBikeControl, {104}},
    {librarytypes::kEventPhysics, {66, 67, 68}},
    {librarytypes::kAreaSelector, {{369, 376}}},
    {librarytypes::kLoopingSound, {6, 8, 9, 316, 317, 318}},
    {librarytypes::kOneShotSound, {5, 7, 9, 316, 317, 318}},
    {librarytypes::kDataSourceSingleOperation, {314, 315}},
    {librarytypes::kFilterGameCondition, {87}},
    {librarytypes::kGlueObject, {22, 24, 221, 223, 224}},
    {librarytypes::kGlueHandle, {221, 224}},
    {librarytypes::kAreaClear, {235, 461}},
    {librarytypes::kDataSourceCurve, {{377, 386}}},
    {librarytypes::kFilterImpulseDelay, {138, 139}},
    {librarytypes::kTriggerPlayerState, {146}},
    {librarytypes::kEventSetPermanentVariable, {{94, 97}}},
    {librarytypes::kEventState, {77, 78, 79}},
    {librarytypes::kEventSound, {180, 181, 182}},
    {librarytypes::kEventAfterburner, {{183, 186}}},
    {librarytypes::kEventVisibility, {63, 64, 65}},
    {librarytypes::kWorldEdge, {454}},
    {librarytypes::kScalableBlock, {454}},
    {librarytypes::kEventCamera, {195}},
    {librarytypes::kTriggerBox, {{147, 153}, {155, 158}, 206, 213, 217}},
    {librarytypes::kTriggerPlate, {{147, 153}, {155, 158}, 206, 213, 217}},
    {librarytypes::kTriggerSphere, {{147, 153}, {155, 158}, 206, 213, 217}},
    {librarytypes::kFilterPlayerCondition, {88}},
    {librarytypes::kDataSourceObjectInfo, {387, 388}},
    {librarytypes::kEventDeveloper, {201, 202}},
    {librarytypes::kBikeHolder, {447}},
    {librarytypes::kFilterImpulseCounter, {98, 99, 100}},
    {librarytypes::kEventDetachBikePart, {179}},
    {librarytypes::kEventBreak, {69}},
    {librarytypes::kEventGame, {73, 74, 75}},
    {librarytypes::kDataSourceDistance, {106, 107, 108}},
    {librarytypes::kDataSourceGameVariable, {366}},
    {librarytypes::kEventVariation, {80, 81, 82}},
    {librarytypes::kForceObject, {283, 284, 286, 287}},
    {librarytypes::kEventSetValue, {132, 133, 134}},
    {librarytypes::kEventEffect, {91, 92, 93}},
    {librarytypes::kEventPlayerState, {83}},
    {librarytypes::kDataSourceOperation, {101, 102, 103}},
    {librarytypes::kDataSourceNOperation, {109, 110}},
    {librarytypes::kEventHitpoint, {135, 136, 137}},
    {librarytypes::kAreaForce, {{296, 313}, 461}},
    {librarytypes::kTriggerInterval, {{140, 144}}},
    {librarytypes::kEventLight, {196, 197, 199, 200}},
    {librarytypes::kPlacedCamera, {337, {345, 348}, {350, 358}, {361, 364}, 461}},
};

// The definition keys that switch ids 22 to 25.
const kz::HashKey& supportSwitchKey(int index)
{
    // The position in this array is the offset from the visibility id, so the order is fixed:
    // index 0 is id 22 and index 2, "drivingline", is id 24. The keys are built on the first call.
    // The index is not checked and must be 0 to 3.
    static const kz::HashKey keys[] = {kz::HashKey("visibility"), kz::HashKey("physics"), kz::HashKey("drivingline"),
                                       kz::HashKey("animation")};
    return keys[index];
}

// The switches of one definition node: the four switches set their ids when present; "color0" sets colour to
// supported, unsupported or absent.
void applySwitches(const kz::DBNode& node, int32_t* states)
{
    // A missing key leaves the state as it was, so a variation that names only "physics" keeps the
    // visibility, driving line and animation states taken from the object node.
    for (int i = 0; i < 4; ++i)
        if (const kz::DBValue* value = node.getValue(supportSwitchKey(i)))
            setIf(states, OBJECT_PROPERTY_ID_VISIBILITY + i, value->getBooleanValue());
    // Colour is handled differently from the four switches: its state is written on each call.
    // When applyVariations runs this again for the matching variation, that node's answer replaces
    // the object's, and a variation node without the key leaves the colour Absent.
    const kz::DBValue* color = node.getValue(ObjectKeys::color[0]);
    states[OBJECT_PROPERTY_ID_COLOR] =
        color == nullptr ? Support::Absent : (color->getBooleanValue() ? Support::Supported : Support::Unsupported);
}

// The variation and add-on variation children.
void applyVariations(const kz::DBNode& objectNode, uint32_t variation, int32_t* states)
{
    // Without a variations node the ids for the variation, the add-on switch and the single
    // add-ons keep the state they came with.
    const kz::DBNode* variations = objectNode.searchNode(ObjectKeys::variations);
    if (variations == nullptr)
        return;
    int variationCount = 0;
    int addCount = 0;
    for (const kz::DBNode* child = variations->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        // The two tests on a child are independent, so a child that carries both keys counts as a
        // variation and as an add-on.
        if (const kz::DBValue* bits = child->getValue(ObjectKeys::variation)) {
            ++variationCount;
            // Compares the whole value and not single bits: a child with value 3 matches variation
            // 3 but neither 1 nor 2. Each matching child is applied in order, so the last one
            // decides where several match.
            if (bits->getDWORDValue() == variation)
                applySwitches(*child, states);
        }
        if (child->getValue(ObjectKeys::addVariation) != nullptr) {
            // Ten consecutive ids exist for add-ons, offsets 0 to 9. An eleventh add-on is still
            // counted but writes nothing, as its offset would run into ids that mean something
            // else.
            if (addCount < 10)
                states[OBJECT_PROPERTY_ID_ADDVARIATION0 + addCount] = Support::Supported;
            ++addCount;
        }
    }
    // A choice needs at least two variations: one child with a variation value gives Unsupported,
    // two give Supported. A single add-on is enough for the add-on id, since it can be on or off.
    setIf(states, OBJECT_PROPERTY_ID_VARIATION, variationCount >= 2);
    setIf(states, OBJECT_PROPERTY_ID_ADDVARIATIONS, addCount >= 1);
}

// Kinds that can never join a glue group.
bool cannotJoinGlueGroup(uint32_t type, uint32_t flags)
{
    static const uint32_t kExcluded[] = {librarytypes::kGlueHandle,
                                         librarytypes::kDrivingLinePoint,
                                         librarytypes::kTriggerBox,
                                         librarytypes::kTriggerPlate,
                                         librarytypes::kTriggerSphere,
                                         librarytypes::kAreaClear,
                                         librarytypes::kConnectionTarget0,
                                         librarytypes::kConnectionTarget1,
                                         librarytypes::kAreaSelector,
                                         librarytypes::kPhysicsActivation,
                                         librarytypes::kPhysicsConnection,
                                         librarytypes::kDefaultCamera,
                                         librarytypes::kVibration,
                                         librarytypes::kWaterA,
                                         librarytypes::kWaterC,
                                         librarytypes::kWaterB,
                                         librarytypes::kWaterD};
    // The flag masks catch whole families of types that the list does not name. With flags 0x200
    // the logic mask gives 0x200, so a terrain height stamp is excluded although its type is not
    // listed.
    return isOneOf(type, kExcluded) || (flags & kSupportFlagCheckpoint) != 0 || (flags & kSupportFlagLogicNode) != 0;
}

// The ids of the definition type.
void applyTypeIds(const TrackObjectData::Entry& definition, const kz::DBNode* objectNode, int32_t* states)
{
    // The loop goes on after a match, so the ids of several rows with the same type would add up.
    // A type without a row gets nothing here.
    for (const TypeIds& row : kSupportTypeIds)
        if (row.type == definition.m_id)
            supportIds(states, row.ids);
    // Has to come after the definition's switches and after 464 was granted in definitionSupport,
    // because it takes back what those steps may have offered to a glue handle.
    if (definition.m_id == librarytypes::kGlueHandle)
        dropIds(states, {OBJECT_PROPERTY_ID_PHYSICS, OBJECT_PROPERTY_ID_DRIVINGLINE, 464});
    // Nine group keys map to the nine ids 226 to 234: a definition with group[3] offers 229. These
    // come on top of 235 and 461 from the table. The node can be null when the definition has no
    // object node, hence the test.
    if (definition.m_id == librarytypes::kAreaClear && objectNode != nullptr)
        for (int k = 0; k <= 8; ++k)
            if (objectNode->getValue(ObjectKeys::group[k]) != nullptr)
                states[226 + k] = Support::Supported;
}

// The first definition-flag rule that applies.
void applyFlagIds(uint32_t type, uint32_t flags, int32_t* states)
{
    // One chain, so an entry receives the ids of one category at most. With flags 0x4100 the
    // impulse branch is taken and the terrain decal ids are not considered. Inside that branch the
    // order counts too: a condition filter gets 219 and 220 even when its flags contain the
    // controller-button bit.
    static const uint32_t kConditionFilters[] = {librarytypes::kFilterGeneric, librarytypes::kFilterGameCondition,
                                                 librarytypes::kFilterPlayerCondition};
    if ((flags & kSupportFlagImpulseSender) != 0) {
        states[OBJECT_PROPERTY_ID_STATE] = Support::Supported;
        if (isOneOf(type, kConditionFilters))
            supportIds(states, {219, 220});
        else if (type == librarytypes::kFilterImpulseSplitter)
            supportIds(states, {218});
        else if ((flags & kSupportFlagControllerButton) != 0)
            supportIds(states, {394, 395, 397, 398, 399});
        else if (isOneOf(type, librarytypes::kTriggerAreaTypes) || type == librarytypes::kTriggerHit)
            supportIds(states, {209});
        else
            supportIds(states, {208});
    } else if ((flags & kSupportFlagTerrainDecal) != 0) {
        // An entry with both terrain bits is treated as a decal stamp here and gets 288 and 290.
        // The height type can still be added by applyTerrainStamp, which goes by the flags of the
        // stamp's decal polygons.
        supportIds(states, {288, 290});
    } else if ((flags & kSupportFlagTerrainHeight) != 0) {
        supportIds(states, {289, 290, 295});
    } else if ((flags & kSupportFlagParticleEffect) != 0) {
        supportIds(states, {4, {58, 61}});
    }
}

// The value is looked up for the given variation. A missing value, zero, a negative number and NaN
// all give false, as none of them compares greater than zero.
bool hasPositiveHitpoints(const TrackObjectData::Entry& definition, uint32_t variation)
{
    const kz::DBValue* value =
        ObjectProperty::getValue(ObjectProperty::definitionOf(&definition), variation, ObjectKeys::hitpoints);
    return value != nullptr && value->getFloatValue() > 0.0f;
}

// ---- What the object-dependent steps read ----

// Everything the steps after the definition read, gathered once.
struct SupportSubject {
    // The object must be set and non-null before a step runs. The definition, type and flags stay
    // at their defaults until supportOfDefinedObject fills them, so the placeholder step, which
    // runs earlier, must not read them. The pointers are borrowed for the length of one query, and
    // track and triggers may be null; the steps test them before use.
    kz::BaseObject* object = nullptr;
    const TrackObjectData::Entry* definition = nullptr;
    uint32_t type = 0;
    uint32_t flags = 0;
    Track* track = nullptr;
    TriggerSystemManager* triggers = nullptr;

    // Without a trigger system nothing counts as bound, and the answer then rests on the object's
    // current values alone.
    bool bound(int propertyId) const
    {
        return triggers != nullptr && triggers->findBinding(object, propertyId) != nullptr;
    }
    // Whether the switch is on or this property of the object is bound.
    bool onOrBound(bool on, int propertyId) const { return on || bound(propertyId); }
    // A null candidate is answered with false, which lets parentIsGlueObject pass the parent of a
    // root object without a test of its own. A missing track or glue manager gives false as well.
    bool isGlueObject(kz::BaseObject* candidate) const
    {
        GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
        return candidate != nullptr && glue != nullptr && glue->findGroup(candidate) != nullptr;
    }
    bool parentIsGlueObject() const { return isGlueObject(object->getParent()); }
};

// Returns the size of the whole list and not the number just added, so the list passed in should
// be empty; the callers here each pass a new one. The list is also a result: applyLights and
// applyTerrainStamp go through its objects afterwards.
int32_t countOfKind(kz::BaseObject* object, uint8_t kind, uint8_t subKind, kz::ObjectList& list)
{
    object->collectObjectsOfKind(list, kind, subKind, false, kz::OBJECT_VARIATION_ALL);
    return list.getCount();
}

bool hasGraphicsKind(kz::BaseObject* object, uint8_t subKind)
{
    kz::ObjectList list;
    return countOfKind(object, kz::OBJECT_TYPE_GRAPHICS, subKind, list) > 0;
}

// The bike and rider placeholders: the player bike's settings.
void applyPlaceholders(const SupportSubject& subject, int32_t* states)
{
    // Leaves the array untouched for an object that is neither placeholder. It runs before the
    // definition steps, so where a placeholder also has a definition, its rules can overwrite the
    // states set here.
    const bool rider = ObjectProperty::isRiderPlaceholder(subject.object);
    if (!rider && !ObjectProperty::isBikePlaceholder(subject.object))
        return;
    // Without a track or a local bike the defaults are world gravity on and no invulnerability.
    // Toughness or durability is then offered, and object gravity only when id 42 is bound.
    const Bike* bike = subject.track != nullptr ? subject.track->getLocalBike(0) : nullptr;
    // The object gravity is offered while the part's world gravity is off, or when bound.
    const bool worldGravityDisabled =
        bike != nullptr && (rider ? bike->m_riderDisableWorldGravity : bike->m_bikeDisableWorldGravity);
    if (rider) {
        supportIds(states, {22, 441, 443, 444, 28, 446, 29, 31, 33, 34, 36, 38, 41, 42, 45, 46});
        // Comes after the id list because it writes both outcomes. An invulnerable rider whose
        // switch 441 is not bound gets Unsupported, and a list applied later could turn the id on
        // again. The bike branch does the same with 325.
        setIf(states, OBJECT_PROPERTY_ID_RIDER_TOUGHNESS,
              subject.onOrBound(bike == nullptr || !bike->getRiderInvulnerability(), 441));
    } else {
        supportIds(states, {22, {325, 330}, 27, {331, 336}, 29, 31, 33, 34, 36, 38, 41, 42, 45, 46});
        setIf(states, OBJECT_PROPERTY_ID_BIKE_DURABILITY,
              subject.onOrBound(bike == nullptr || !bike->getBikeInvulnerability(), 325));
    }
    setIf(states, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_GRAVITY, subject.onOrBound(worldGravityDisabled, 42));
    dropIds(states, {OBJECT_PROPERTY_ID_OBJECT_GROUP, OBJECT_PROPERTY_ID_GLUE_GROUP});
}

// A glued object.
void applyGlued(const SupportSubject& subject, bool hasBodies, int32_t* states)
{
    // Dropping the physics id here has an effect further on: applyRigidBodies stops when physics
    // is not supported. A glued object therefore receives its body ids from this step, 29, 47, 44
    // and, unless it is a force object, 30, and not the longer list of a free object. It has to
    // run after the definition's switches, which may have offered physics.
    if (!subject.parentIsGlueObject())
        return;
    dropIds(states, {OBJECT_PROPERTY_ID_PHYSICS, OBJECT_PROPERTY_ID_DRIVINGLINE});
    states[OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP] = Support::Supported;
    if (!hasBodies)
        return;
    supportIds(states, {29, 47, 44});
    if (subject.type != librarytypes::kForceObject)
        states[30] = Support::Supported;
}

// Whether the object is a block of one of the track's building seeds.
bool isSeedBlock(const SupportSubject& subject)
{
    const BuildingSeedManager* seeds = subject.track != nullptr ? subject.track->getBuildingSeedManager() : nullptr;
    return seeds != nullptr && seeds->isObjectInAnySeed(subject.object);
}

// A block of a building seed joins neither glue nor object groups.
void applyBuildingBlock(const SupportSubject& subject, int32_t* states)
{
    // Runs after definitionSupport, which offers the glue group to types that are not excluded.
    // The cheap flag test comes first, so the seeds are searched only for blocks.
    if ((subject.flags & kSupportFlagBuildingBlock) != 0 && isSeedBlock(subject))
        dropIds(states, {OBJECT_PROPERTY_ID_GLUE_GROUP, OBJECT_PROPERTY_ID_OBJECT_GROUP});
}

// Controller-button triggers of a direction.
void applyControllerDirections(const SupportSubject& subject, int32_t* states)
{
    // Fills the gap in the list of applyFlagIds, which gives button triggers 394, 395 and 397 to
    // 399. Only the listed direction types get 396 as well.
    if ((subject.flags & kSupportFlagControllerButton) != 0 && isOneOf(subject.type, kSupportControllerDirections))
        states[396] = Support::Supported;
}

// ---- Ids that the current values of the object's record switch on ----

void applyVariableSource(const SupportSubject& subject, int32_t* states)
{
    // A dynamic_cast of a null pointer gives null, so the single test below covers a missing
    // trigger system, an object without a data source and a source of another class. The other
    // steps that cast their record use the same pattern.
    auto* source = dynamic_cast<TriggerSystem::DataSourceVariable*>(
        subject.triggers != nullptr ? subject.triggers->findDataSource(subject.object) : nullptr);
    if (source == nullptr || !subject.onOrBound(source->getInterpolate(), 113))
        return;
    // Id 114 selects the interpolation type and 115 to 117 are its parameters. Smooth uses 115 and
    // 117, linear uses 116. When 114 is bound the current type does not settle which parameters
    // matter, so the three are offered together. Another type offers none of them.
    states[114] = Support::Supported;
    if (subject.bound(114))
        supportIds(states, {115, 116, 117});
    else if (source->getInterpolationType() == TriggerSystem::DataSourceVariable::InterpolationSmooth)
        supportIds(states, {115, 117});
    else if (source->getInterpolationType() == TriggerSystem::DataSourceVariable::InterpolationLinear)
        supportIds(states, {116});
}

void applyGameVariableSource(const SupportSubject& subject, int32_t* states)
{
    auto* source = dynamic_cast<TriggerSystem::DataSourceGameVariable*>(
        subject.triggers != nullptr ? subject.triggers->findDataSource(subject.object) : nullptr);
    if (source == nullptr)
        return;
    // Values 1 to 6 offer 367 and value 7 offers 368; for example, variable 3 gives 367 alone and
    // variable 0 gives neither. A bound 366 gives both, since the variable is then not fixed.
    const int32_t variable = source->getVariable();
    const bool bound = subject.bound(366);
    if (bound || (variable >= 1 && variable <= 6))
        states[367] = Support::Supported;
    if (bound || variable == 7)
        states[368] = Support::Supported;
}

void applyIntervalTrigger(const SupportSubject& subject, int32_t* states)
{
    // Id 144 is the switch and 145 depends on it: 145 appears while the switch is on or bound.
    auto* trigger = dynamic_cast<TriggerSystem::TriggerInterval*>(
        subject.triggers != nullptr ? subject.triggers->findTrigger(subject.object) : nullptr);
    if (trigger != nullptr && subject.onOrBound(trigger->disableAfterImpulses, 144))
        states[145] = Support::Supported;
}

TriggerSystem::Event* eventOf(const SupportSubject& subject)
{
    return subject.triggers != nullptr ? subject.triggers->findEvent(subject.object) : nullptr;
}

// The position offset while the event moves its targets, the angles while it turns them, and
// the set-rotation switch for turns in world axes (each also when its switch is bound).
void applyTransformEvent(const SupportSubject& subject, int32_t* states)
{
    const auto* event = dynamic_cast<const TriggerSystem::EventObjectTransform*>(eventOf(subject));
    if (event == nullptr)
        return;
    // Both ends name enumeration constants, and the ids between them are included. An id inserted
    // between the two in the enumeration would be offered along with them. Position and rotation
    // are decided separately, so an event that only turns its targets skips this and still gets
    // the rotation ids.
    if (subject.onOrBound(event->transformPosition, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION))
        supportIds(states, {{OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION_LOCAL,
                             OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Z}});
    if (!subject.onOrBound(event->transformRotation, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION))
        return;
    supportIds(states, {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_LOCAL,
                        {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_X, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_Z}});
    // Reached only while rotation is on or bound. The switch is negated: local rotation hides the
    // set-rotation id, unless the local switch itself is bound.
    if (subject.onOrBound(!event->rotationLocal, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_LOCAL))
        states[OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_SET] = Support::Supported;
}

// The index and the reset of the two resets, or of a bound type.
void applyPlayerStateEvent(const SupportSubject& subject, int32_t* states)
{
    using TriggerSystem::EventPlayerState;
    const auto* event = dynamic_cast<const EventPlayerState*>(eventOf(subject));
    if (event == nullptr)
        return;
    // For another type that is not bound, neither the value nor the reset id is offered.
    const bool reset = event->getType() == EventPlayerState::kTypeResetToCheckpoint ||
                       event->getType() == EventPlayerState::kTypeResetToDrivingLine;
    if (subject.onOrBound(reset, OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_TYPE))
        supportIds(states, {OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE, OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_RESET});
}

void applyFocusTarget(const CameraObject& camera, int32_t* states)
{
    // At most one of the two ids is offered: target type 1 gives 359, type 2 gives 360, and
    // another value gives neither. Both kinds of camera use this.
    if (camera.getDofFocusTargetType() == 1)
        states[359] = Support::Supported;
    else if (camera.getDofFocusTargetType() == 2)
        states[360] = Support::Supported;
}

CameraObjectManager* camerasOf(const SupportSubject& subject)
{
    return subject.track != nullptr ? subject.track->getCameraObjectManager() : nullptr;
}

// The default camera has no row in the type table, so its camera ids come from here and depend on
// the track having a record for the object. Without a record the step changes nothing.
void applyDefaultCamera(const SupportSubject& subject, int32_t* states)
{
    CameraObjectManager* cameras = camerasOf(subject);
    const CameraObjectDefault* camera = cameras != nullptr ? cameras->findDefaultCamera(subject.object) : nullptr;
    if (camera == nullptr)
        return;
    supportIds(states, {338, 339, {341, 344}, {351, 356}, 358, {361, 365}, 461});
    if (camera->getRelativeObjectType() == CameraObjectDefault::RelativeObject)
        states[340] = Support::Supported;
    applyFocusTarget(*camera, states);
    // Comes last in the step and takes back ids that earlier steps may have set: 23 and 24 by the
    // definition's "physics" and "drivingline" switches, 29 by applyGlued.
    dropIds(states, {464, 24, 23, 29});
}

void applyPlacedCamera(const SupportSubject& subject, int32_t* states)
{
    CameraObjectManager* cameras = camerasOf(subject);
    const CameraObject* camera = cameras != nullptr ? cameras->findCamera(subject.object) : nullptr;
    if (camera == nullptr)
        return;
    // The fixed ids of a placed camera are in the type table; 349 depends on the record and is
    // offered only for target type 1 on an object without a parent.
    if (camera->getTargetType() == 1 && subject.object->getParent() == nullptr)
        states[349] = Support::Supported;
    applyFocusTarget(*camera, states);
}

void applyActivationObject(const SupportSubject& subject, int32_t* states)
{
    // Wipes what the definition and glue steps wrote, including common ids such as 465 and 466, so
    // that an activation object starts over with this short list. Steps that run after
    // applyCurrentValues can still add ids, for example 463 for a member of an object group.
    ObjectPropertySupport::preset(states);
    supportIds(states, {449, 451, 452, 453, 461});
    const PhysicsActivationObject* activation =
        subject.track != nullptr ? subject.track->getPhysicsActivation() : nullptr;
    if (activation != nullptr && activation->getFollowMode() == PhysicsActivationObject::FollowCustomObject)
        states[450] = Support::Supported;
}

void applySoundParameters(const SupportSubject& subject, int32_t* states)
{
    SoundObjectManager* sounds = subject.track != nullptr ? subject.track->getSoundObjectManager() : nullptr;
    const SoundObjectRecord* sound = sounds != nullptr ? sounds->findSound(subject.object) : nullptr;
    if (sound == nullptr)
        return;
    // Parameters map to 320 to 323, with 319 switched on alongside the first. A sound with two
    // parameters gives 319, 320 and 321; one with none gives nothing; with six, the limit of four
    // keeps the loop from writing 324 and beyond.
    const int32_t count = sound->getParameterCount();
    for (int32_t j = 0; j < count && j < 4; ++j)
        supportIds(states, {319, 320 + j});
}

// A physics connection offers the ids of its targets, type and preset.
void applyPhysicsConnection(const SupportSubject& subject, int32_t* states)
{
    // Hands the array itself to the connection, which writes its own ids, so the array must have
    // its full size here. The type has no row in the table.
    const PhysicsConnectionManager* connections =
        subject.track != nullptr ? subject.track->getPhysicsConnectionManager() : nullptr;
    if (const PhysicsConnection* connection = connections != nullptr ? connections->findConnection(subject.object) : nullptr)
        connection->collectSupportedProperties(states);
}

// A force object's target, while it pushes towards one or its type is bound.
void applyForceObject(const SupportSubject& subject, int32_t* states)
{
    const ForceObjectManager* forces = subject.track != nullptr ? subject.track->getForceObjectManager() : nullptr;
    const ForceObjectRecord* force = forces != nullptr ? forces->findForce(subject.object) : nullptr;
    if (force != nullptr &&
        subject.onOrBound(force->getType() == ForceObjectTypeTarget, OBJECT_PROPERTY_ID_FORCE_OBJECT_TYPE))
        states[OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET] = Support::Supported;
}

// An area condition's target object, while the target object is its reference point.
void applyAreaCondition(const SupportSubject& subject, int32_t* states)
{
    const AreaConditionManager* areas = subject.track != nullptr ? subject.track->getAreaConditionManager() : nullptr;
    const AreaConditionRecord* area = areas != nullptr ? areas->findAreaCondition(subject.object) : nullptr;
    // The record's current target type alone decides here; unlike in applyForceObject, a binding
    // is not consulted.
    if (area != nullptr && area->getTargetType() == AREA_CONDITION_TARGET_OBJECT)
        states[OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_OBJECT] = Support::Supported;
}

// The game event's targets while it acts on a custom object (or its character type is bound).
void applyGameEvent(const SupportSubject& subject, int32_t* states)
{
    using TriggerSystem::EventGame;
    const auto* event = dynamic_cast<const EventGame*>(eventOf(subject));
    if (event != nullptr && subject.onOrBound(event->characterType == EventGame::kCharacterCustomObject,
                                              OBJECT_PROPERTY_ID_GAME_EVENT_GAME_CHARACTER_TYPE))
        states[OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS] = Support::Supported;
}

// The bike-control value for every control but a bail out (or while the type is bound).
void applyBikeControlEvent(const SupportSubject& subject, int32_t* states)
{
    using TriggerSystem::EventBikeControl;
    const auto* event = dynamic_cast<const EventBikeControl*>(eventOf(subject));
    if (event != nullptr && subject.onOrBound(event->getControlType() != EventBikeControl::kTypeBailOut,
                                              OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_TYPE))
        states[OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_VALUE] = Support::Supported;
}

// Dispatches on the definition type, so at most one of these steps runs per object. It follows the
// definition and glue steps because some cases take ids back, and the activation case clears the
// whole array.
void applyCurrentValues(const SupportSubject& subject, int32_t* states)
{
    switch (subject.type) {
    case librarytypes::kDataSourceVariable:
        applyVariableSource(subject, states);
        break;
    case librarytypes::kDataSourceGameVariable:
        applyGameVariableSource(subject, states);
        break;
    case librarytypes::kTriggerInterval:
        applyIntervalTrigger(subject, states);
        break;
    case librarytypes::kEventObjectTransform:
        applyTransformEvent(subject, states);
        break;
    case librarytypes::kEventPlayerState:
        applyPlayerStateEvent(subject, states);
        break;
    case librarytypes::kEventGame:
        applyGameEvent(subject, states);
        break;
    case librarytypes::kEventBikeControl:
        applyBikeControlEvent(subject, states);
        break;
    case librarytypes::kLoopingSound:
    case librarytypes::kOneShotSound:
        applySoundParameters(subject, states);
        break;
    case librarytypes::kPhysicsActivation:
        applyActivationObject(subject, states);
        break;
    case librarytypes::kDefaultCamera:
        applyDefaultCamera(subject, states);
        break;
    case librarytypes::kPlacedCamera:
        applyPlacedCamera(subject, states);
        break;
    case librarytypes::kPhysicsConnection:
        applyPhysicsConnection(subject, states);
        break;
    case librarytypes::kForceObject:
        applyForceObject(subject, states);
        break;
    case librarytypes::kAreaCondition:
        applyAreaCondition(subject, states);
        break;
    default:
        break;
    }
}

// Terrain stamps: a decal polygon of the stamp with the decal material offers the colour switch,
// one with the height material the height type; with the colour switch on offer, the stamp's
// record says whether colourising and alpha are.
void applyTerrainStamp(const SupportSubject& subject, int32_t* states)
{
    using kz::graphics::engine::DecalPolygonData;
    // Either terrain bit is enough. Which ids follow is then read from the decal polygons and not
    // from the definition flags.
    if ((subject.flags & (kSupportFlagTerrainDecal | kSupportFlagTerrainHeight)) == 0)
        return;
    kz::ObjectList decals;
    // The returned count is not needed; the call is made to fill the list. Objects that are not
    // decal polygons or have no decal data are passed over.
    countOfKind(subject.object, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DECAL_POLYGON, decals);
    for (int32_t i = 0; i < decals.getCount(); ++i) {
        const auto* polygon = dynamic_cast<const kz::graphics::engine::DecalPolygonObject*>(decals[i]);
        const DecalPolygonData* decal = polygon != nullptr ? polygon->getDecal() : nullptr;
        if (decal == nullptr)
            continue;
        // The two flags are tested independently, so a stamp can offer the height type and the
        // colour switch together, from one polygon or from several.
        if ((decal->getFlags() & DecalPolygonData::FlagHeightMaterial) != 0)
            states[OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_TYPE] = Support::Supported;
        if ((decal->getFlags() & DecalPolygonData::FlagDecalMaterial) != 0)
            states[OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED] = Support::Supported;
    }
    // Reads the state that the loop has just left in the array, which is one reason the array must
    // hold defined values before the first step. A stamp without a colour switch keeps its
    // colourising and alpha states as they are.
    if (states[OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED] != Support::Supported)
        return;
    const TerrainModificationManager* stamps =
        subject.track != nullptr ? subject.track->getTerrainModificationManager() : nullptr;
    const TerrainModificationRecord* record = stamps != nullptr ? stamps->findModification(subject.object) : nullptr;
    if (record == nullptr)
        return;
    // Written in both directions, so the record overrules the states that earlier steps left for
    // these two ids.
    setIf(states, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE, record->isColorizable());
    setIf(states, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, record->hasAlpha());
}

// A block of a building: the building's settings instead of its own colour and favourites.
void applyBuildingIds(const SupportSubject& subject, int32_t* states)
{
    // Depends on membership of a seed alone, without the flag test that applyBuildingBlock makes.
    const BuildingSeedManager* seeds = subject.track != nullptr ? subject.track->getBuildingSeedManager() : nullptr;
    const BuildingSeed* seed = seeds != nullptr ? seeds->findSeedOfObject(subject.object) : nullptr;
    if (seed == nullptr)
        return;
    supportIds(states, {{0, 2}, 236, 237, 239});
    if (seed->hasBrokenChoice(subject.object))
        states[OBJECT_PROPERTY_ID_BROKEN_WALL] = Support::Supported;
    if (seed->getDefinition() != nullptr && seed->getDefinition()->colorizable)
        states[OBJECT_PROPERTY_ID_COLORIZE_BUILDING] = Support::Supported;
    // Comes after the definition steps, which wrote the colour state and granted 464; done
    // earlier, both would be set again.
    dropIds(states, {OBJECT_PROPERTY_ID_COLOR, 464});
}

// Lights, unless the object is a glue object.
void applyLights(const SupportSubject& subject, int32_t* states)
{
    // Tests the object itself and not its parent, so an object that is part of a glue group can
    // still offer its light ids.
    if (subject.isGlueObject(subject.object))
        return;
    kz::ObjectList lights;
    if (countOfKind(subject.object, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT, lights) == 0)
        return;
    // Three ids go with any light. A checkpoint gets 54 in addition but not 52, a fixed lamp gets
    // neither, and other objects get both.
    supportIds(states, {50, 51, 53});
    if ((subject.flags & kSupportFlagCheckpoint) == 0 && subject.type != librarytypes::kFixedLamp)
        states[52] = Support::Supported;
    if (subject.type != librarytypes::kFixedLamp)
        states[54] = Support::Supported;
    // One spot light among the lights is enough for 55 and 56; further ones write the same state
    // again.
    for (int32_t i = 0; i < lights.getCount(); ++i) {
        const auto* light = dynamic_cast<const kz::graphics::engine::LightObject*>(lights[i]);
        if (light != nullptr && light->getLightType() == kSupportSpotLight)
            supportIds(states, {55, 56});
    }
}

// Rigid bodies and the advanced physics.
void applyRigidBodies(const SupportSubject& subject, kz::ObjectList& bodies, int32_t* states)
{
    // Without a rigid body the physics switch is withdrawn even when the definition offers it.
    if (bodies.getCount() == 0) {
        states[OBJECT_PROPERTY_ID_PHYSICS] = Support::Unsupported;
        return;
    }
    // Also stops for glued objects and default cameras whose physics id was dropped earlier, and
    // for definitions that never switched physics on.
    if (states[OBJECT_PROPERTY_ID_PHYSICS] != Support::Supported)
        return;
    supportIds(states, {29, 38, 34, 36, 48, 49, 42});
    if (hasPositiveHitpoints(*subject.definition, subject.object->getVariation()))
        states[OBJECT_PROPERTY_ID_HITPOINTS] = Support::Supported;
    // Together with the next test this makes three cases: a force object gets neither 44 nor 30,
    // 32, 39 and 40; a force area gets the second group without 44; other types get both.
    if (subject.type != librarytypes::kForceObject && subject.type != librarytypes::kAreaForce)
        states[44] = Support::Supported;
    if (subject.type != librarytypes::kForceObject)
        supportIds(states, {30, 32, 39, 40});
    // Offers 47 to a root object without a sound record; a missing sound manager counts as no
    // record. Glued objects, which have a parent, get 47 from applyGlued instead.
    SoundObjectManager* sounds = subject.track != nullptr ? subject.track->getSoundObjectManager() : nullptr;
    if (subject.object->getParent() == nullptr && (sounds == nullptr || sounds->findSound(subject.object) == nullptr))
        states[47] = Support::Supported;
    // The flags of the first body stand for the whole object. The list cannot be empty here, as
    // that case returned above. Id 42 is the world gravity switch, and 43 follows when it is off
    // or bound.
    const auto* first = dynamic_cast<const kz::BulletObject*>(bodies[0]);
    const bool gravityOff = first != nullptr && (first->getPhysicsFlags() & kz::BulletObject::CustomGravity) != 0;
    if (subject.onOrBound(gravityOff, 42))
        states[43] = Support::Supported;
}

// Area and hit triggers.
void applyTriggerKind(const SupportSubject& subject, int32_t* states)
{
    // Goes by the kind of the live trigger, so an object whose trigger is not registered with the
    // trigger system gets none of the four ids.
    const TriggerSystem::Trigger* trigger =
        subject.triggers != nullptr ? subject.triggers->findTrigger(subject.object) : nullptr;
    if (trigger != nullptr && (trigger->getTriggerKind() == kSupportTriggerKindArea ||
                               trigger->getTriggerKind() == kSupportTriggerKindHit))
        supportIds(states, {210, 211, 212, 215});
}

// A light event's colour, while it recolours the lights or its colour switch is bound.
void applyLightEvent(const SupportSubject& subject, int32_t* states)
{
    const TriggerSystem::Event* event = subject.triggers != nullptr ? subject.triggers->findEvent(subject.object) : nullptr;
    const auto* light = dynamic_cast<const TriggerSystem::EventLight*>(event);
    if (light != nullptr && subject.onOrBound(light->getChangeColor(), OBJECT_PROPERTY_ID_LIGHT_EVENT_CHANGE_COLOR))
        states[OBJECT_PROPERTY_ID_LIGHT_EVENT_COLOR] = Support::Supported;
}

// A fire event's amount, while it sets the fire amount or its type is bound.
void applyFireEvent(const SupportSubject& subject, int32_t* states)
{
    const auto* fire = dynamic_cast<const TriggerSystem::EventFire*>(eventOf(subject));
    if (fire != nullptr &&
        subject.onOrBound(fire->getFireMode() == TriggerSystem::EventFire::kModeSet, OBJECT_PROPERTY_ID_FIRE_EVENT_TYPE))
        states[OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT] = Support::Supported;
}

// The selector of a checkpoint's respawn markers, while custom spawn gives its first line one.
void applyCustomSpawn(const SupportSubject& subject, int32_t* states)
{
    if ((subject.flags & kSupportFlagCheckpoint) == 0 || subject.track == nullptr)
        return;
    const Checkpoint* checkpoint = subject.track->findCheckpoint(subject.object);
    if (checkpoint != nullptr && checkpoint->hasLineMarker(0))
        states[OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT] = Support::Supported;
}

// Members of the track's object groups.
void applyObjectGroup(const SupportSubject& subject, int32_t* states)
{
    ObjectGroupTable* groups = subject.track != nullptr ? subject.track->getObjectGroupTable() : nullptr;
    if (groups != nullptr && groups->findGroup(subject.object) != nullptr)
        states[463] = Support::Supported;
}

// The library entry that a "broken_effect" text names by its first field; null when the field
// is not a whole number or names no entry.
const TrackObjectData::Entry* brokenEffectEntry(const kz::DBValue& value)
{
    const auto text = value.toString();
    const std::string field(text.getData(), text.getLength());
    // Without a semicolon find returns npos and substr keeps the whole text. "12;0.5" gives "12",
    // and ";0.5" gives an empty field, which ends in null.
    const std::string first = field.substr(0, field.find(';'));
    if (first.empty())
        return nullptr;
    char* end = nullptr;
    // strtoul reports overflow through errno but does not reset it on success, so an older error
    // would otherwise be taken for a failed conversion.
    errno = 0;
    // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while "010" is octal
    // and gives 8.
    const unsigned long id = std::strtoul(first.c_str(), &end, 0);
    // Rejects overflow, a field without digits and trailing characters such as "12a". The last
    // test matters where unsigned long has 64 bits: a larger id would otherwise be cut to 32 bits
    // and could name a different entry.
    if (errno != 0 || end == first.c_str() || *end != '\0' || id > 0xFFFFFFFFul)
        return nullptr;
    using kz::graphics::engine::ObjectCollection;
    auto* library = kz::getService<ObjectCollection>();
    return library != nullptr ? library->findEntry(static_cast<uint32_t>(id), false) : nullptr;
}

// The force factor of particle effects, and hit points of glued objects.
void applyEffects(const SupportSubject& subject, int32_t* states)
{
    if (subject.type != librarytypes::kGlueObject && subject.type != librarytypes::kAreaForce &&
        hasGraphicsKind(subject.object, kz::OBJECT_TYPE_PARTICLE_EFFECTOR))
        states[OBJECT_PROPERTY_ID_FORCE_FACTOR] = Support::Supported;
    std::vector<const kz::DBNode*> nodes;
    ObjectProperty::collectVariationNodes(ObjectProperty::definitionOf(subject.definition),
                                          subject.object->getVariation(), nodes);
    if (nodes.empty())
        return;
    // Looks at the first of the collected nodes only. The effect is a separate library entry and
    // not part of the object, so its prototype is searched for a particle effector.
    const kz::DBValue* effect = nodes[0]->getValue(ObjectKeys::brokenEffect);
    const TrackObjectData::Entry* entry = effect != nullptr ? brokenEffectEntry(*effect) : nullptr;
    kz::BaseObject* prototype = entry != nullptr ? entry->getPrototypeObject() : nullptr;
    if (subject.type != librarytypes::kNoBrokenEffectForce && prototype != nullptr &&
        hasGraphicsKind(prototype, kz::OBJECT_TYPE_PARTICLE_EFFECTOR))
        states[OBJECT_PROPERTY_ID_FORCE_FACTOR] = Support::Supported;
    // Placed in the last step so that it overrules the hit points that definitionSupport may have
    // granted.
    if (subject.parentIsGlueObject())
        states[OBJECT_PROPERTY_ID_HITPOINTS] = Support::Unsupported;
}

// The steps after the placeholders, for an object with a definition.
void supportOfDefinedObject(SupportSubject& subject, const TrackObjectData::Entry& definition, int32_t* states)
{
    // Fills the subject first, because the steps below read the definition, type and flags. The
    // order that follows matters in several places: glue comes before rigid bodies, which read the
    // physics state it may drop; the current values come early because one case clears the array;
    // the effects come last to withdraw hit points of glued objects.
    kz::BaseObject* object = subject.object;
    subject.definition = &definition;
    subject.type = definition.m_id;
    subject.flags = definition.gameGroupFlags;
    ObjectPropertySupport::getDefinitionSupport(definition, object->getVariation(), states);
    // Collected once and used twice: applyGlued only needs to know whether there are bodies,
    // applyRigidBodies also reads the first one.
    kz::ObjectList bodies;
    countOfKind(object, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, bodies);
    applyGlued(subject, bodies.getCount() > 0, states);
    applyBuildingBlock(subject, states);
    applyControllerDirections(subject, states);
    applyCurrentValues(subject, states);
    applyTerrainStamp(subject, states);
    applyBuildingIds(subject, states);
    applyLights(subject, states);
    applyRigidBodies(subject, bodies, states);
    applyTriggerKind(subject, states);
    applyLightEvent(subject, states);
    applyFireEvent(subject, states);
    applyCustomSpawn(subject, states);
    applyObjectGroup(subject, states);
    // Withdraws the particle sound switch from an object without a sound, whatever the
    // definition's rules have set.
    if (!hasGraphicsKind(object, kz::OBJECT_TYPE_SOUND))
        states[OBJECT_PROPERTY_ID_PARTICLE_SOUND_ENABLED] = Support::Unsupported;
    applyEffects(subject, states);
}

// What the definition alone decides.
void definitionSupport(const TrackObjectData::Entry& definition, uint32_t variation, int32_t* states)
{
    const uint32_t type = definition.m_id;
    const uint32_t flags = definition.gameGroupFlags;
    const kz::DBNode* objectNode = ObjectProperty::findObjectNode(ObjectProperty::definitionOf(&definition));
    // A definition without an object node is allowed: its switches and variations are skipped, and
    // the rules by type and flags still apply.
    if (objectNode != nullptr) {
        applySwitches(*objectNode, states);
        applyVariations(*objectNode, variation, states);
    }
    // Must precede applyTypeIds, which drops 464 again for glue handles. The driving line point,
    // area selector and default camera are left without these four common ids.
    if (type != librarytypes::kDrivingLinePoint && type != librarytypes::kAreaSelector &&
        type != librarytypes::kDefaultCamera)
        supportIds(states, {462, 464, 465, 466});
    if (!cannotJoinGlueGroup(type, flags))
        states[OBJECT_PROPERTY_ID_GLUE_GROUP] = Support::Supported;
    applyTypeIds(definition, objectNode, states);
    applyFlagIds(type, flags, states);
    if (hasPositiveHitpoints(definition, variation))
        states[OBJECT_PROPERTY_ID_HITPOINTS] = Support::Supported;
}

} // namespace property_support

// Writes kIdCount entries, so the array must have at least that many.
void ObjectPropertySupport::preset(int32_t* states)
{
    for (int32_t i = 0; i < kIdCount; ++i)
        states[i] = Unsupported;
}

// Adds to the array without clearing it. Callers that want the definition's answer alone have to
// run preset first; the object query relies on the placeholder states being kept.
void ObjectPropertySupport::getDefinitionSupport(const TrackObjectData::Entry& definition, uint32_t variation,
                                                 int32_t* states)
{
    property_support::definitionSupport(definition, variation, states);
}

// Does not call preset either, and with a null object it returns with the array untouched. An
// object without a library entry gets the placeholder rules only. Track and triggers may be null,
// in which case the steps that need them add nothing.
void ObjectPropertySupport::getSupportedProperties(kz::BaseObject* object, int32_t* states, Track* track,
                                                   TriggerSystemManager* triggers)
{
    if (object == nullptr)
        return;
    property_support::SupportSubject subject;
    subject.object = object;
    subject.track = track;
    subject.triggers = triggers;
    property_support::applyPlaceholders(subject, states);
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data != nullptr && data->entry != nullptr)
        property_support::supportOfDefinedObject(subject, *data->entry, states);
}

// Uses the current track and trigger system at the time of the call; the same need for a preset
// array applies.
void ObjectPropertySupport::getSupportedProperties(kz::BaseObject* object, int32_t* states)
{
    getSupportedProperties(object, states, object_group::currentTrack(), TriggerSystemManager::current());
}

// Computes the states of all ids to answer for one, since the steps depend on each other. To ask
// for several ids of an object, fill one array with getSupportedProperties and read them from it.
// The result can also be Absent, as with a colour the definition does not mention.
int32_t ObjectPropertySupport::getPropertySupport(kz::BaseObject* object, int32_t propertyId, Track* track,
                                                  TriggerSystemManager* triggers)
{
    // Checked before the array is indexed; an id outside 0 to kIdCount - 1 is reported as
    // Unsupported.
    if (propertyId < 0 || propertyId >= kIdCount)
        return Unsupported;
    int32_t states[kIdCount];
    // The local array starts uninitialised and the steps write only some ids, so without this the
    // result could be an indeterminate value. It also makes a null object answer Unsupported for
    // each id.
    preset(states);
    getSupportedProperties(object, states, track, triggers);
    return states[propertyId];
}

int32_t ObjectPropertySupport::getPropertySupport(kz::BaseObject* object, int32_t propertyId)
{
    return getPropertySupport(object, propertyId, object_group::currentTrack(), TriggerSystemManager::current());
}
