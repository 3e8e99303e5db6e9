/*
 * Builds and applies the physics type tab of objects and buildings, and supplies the tables for
 * freezing the player bike and for three instance flags. An object's type is read from its flag
 * word, a building's from its seed, and a glue object's from the objects glued to it. Building the
 * tab folds one reading per member into a value, a binding and a status; applying it walks the
 * members again and writes through the glue group, the object or the seed. The toggles and the
 * freeze type go to TriggerNodeRows as tables, while registerRows hooks up the two type ids by
 * hand.
 */
#include "Source/gameplay/Editor/Properties/tPhysicsTypeRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tPhysicsSurfaceRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"

#include <vector>

namespace physics_type_rows {

using PropertyProtocol::Placeholder;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

// Instance flags of the type and of this page's switches.
constexpr uint16_t kTypeSet = 0x100;
constexpr uint16_t kTypeNotPhysical = 0x80;
constexpr uint16_t kTypeNoResponse = 0x40;
// Stored inverted: a set bit means off, so an object whose flags are 0 has its collision sound on.
// The checkpoint reset bit below works the same way.
constexpr uint16_t kCollisionSoundOff = 0x200;
constexpr uint16_t kFastObject = TrackObjectData::FlagContinuousCollision;
constexpr uint16_t kNoCheckpointReset = TrackObjectData::FlagKeepVelocities;
// The scene group's flag of a group that holds a fast object.
constexpr uint32_t kSceneGroupFastObject = 0x2000;
// Both the highest item id of typeItems and the not-physical type that readObjectType returns, so
// a type added above 3 would need more than this bound changed.
constexpr int32_t kMaxType = 3;

// Without instance data the word is 0, which reads as default type, sound on, not fast and reset
// on. Callers that only read need no null check.
uint16_t flagsOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr ? data->flags : 0;
}

// Null without a track; readObjectType and setObjectType then treat the member as unglued.
GlueGroupManager* glueManager()
{
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->getGlueGroupManager() : nullptr;
}

// The cast is needed because the lookup takes a non-const object. Without a track or a seed
// manager the result is null, which callers must check.
BuildingSeed* seedOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    return seeds != nullptr ? seeds->findSeedOfObject(const_cast<kz::BaseObject*>(object)) : nullptr;
}

// The ids are the numbers directReading returns and setObjectType passes on, so they cannot be
// renumbered here alone.
void typeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_DEFAULT"},
                                      {1, "EP_CONTACT_RESPONSE"},
                                      {2, "EP_NO_CONTACT_RESPONSE"},
                                      {3, "EP_NOT_PHYSICAL"}});
}

// A member's type: a marker is read through to its glue object, whose type comes from its
// glued objects unless the member's own flags say not physical.
struct TypeReading {
    // When mixed is set this is still the type of the first supported glued object, and it still
    // picks the tab's item.
    int32_t value = 0;
    bool mixed = false;
    // The object whose binding the tab gets: what the marker resolves to, or the member itself for
    // a building.
    kz::BaseObject* bound = nullptr;
};

TypeReading readObjectType(kz::BaseObject* member)
{
    TypeReading reading;
    // Taken before the marker is resolved, so the not-physical test below looks at the selected
    // member and not at the glue object behind it.
    const uint16_t own = flagsOf(member);
    reading.bound = PropertyProtocol::resolveMarker(member, PropertyProtocol::ResolveMarker);
    GlueGroupManager* glue = glueManager();
    GlueGroup* group = glue != nullptr ? glue->findGroup(reading.bound) : nullptr;
    if (group == nullptr) {
        reading.value = PhysicsTypeRows::directReading(own);
        return reading;
    }
    if ((own & kTypeNotPhysical) != 0) {
        reading.value = kMaxType;
        return reading;
    }
    // Glued objects that do not support the type property are skipped and cannot make the reading
    // mixed. The first supported one sets the value and the others are compared with it: readings
    // 1, 1, 2 give value 1 and mixed. With none supported the value stays 0, the default item.
    bool first = true;
    for (int32_t i = 0; i < group->getMemberCount(); ++i) {
        kz::BaseObject* child = group->getMember(i);
        if (ObjectPropertySupport::getPropertySupport(child, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_TYPE) !=
            ObjectPropertySupport::Supported)
            continue;
        const int32_t value = PhysicsTypeRows::childReading(flagsOf(child));
        if (first) {
            first = false;
            reading.value = value;
        } else if (value != reading.value) {
            reading.mixed = true;
            break;
        }
    }
    return reading;
}

// A member without a seed reads as type 0. No marker is resolved here, so the member is its own
// binding.
TypeReading readSeedType(kz::BaseObject* member)
{
    TypeReading reading;
    reading.bound = member;
    const BuildingSeed* seed = seedOf(member);
    reading.value = seed != nullptr ? seed->getPhysicsType() : 0;
    return reading;
}

// The reference member's value and binding; a member that differs in either, or a glue object
// whose glued objects differ, makes the tab mixed.
ObjectProperty* buildPhysicsType(ObjectGroup& group, int32_t propertyId)
{
    // One builder serves both ids; this picks the reader and, further down, the page.
    const bool building = propertyId == OBJECT_PROPERTY_ID_BUILDING_PHYSICS_OBJECT_TYPE;
    std::vector<PropertyTabItem> items;
    typeItems(group, items);
    int32_t status = ObjectProperty::kStatusCommon;
    int32_t value = 0;
    TriggerSystem::DataSource* binding = nullptr;
    // An empty group skips the loop and gives item 0 with the common status and a null binding.
    for (int32_t i = 0; i < group.getCount(); ++i) {
        const TypeReading reading = building ? readSeedType(group.getMember(i)) : readObjectType(group.getMember(i));
        TriggerSystem::DataSource* bound = PropertyProtocol::bindingOf(reading.bound, propertyId);
        // This does not end the loop, because member 0 must still supply the value and binding
        // below. Nothing sets the status back to common afterwards.
        if (reading.mixed)
            status = ObjectProperty::kStatusMixed;
        if (i == 0) {
            value = reading.value;
            binding = bound;
            continue;
        }
        // The binding counts as much as the type: two members of type 1 with different bindings
        // still give a mixed tab. One difference settles the status, so the remaining members need
        // no reading.
        if (reading.value != value || bound != binding) {
            status = ObjectProperty::kStatusMixed;
            break;
        }
    }
    const int32_t page = building ? 1 : PhysicsSurfaceRows::kAdvancedPhysicsPage;
    return new ObjectPropertyTab(propertyId, page, ObjectProperty::nameText(propertyId),
                                 ObjectProperty::descText(propertyId), status, items,
                                 ObjectProperty::findTabItemIndex(items, value), true, binding, 0, propertyId);
}

// A glue object (or the glue object of a marker) and each glued object take the type, then the
// group's body is rebuilt once; any other object takes it with its glue group recomputed.
void setObjectType(kz::BaseObject* member, int32_t type)
{
    const uint32_t kind = GameUtils::definitionTypeOf(member);
    GlueGroupManager* glue = glueManager();
    GlueGroup* group = nullptr;
    // Only the two glue kinds look for a group, so picking a single glued object changes that
    // object and not its neighbours. The member can be the glue object or its handle, hence the
    // second lookup.
    if (glue != nullptr && (kind == librarytypes::kGlueObject || kind == librarytypes::kGlueHandle)) {
        group = glue->findGroup(member);
        if (group == nullptr)
            group = glue->findGroupByHandle(member);
    }
    if (group == nullptr) {
        GameUtils::setObjectVisibilityMode(member, type, true, true);
        return;
    }
    // The third argument is false here to hold back the recomputation that a lone object gets. A
    // group with 5 glued objects makes 6 of these calls, and the single recomputation must come
    // after the last of them so that it sees every new type.
    GameUtils::setObjectVisibilityMode(group->getBody(), type, false, true);
    for (int32_t i = 0; i < group->getMemberCount(); ++i)
        GameUtils::setObjectVisibilityMode(group->getMember(i), type, false, true);
    group->recomputeCentreOfMass(nullptr, false);
}

void applyPhysicsType(ObjectGroup& group, int32_t propertyId, int32_t value)
{
    // Bounded once before the loop, so all members receive the same type.
    const int32_t type = TriggerNodeRows::clampItem(value, 0, kMaxType);
    for (int32_t i = 0; i < group.getCount(); ++i) {
        kz::BaseObject* member = group.getMember(i);
        // A building's type belongs to its seed, so two selected blocks of one seed write the same
        // type twice. A member without a seed is passed over.
        if (propertyId != OBJECT_PROPERTY_ID_BUILDING_PHYSICS_OBJECT_TYPE)
            setObjectType(member, type);
        else if (BuildingSeed* seed = seedOf(member))
            PhysicsTypeRows::setSeedPhysicsType(*seed, type);
    }
}

// ---- Freezing of the player bike ----

bool readFrozen(const Bike& bike, Placeholder which)
{
    // Whatever is not Rider means the bike, None included, so the caller must have ruled out None
    // first.
    return which == Placeholder::Rider ? bike.m_riderFreezed : bike.m_bikeFreezed;
}

void writeFrozen(Bike& bike, Placeholder which, bool frozen)
{
    if (which == Placeholder::Rider)
        bike.setRiderFreezed(frozen);
    else
        bike.setBikeFreezed(frozen);
}

// Fills the object reader slot of the freeze row, whose state is on the Bike and not on an object.
bool readNothing(const kz::BaseObject*)
{
    return false;
}

void writeNothing(kz::BaseObject*, bool) {}

void freezeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_DEFAULT"}, {1, "EP_KEEP_MOTION"}});
}

int32_t readFreezeType(const ObjectGroup&, const kz::BaseObject* object, const std::vector<PropertyTabItem>&)
{
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    const Bike* bike = which != Placeholder::None ? PropertyProtocol::playerBike() : nullptr;
    // Covers both a member that is no placeholder and a track without a player bike; either reads
    // as item 0.
    if (bike == nullptr)
        return 0;
    return (which == Placeholder::Rider ? bike->m_riderFreezeKeepMotion : bike->m_bikeFreezeKeepMotion) ? 1 : 0;
}

void writeFreezeType(kz::BaseObject* object, int32_t itemId)
{
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    Bike* bike = which != Placeholder::None ? PropertyProtocol::playerBike() : nullptr;
    // The conditional yields a reference to one of two fields, so a single assignment serves rider
    // and bike. Item 1 or above keeps the motion, 0 or below does not.
    if (bike != nullptr)
        (which == Placeholder::Rider ? bike->m_riderFreezeKeepMotion : bike->m_bikeFreezeKeepMotion) = itemId >= 1;
}

// ---- Physics flags, written straight into the instance flags ----

template <uint16_t Bit>
bool readFlagClear(const kz::BaseObject* object)
{
    return (flagsOf(object) & Bit) == 0;
}

template <uint16_t Bit>
void writeFlagClear(kz::BaseObject* object, bool on)
{
    // The switch is negated because the bit stands for off: turning the sound on passes false and
    // so clears 0x200.
    if (TrackObjectData* data = TrackObjectData::of(object))
        GameUtils::setFlag16(data->flags, !on, Bit);
}

bool readFastObject(const kz::BaseObject* object)
{
    return (flagsOf(object) & kFastObject) != 0;
}

// The bit, continuous collision of every body, and the scene group's mark.
void writeFastObject(kz::BaseObject* object, bool on)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    GameUtils::setFlag16(data->flags, on, kFastObject);
    std::vector<kz::BulletObject*> bodies;
    PhysicsSurfaceRows::rigidBodiesOf(object, 0, bodies);
    // A body can lack its rigid body, in which case it is skipped; the instance flag above has
    // been written regardless.
    for (kz::BulletObject* body : bodies)
        if (body->getRigidBody() != nullptr)
            GameUtils::setContinuousCollision(body, on);
    if (data->sceneGroup == nullptr)
        return;
    if (on)
        data->sceneGroup->addFlag(kSceneGroupFastObject);
    else
        data->sceneGroup->removeFlag(kSceneGroupFastObject);
}

using PropertyProtocol::ResolveItself;
using PropertyProtocol::ResolvePlaceholder;
constexpr int32_t kPage = PhysicsSurfaceRows::kAdvancedPhysicsPage;

// The two function pairs are alternatives. The freeze row resolves to a placeholder and works
// through readFrozen and writeFrozen; the other rows work on the object itself and leave that pair
// null.
const ToggleRow kToggleRows[] = {
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FREEZED, 0, true, false, ResolvePlaceholder, readNothing, writeNothing,
     readFrozen, writeFrozen, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_COLLISION_SOUND, kPage, true, true, ResolveItself,
     readFlagClear<kCollisionSoundOff>, writeFlagClear<kCollisionSoundOff>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FAST_OBJECT, kPage, true, false, ResolveItself, readFastObject,
     writeFastObject, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_RESET_IN_CHECKPOINT, kPage, true, true, ResolveItself,
     readFlagClear<kNoCheckpointReset>, writeFlagClear<kNoCheckpointReset>, nullptr, nullptr, false},
};

const TabRow kTabRows[] = {
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FREEZED_TYPE, 0, true, true, ResolvePlaceholder, freezeItems,
     readFreezeType, 0, writeFreezeType, false, nullptr},
};

} // namespace physics_type_rows

// The type bits count only once kTypeSet is there, and not physical is tested before no response:
// 0x80 gives 0, 0x100 gives 1, 0x140 gives 2, and both 0x180 and 0x1C0 give 3.
int32_t PhysicsTypeRows::directReading(uint16_t flags)
{
    if ((flags & physics_type_rows::kTypeSet) == 0)
        return 0;
    if ((flags & physics_type_rows::kTypeNotPhysical) != 0)
        return 3;
    return (flags & physics_type_rows::kTypeNoResponse) != 0 ? 2 : 1;
}

// A glued object never yields 3: 0x180, which directReading turns into 3, gives 2 here. For a glue
// object, 3 comes only from the member's own flag in readObjectType.
int32_t PhysicsTypeRows::childReading(uint16_t flags)
{
    if ((flags & physics_type_rows::kTypeSet) == 0)
        return 0;
    return (flags & (physics_type_rows::kTypeNotPhysical | physics_type_rows::kTypeNoResponse)) != 0 ? 2 : 1;
}

void PhysicsTypeRows::setSeedPhysicsType(BuildingSeed& seed, int32_t type)
{
    seed.setPhysicsType(type);
}

void PhysicsTypeRows::registerRows()
{
    for (int32_t id : {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_TYPE, OBJECT_PROPERTY_ID_BUILDING_PHYSICS_OBJECT_TYPE}) {
        ObjectPropertyRegistry::registerBuilder(id, physics_type_rows::buildPhysicsType);
        ObjectPropertyRegistry::registerIntSetter(id, physics_type_rows::applyPhysicsType);
    }
    // The toggles are registered as float rows and the freeze tab as an int row, so a new row must
    // go into the table of its kind.
    TriggerNodeRows::registerFloatRows<physics_type_rows::kToggleRows>();
    TriggerNodeRows::registerIntRows<physics_type_rows::kTabRows>();
}
