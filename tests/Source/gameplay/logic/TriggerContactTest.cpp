// The contact intake of the trigger system: how contact objects are classified and filtered, the
// area and hit triggers that turn contacts into impulses, and their chunk records.
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerHit.h"
#include "Source/gameplay/logic/tTriggerObjectFilter.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace triggertest {
namespace {

using TriggerSystem::ContactTrigger;
using TriggerSystem::ObjectKindKey;
using TriggerSystem::TriggerArea;
using TriggerSystem::TriggerHit;
using TriggerSystem::TriggerObjectFilter;

// Two definition ids for ordinary track objects. Objects placed with the same id and variation
// share a kind, so a type entry made from one crate also matches another crate, while an instance
// entry matches just the crate it was given.
constexpr uint32_t kCrate = 0x11223344u;
constexpr uint32_t kBarrel = 0x55667788u;

// Keeps the order of the arguments, which matters to callers: setTypes lets a later object of the
// same kind replace an earlier one, and relinkPastedObjects is given copies and sources at
// matching positions.
TriggerObjectFilter::ObjectList listOf(std::initializer_list<kz::BaseObject*> objects)
{
    TriggerObjectFilter::ObjectList out;
    for (kz::BaseObject* object : objects)
        out.pushBack(object);
    return out;
}

// Objects of the kinds contacts meet: track objects, bike and rider parts, terrain, water.
class TriggerContact : public TriggerSystemTest {
protected:
    TriggerContact() { useGameTriggers(); }

    // An object without definition data, not in the track.
    kz::BaseObject* bare(const char* name, uint8_t subType = kz::OBJECT_TYPE_DUMMY)
    {
        auto* made = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, subType);
        made->setName(kz::HashKey(name));
        // Holds the creator's reference until the destructor gives it back, so a test can use the
        // raw pointer for its whole run without releasing it.
        m_bare.push_back(made);
        return made;
    }
    // A part under root/dummy; the root is named "SceneObject" for a bike model.
    kz::BaseObject* part(const char* rootName, const char* dummyName)
    {
        // Builds a chain of three objects and returns the leaf, the kind of object a contact
        // reports. Neither telling name is on the leaf, so its class can come only from its
        // ancestors, and both must fit: "BikeDummy" under "Crane" gives no class.
        kz::BaseObject* root = bare(rootName);
        kz::BaseObject* dummy = bare(dummyName);
        kz::BaseObject* made = bare("part");
        root->addChild(dummy);
        dummy->addChild(made);
        return made;
    }
    kz::BaseObject* bikePart() { return part("SceneObject", "BikeDummy"); }
    kz::BaseObject* riderPart() { return part("SceneObject", "RiderDummy"); }
    // A track object of the definition (variation 1) with its placement flags.
    kz::BaseObject* placed(uint32_t definitionFlags, uint32_t id, uint16_t placement = 0)
    {
        kz::BaseObject* made = object(definitionFlags, id);
        // The placement flags decide between the static and dynamic class: 0 yields 0x10 and
        // FlagDynamic yields 0x08. They have no part in the kind key, which is made from the
        // variation and the definition id.
        TrackObjectData::of(made)->flags = placement;
        made->setVariation(1);
        return made;
    }
    ~TriggerContact() override
    {
        // Gives back just the creator's reference of each object. Parents made by part() hold
        // references of their own to their children, so the order of release does not matter.
        for (kz::BaseObject* object : m_bare)
            object->release();
    }

    struct Described {
        uint8_t classes = 0;
        ObjectKindKey key = 0;
    };
    static Described describe(kz::BaseObject* object)
    {
        Described out;
        // Key and classes are output parameters. Both start at 0 in Described, so an object that
        // is given neither compares as 0 and not as leftover memory.
        TriggerSystem::classifyContactObject(object, out.key, out.classes);
        return out;
    }
    static bool matches(const TriggerObjectFilter& filter, kz::BaseObject* object)
    {
        // Has the manager work out contact object, root, classes and key from the raw object, so
        // the filter is tested with derived values. The glue group test calls the filter directly
        // instead, because it needs to choose the root itself.
        const TriggerSystem::CollisionObjectInfo info = TriggerSystemManager::describeCollisionObject(object);
        return filter.matches(info.contactObject, info.root, info.classes, info.key);
    }

    void at(uint32_t tick) { TrackTestAccess::setRaceTicks(*m_track, tick); }

    // Each output of the trigger leads to an event of its own; fired() names the outputs whose
    // events received an impulse since the last call.
    void watch(TriggerSystem::Trigger& trigger)
    {
        // May be called again on the same trigger: the old mapping is dropped and each output gets
        // a new event. Tests do this after a reset, before they look at outputs again.
        m_outputEvents.clear();
        for (uint32_t i = 0; i < ContactTrigger::kOutputCount; ++i) {
            kz::BaseObject* target = event();
            trigger.setOutput(i, manager().findListener(target));
            m_outputEvents[target] = i;
        }
        // Forgets what was journaled during set-up, so that the first fired() reports just the
        // impulses that come after this call.
        journal().calls.clear();
    }
    std::string fired()
    {
        // Indexed by output number, so the order must follow the trigger's outputs: 0 ENTER, 1
        // ACTIVE, 2 LEAVE, 3 INACTIVE.
        static const char* const kNames[] = {"ENTER", "ACTIVE", "LEAVE", "INACTIVE"};
        std::string out;
        // Names are joined in the order the impulses arrived, so two in one tick read as "INACTIVE
        // ENTER". The lookup with at() throws for an event that watch() did not create, which
        // makes a stray impulse fail the test.
        for (kz::BaseObject* target : journal().objectsOf("event.impulse"))
            out += std::string(out.empty() ? "" : " ") + kNames[m_outputEvents.at(target)];
        journal().calls.clear();
        return out;
    }
    // One logic tick as the track runs it: the contacts of the physics step, then the trigger pass.
    std::string step(uint32_t tick, const std::vector<std::pair<kz::BaseObject*, kz::BaseObject*>>& contacts)
    {
        // The order matters. The tick number is set first because occupation is measured in ticks,
        // beginTick lets pairs seen in the previous tick count again, and the contacts come before
        // the trigger pass. A first contact therefore yields "ENTER" alone, where the reverse
        // order yields "INACTIVE ENTER".
        at(tick);
        manager().beginTick();
        for (const auto& contact : contacts)
            manager().notifyCollision(contact.first, contact.second);
        manager().tick(false);
        return fired();
    }
    // The object must already carry an area trigger known to the manager, since the result of the
    // cast is dereferenced without a check. The same holds for hitOf and hit triggers.
    TriggerArea& areaOf(kz::BaseObject* o) { return *dynamic_cast<TriggerArea*>(manager().findTrigger(o)); }
    TriggerHit& hitOf(kz::BaseObject* o) { return *dynamic_cast<TriggerHit*>(manager().findTrigger(o)); }

    std::vector<kz::BaseObject*> m_bare;
    std::map<kz::BaseObject*, uint32_t> m_outputEvents;
};

TEST_F(TriggerContact, ContactObjectsAreClassifiedAndKeyedByKind)
{
    kz::BaseObject* varied = placed(0, kCrate, TrackObjectData::FlagDynamic);
    varied->setVariation(3);
    struct Case {
        const char* what;
        kz::BaseObject* object;
        uint8_t classes;
        ObjectKindKey key;
    };
    // The expected classes are sums of bits: 0x01 bike, 0x02 terrain, 0x04 water, 0x08 dynamic,
    // 0x10 static, 0x20 for definition flag 0x2000, 0x40 rider. A static object with a water id
    // gives 0x10 + 0x04 = 0x14. With flag 0x2000 it gives 0x10 + 0x20 = 0x30, the water bit
    // missing in spite of its id. Placement 0x81 loses the placement class but keeps its key.
    const Case cases[] = {
        {"bike part", bikePart(), 0x01, 0},
        {"rider part", riderPart(), 0x40, 0},
        {"a dummy name outside a bike model", part("Crane", "BikeDummy"), 0x00, 0},
        {"terrain", bare("ground", kz::OBJECT_TYPE_TERRAIN), 0x02, 0},
        {"water_box without track data", bare("water_box"), 0x04, 0},
        {"static track object", placed(0, kCrate), 0x10, TriggerSystem::makeObjectKindKey(1, kCrate)},
        {"dynamic track object of variation 3", varied, 0x08, TriggerSystem::makeObjectKindKey(3, kCrate)},
        {"placement bit 7 set", placed(0, kCrate, 0x81), 0x00, TriggerSystem::makeObjectKindKey(1, kCrate)},
        {"water definition flag", placed(0x8000, kBarrel, 1), 0x0C, TriggerSystem::makeObjectKindKey(1, kBarrel)},
        {"water id 1", placed(0, librarytypes::kWaterA), 0x14,
         TriggerSystem::makeObjectKindKey(1, librarytypes::kWaterA)},
        {"water id 2", placed(0, librarytypes::kWaterB), 0x14,
         TriggerSystem::makeObjectKindKey(1, librarytypes::kWaterB)},
        {"water id 3", placed(0, librarytypes::kWaterC), 0x14,
         TriggerSystem::makeObjectKindKey(1, librarytypes::kWaterC)},
        {"water id 4", placed(0, librarytypes::kWaterD), 0x14,
         TriggerSystem::makeObjectKindKey(1, librarytypes::kWaterD)},
        {"flag 0x2000 stops before water", placed(0x2000 | 0x8000, librarytypes::kWaterA), 0x30,
         TriggerSystem::makeObjectKindKey(1, librarytypes::kWaterA)},
    };
    for (const Case& c : cases) {
        const Described got = describe(c.object);
        EXPECT_EQ(got.classes, c.classes) << c.what;
        EXPECT_EQ(got.key, c.key) << c.what;
    }
    // Placed without a definition: no kind, no class, and a type entry of it names nothing.
    kz::BaseObject* unknown = placed(0, 0);
    TrackObjectData::of(unknown)->entry = nullptr;
    EXPECT_EQ(describe(unknown).classes, 0);
    EXPECT_EQ(describe(unknown).key, 0u);
    // Both unknown objects have key 0, and so does a bike part. Were a type entry stored or
    // compared under key 0, adding the first unknown object would match all of them.
    kz::BaseObject* otherUnknown = placed(0, 0);
    TrackObjectData::of(otherUnknown)->entry = nullptr;
    TriggerObjectFilter filter(0);
    filter.addType(unknown);
    EXPECT_FALSE(matches(filter, otherUnknown));
    EXPECT_FALSE(matches(filter, bikePart()));
    // An instance entry goes by the object itself and needs no kind, so it works even for an
    // object without a definition.
    filter.addInstance(unknown);
    EXPECT_TRUE(matches(filter, unknown));

    // A placed water_box gets its placement class too.
    kz::BaseObject* box = placed(0, kBarrel);
    // The name adds the water bit 0x04 to the static class 0x10 that the placement gives, hence
    // 0x14. The bare water_box of the table above has no placement and gets 0x04 alone.
    box->setName(kz::HashKey("water_box"));
    EXPECT_EQ(describe(box).classes, 0x14);
}

TEST_F(TriggerContact, HitCandidatesLeaveOutHelpersFlaggedDefinitionsAndObjectsWithoutPhysics)
{
    for (uint32_t id :
         {librarytypes::kOneShotSound, librarytypes::kLoopingSound, librarytypes::kAreaForce, librarytypes::kVibration,
          librarytypes::kPhysicsConnection, librarytypes::kDrivingLinePoint, librarytypes::kForceObject,
          librarytypes::kWorldBounds, librarytypes::kNoHitHelper, librarytypes::kGlueHandle})
        EXPECT_FALSE(TriggerSystem::isHitCandidate(placed(0, id))) << std::hex << id;
    // Each flag is tried alone on the crate's id. The same id without flags is accepted further
    // down, so the refusal comes from the flag and not from the definition id.
    EXPECT_FALSE(TriggerSystem::isHitCandidate(placed(0x2000, kCrate)));
    EXPECT_FALSE(TriggerSystem::isHitCandidate(placed(0x20000, kCrate)));
    // A serialized object of a definition without physics.
    auto* noPhysics = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
    auto* data = new TrackObjectData();
    data->entry = entry(0, librarytypes::kDefaultCamera);
    noPhysics->setGameData(data);
    m_kept.push_back(noPhysics);
    EXPECT_FALSE(TriggerSystem::isHitCandidate(noPhysics));

    EXPECT_TRUE(TriggerSystem::isHitCandidate(placed(0, kCrate)));
    // Counterpart to the refusals: the water flag 0x8000 does not exclude an object, and a bike
    // part qualifies although it has no track data.
    EXPECT_TRUE(TriggerSystem::isHitCandidate(placed(0x8000, kBarrel)));
    EXPECT_TRUE(TriggerSystem::isHitCandidate(bikePart()));
}

TEST_F(TriggerContact, FiltersMatchByInstanceTypeAndClassAsIncludeOrExcludeLists)
{
    kz::BaseObject* crate = placed(0, kCrate);
    kz::BaseObject* otherCrate = placed(0, kCrate);
    kz::BaseObject* barrel = placed(0, kBarrel);
    kz::BaseObject* bike = bikePart();
    kz::BaseObject* rider = riderPart();
    enum Fill { Nothing, CrateInstance, CrateType };
    struct Case {
        const char* what;
        uint32_t listType;
        uint32_t mask;
        Fill fill;
        bool crate, otherCrate, barrel, bike, rider;
    };
    // An include list passes an object when its instance, its type or one of its classes is
    // listed; an exclude list refuses it in the same cases. Excluding 0x01 refuses the bike but
    // not the rider, whose class is 0x40. List type 2 is neither, and passes even the crate and
    // the bike that its entries name.
    const Case cases[] = {
        {"default include", 0, 0x41, Nothing, false, false, false, true, true},
        {"include instance", 0, 0, CrateInstance, true, false, false, false, false},
        {"include type", 0, 0, CrateType, true, true, false, false, false},
        {"include static class", 0, 0x10, Nothing, true, true, true, false, false},
        {"exclude nothing", 1, 0, Nothing, true, true, true, true, true},
        {"exclude bike and rider", 1, 0x41, Nothing, true, true, true, false, false},
        {"exclude instance", 1, 0, CrateInstance, false, true, true, true, true},
        {"exclude type", 1, 0, CrateType, false, false, true, true, true},
        {"exclude bike class", 1, 0x01, Nothing, true, true, true, false, true},
        {"list type 2 lets everything through", 2, 0x41, CrateInstance, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        // Each case gets a new filter, so that entries of an earlier case cannot decide a later
        // one.
        TriggerObjectFilter filter(c.mask);
        filter.setListType(c.listType);
        if (c.fill == CrateInstance)
            filter.addInstance(crate);
        if (c.fill == CrateType)
            filter.addType(crate);
        EXPECT_EQ(matches(filter, crate), c.crate) << c.what;
        EXPECT_EQ(matches(filter, otherCrate), c.otherCrate) << c.what;
        EXPECT_EQ(matches(filter, barrel), c.barrel) << c.what;
        EXPECT_EQ(matches(filter, bike), c.bike) << c.what;
        EXPECT_EQ(matches(filter, rider), c.rider) << c.what;
    }
}

TEST_F(TriggerContact, TypeListsKeepOneEntryPerKindAndFollowChangedKindsOnRekey)
{
    kz::BaseObject* first = placed(0, kCrate);
    kz::BaseObject* second = placed(0, kCrate);
    kz::BaseObject* barrel = placed(0, kBarrel);
    TriggerObjectFilter filter(0);
    // first and second share the key of variation 1 and kCrate, so three objects become two
    // entries. The later object replaces the earlier one as the value of the entry.
    filter.setTypes(listOf({first, barrel, second}));
    ASSERT_EQ(filter.getTypes().getCount(), 2);
    EXPECT_EQ(filter.getTypes().find(TriggerSystem::makeObjectKindKey(1, kCrate))->object, second);
    EXPECT_TRUE(filter.hasTypeEntryOf(second));
    // Asks for the object stored in the entry, not for its kind: first is still a crate and would
    // match by type, but second has taken its place.
    EXPECT_FALSE(filter.hasTypeEntryOf(first));

    // The barrel becomes a crate: on re-keying it joins the crates' entry, as its later value.
    const_cast<TrackObjectData::Entry*>(TrackObjectData::of(barrel)->entry)->m_id = kCrate;
    filter.rekeyTypes();
    ASSERT_EQ(filter.getTypes().getCount(), 1);
    EXPECT_EQ(filter.getTypes().find(TriggerSystem::makeObjectKindKey(1, kCrate))->object, barrel);
    // A new variation moves it to the key of that variation.
    barrel->setVariation(5);
    filter.rekeyTypes();
    std::vector<ObjectKindKey> keys;
    for (const TriggerObjectFilter::TypeEntry& entry : filter.getTypes())
        keys.push_back(entry.key);
    // Comparing the whole key list shows that the entry moved: the key of variation 1 is gone, not
    // kept beside the key of variation 5.
    EXPECT_EQ(keys, std::vector<ObjectKindKey>{TriggerSystem::makeObjectKindKey(5, kCrate)});

    // The merge left barrel as the object of the one entry, so removing it empties the list. The
    // crate it displaced does not come back.
    filter.removeTypeEntriesOf(barrel);
    EXPECT_EQ(filter.getTypes().getCount(), 0);
}

TEST_F(TriggerContact, AGlueGroupsMemberMatchesThroughItsContainer)
{
    kz::BaseObject* glue = placed(0, librarytypes::kGlueObject);
    kz::BaseObject* member = placed(0, kCrate);
    glue->addChild(member);
    TriggerObjectFilter include(0);
    include.addInstance(glue);
    // The mask is empty and the member itself is not listed, so the entry of the glue object,
    // passed as the root, is the only thing that can let the member in.
    EXPECT_TRUE(include.matches(member, glue, 0x10, TriggerSystem::makeObjectKindKey(1, kCrate)));
    // Both the member's class 0x10 and its container's entry speak against it here. When the same
    // filter passes it with list type 7, the list type alone has made the difference.
    TriggerObjectFilter exclude(0x10);
    exclude.setListType(TriggerObjectFilter::kExclude);
    exclude.addInstance(glue);
    EXPECT_FALSE(exclude.matches(member, glue, 0x10, TriggerSystem::makeObjectKindKey(1, kCrate)));
    // Damaged list types let the glued object through as well.
    exclude.setListType(7);
    EXPECT_TRUE(exclude.matches(member, glue, 0x10, TriggerSystem::makeObjectKindKey(1, kCrate)));
}

// ---- Area trigger ----

TEST_F(TriggerContact, AreaSendsEnterActiveLeaveAndInactiveAlongItsOccupation)
{
    kz::BaseObject* volume = node(kTriggerFlags, librarytypes::kTriggerBox);
    TriggerArea& area = areaOf(volume);
    // With the default setting the area would disable itself at its first hit, and the outputs
    // after ENTER could not be observed.
    area.disableAfterHit = false;
    watch(area);
    kz::BaseObject* bike = bikePart();
    std::map<std::string, std::vector<uint32_t>> ticks;
    // Contacts run from tick 100 to 150. ENTER comes at 100 and ACTIVE from 101 on, including 151,
    // one tick after the last contact. LEAVE follows at 152 and INACTIVE from 153. This fits the
    // rule last contact + tolerance + 1 with a tolerance of 1.
    for (uint32_t tick = 90; tick <= 160; ++tick) {
        const std::string sent = step(tick, tick >= 100 && tick <= 150 ? std::vector<std::pair<kz::BaseObject*, kz::BaseObject*>>{{volume, bike}}
                                                                    : std::vector<std::pair<kz::BaseObject*, kz::BaseObject*>>{});
        ticks[sent].push_back(tick);
    }
    std::vector<uint32_t> inactive;
    for (uint32_t t = 90; t < 100; ++t)
        inactive.push_back(t);
    for (uint32_t t = 153; t <= 160; ++t)
        inactive.push_back(t);
    std::vector<uint32_t> active;
    for (uint32_t t = 101; t <= 151; ++t)
        active.push_back(t);
    EXPECT_EQ(ticks["INACTIVE"], inactive);
    EXPECT_EQ(ticks["ENTER"], std::vector<uint32_t>{100});
    EXPECT_EQ(ticks["ACTIVE"], active);
    EXPECT_EQ(ticks["LEAVE"], std::vector<uint32_t>{152});
    // The map is keyed by the full text a tick sent. A tick that sent nothing, or two outputs at
    // once, would add a fifth key.
    EXPECT_EQ(ticks.size(), 4u);
}

TEST_F(TriggerContact, AreaToleranceBridgesABounceAndContactOrderWithinATickMatters)
{
    kz::BaseObject* volume = node(kTriggerFlags, librarytypes::kTriggerBox);
    kz::BaseObject* bike = bikePart();
    TriggerArea& area = areaOf(volume);
    area.disableAfterHit = false;
    // The gap from 111 to 115 is shorter than the tolerance of 10, so the contact at 116 continues
    // the same occupation and no second ENTER is sent. The last contact is at 120, which puts
    // LEAVE at 120 + 10 + 1 = 131.
    area.setTolerance(10);
    watch(area);
    std::string all;
    for (uint32_t tick = 100; tick <= 140; ++tick) {
        const bool touching = tick <= 110 || (tick >= 116 && tick <= 120);
        // The pair is given with the bike first, the reverse of the previous test, so the area has
        // to recognise itself on either side of a contact.
        const std::string sent =
            step(tick, touching ? std::vector<std::pair<kz::BaseObject*, kz::BaseObject*>>{{bike, volume}}
                                : std::vector<std::pair<kz::BaseObject*, kz::BaseObject*>>{});
        if (sent == "ENTER" || sent == "LEAVE")
            all += std::to_string(tick) + sent + " ";
    }
    EXPECT_EQ(all, "100ENTER 131LEAVE ");

    // The trigger pass before the contact: the tick sends ON_INACTIVE, then the contact ON_ENTER.
    at(200);
    manager().beginTick();
    manager().tick(false);
    manager().notifyCollision(volume, bike);
    EXPECT_EQ(fired(), "INACTIVE ENTER");
}

TEST_F(TriggerContact, AreaDisablesAfterItsFirstHitUntilARestartThatResetsIt)
{
    kz::BaseObject* volume = node(kTriggerFlags, librarytypes::kTriggerBox);
    kz::BaseObject* bike = bikePart();
    TriggerArea& area = areaOf(volume);
    // Called while the area is still enabled and before any contact. The restarts below bring it
    // back to enabled.
    manager().captureInitialState();
    watch(area);
    EXPECT_EQ(step(100, {{volume, bike}}), "ENTER");
    // A disabled area is silent: it sends neither ACTIVE for the ongoing contact nor INACTIVE.
    EXPECT_EQ(step(101, {{volume, bike}}), "");
    EXPECT_FALSE(area.isEnabled());

    manager().restart(false);
    EXPECT_TRUE(area.isEnabled());
    EXPECT_EQ(step(102, {{volume, bike}}), "ENTER");
    // The hit at tick 102 disabled the area again. A restart with true also resets it as long as
    // resetInCheckpoint is set, so tick 103 enters anew.
    manager().restart(true);
    EXPECT_EQ(step(103, {{volume, bike}}), "ENTER");

    // The hit at 103 has disabled the area once more. Without resetInCheckpoint, a restart with
    // true leaves it that way and tick 104 stays silent, while a restart with false resets it
    // regardless.
    area.resetInCheckpoint = false;
    manager().restart(true);
    EXPECT_FALSE(area.isEnabled());
    EXPECT_EQ(step(104, {{volume, bike}}), "");
    manager().restart(false);
    EXPECT_EQ(step(105, {{volume, bike}}), "ENTER");
}

TEST_F(TriggerContact, AreaShapesPickTheirDefinitionAndScale)
{
    EXPECT_EQ(TriggerArea::definitionIdOf(TriggerArea::ShapeRectangle), librarytypes::kTriggerPlate);
    EXPECT_EQ(TriggerArea::definitionIdOf(TriggerArea::ShapeSquare), librarytypes::kTriggerPlate);
    EXPECT_EQ(TriggerArea::definitionIdOf(TriggerArea::ShapeBox), librarytypes::kTriggerBox);
    EXPECT_EQ(TriggerArea::definitionIdOf(TriggerArea::ShapeSphere), librarytypes::kTriggerSphere);
    // The rectangle and the square share one definition and differ only in scale. Size 3 stretches
    // y for the rectangle, y and z for the square, and all three axes for the box.
    EXPECT_EQ(TriggerArea::scaleOf(TriggerArea::ShapeRectangle, 3.0f), kz::Vector3<float>(1.0f, 3.0f, 1.0f));
    EXPECT_EQ(TriggerArea::scaleOf(TriggerArea::ShapeSquare, 3.0f), kz::Vector3<float>(1.0f, 3.0f, 3.0f));
    EXPECT_EQ(TriggerArea::scaleOf(TriggerArea::ShapeBox, 3.0f), kz::Vector3<float>(3.0f, 3.0f, 3.0f));

    // Off the main thread the definition change and the new scale wait for it on row 0.
    kz::BaseObject* volume = node(kTriggerFlags, librarytypes::kTriggerBox);
    DelayedOperationQueue& queue = *m_game->game->m_pDelayedOperationQueue;
    // The test compares against the count before the call, so operations already waiting in the
    // row do not disturb it.
    const uint32_t before = queue.getCount(0);
    areaOf(volume).setShape(TriggerArea::ShapeRectangle);
    EXPECT_EQ(queue.getCount(0), before + 2);
    // The trigger answers with the new shape at once, while the volume keeps its old scale until
    // the queued operations are run.
    EXPECT_EQ(areaOf(volume).getShape(), static_cast<uint32_t>(TriggerArea::ShapeRectangle));
    EXPECT_EQ(volume->getScale(), kz::Vector3<float>(1.0f, 1.0f, 1.0f));
}

// ---- Hit trigger ----

TEST_F(TriggerContact, HitTriggerFiresWhenTheTwoObjectsFillTheTwoSides)
{
    kz::BaseObject* marker = node(0x402, librarytypes::kTriggerHit);
    TriggerHit& hit = hitOf(marker);
    watch(hit);
    kz::BaseObject* bike = bikePart();
    kz::BaseObject* crate = placed(0, kCrate);
    kz::BaseObject* barrel = placed(0, kBarrel);

    // Side 1 empty: never.
    EXPECT_EQ(step(10, {{bike, crate}}), "INACTIVE");
    // The entry is made from a crate that takes no part in the contacts, so the hit at tick 12 can
    // only come from the kind. Side 0 needs no set-up, as its default mask 0x41 accepts the bike.
    hit.getSide(1).addType(placed(0, kCrate));
    EXPECT_EQ(step(11, {{bike, barrel}}), "INACTIVE");
    // The barrel at tick 11 filled no side and left the trigger inactive; a crate completes the
    // pair. This hit disables the trigger, so tick 13 sends nothing at all.
    EXPECT_EQ(step(12, {{crate, bike}}), "ENTER");
    EXPECT_EQ(step(13, {{bike, crate}}), "");
    EXPECT_FALSE(hit.isEnabled());

    // Either order of one contact counts the same.
    for (bool crateFirst : {false, true}) {
        // The hit at tick 12 disabled the trigger, as does nothing in the loop once
        // disableAfterHit is off. reset makes it usable again, and the flag, side 1 and the
        // watched outputs are then set up anew for each order.
        hit.reset();
        hit.disableAfterHit = false;
        hit.getSide(1).addType(crate);
        watch(hit);
        const uint32_t tick = crateFirst ? 40 : 30;
        EXPECT_EQ(step(tick, {crateFirst ? std::make_pair(crate, bike) : std::make_pair(bike, crate)}), "ENTER");
    }
}

TEST_F(TriggerContact, HitToleranceKeepsOneOccupationBetweenHits)
{
    kz::BaseObject* marker = node(0x402, librarytypes::kTriggerHit);
    TriggerHit& hit = hitOf(marker);
    hit.disableAfterHit = false;
    // Hits come at ticks 10 and 14. The second falls within the tolerance of 5, so it prolongs the
    // occupation and sends ACTIVE, not another ENTER. LEAVE follows at 14 + 5 + 1 = 20.
    hit.setTolerance(5);
    hit.getSide(1).addType(placed(0, kCrate));
    watch(hit);
    kz::BaseObject* rider = riderPart();
    kz::BaseObject* crate = placed(0, kCrate);
    std::string log;
    for (uint32_t tick = 10; tick <= 22; ++tick) {
        const std::string sent =
            step(tick, tick == 10 || tick == 14 ? std::vector<std::pair<kz::BaseObject*, kz::BaseObject*>>{{rider, crate}}
                                                : std::vector<std::pair<kz::BaseObject*, kz::BaseObject*>>{});
        log += std::to_string(tick) + sent + " ";
    }
    EXPECT_EQ(log, "10ENTER 11ACTIVE 12ACTIVE 13ACTIVE 14ACTIVE 15ACTIVE 16ACTIVE 17ACTIVE 18ACTIVE 19ACTIVE "
                   "20LEAVE 21INACTIVE 22INACTIVE ");
}

// ---- The contact intake ----

TEST_F(TriggerContact, EachPairCountsOncePerTickAndBikePartsOnlyAfterTheCrash)
{
    kz::BaseObject* marker = node(0x402, librarytypes::kTriggerHit);
    TriggerHit& hit = hitOf(marker);
    kz::BaseObject* bike = bikePart();
    kz::BaseObject* otherBikePart = bikePart();
    kz::BaseObject* rider = riderPart();
    kz::BaseObject* crate = placed(0, kCrate);
    // Bike and rider on side 0, bike, rider and the crate on side 1.
    const auto arm = [&] {
        // Starts from a trigger without an occupation, so that the next accepted contact sends
        // ENTER. Without this, a missing ENTER could just mean that the trigger was still occupied
        // by an earlier hit.
        hit.reset();
        hit.disableAfterHit = false;
        hit.getSide(1).setClassMask(0x41);
        hit.getSide(1).addInstance(crate);
        watch(hit);
    };
    arm();

    // (a, b) then (b, a) in one tick: the second is the same pair and is not looked at again.
    at(5);
    manager().beginTick();
    manager().notifyCollision(bike, crate);
    EXPECT_EQ(fired(), "ENTER");
    arm();
    // beginTick is not called again, so the pair from before is still remembered. The trigger
    // itself was re-armed and would answer, which leaves the remembered pair as the reason for the
    // silence.
    manager().notifyCollision(crate, bike);
    EXPECT_EQ(fired(), "");
    // The next tick it counts again.
    EXPECT_EQ(step(6, {{crate, bike}}), "ENTER");

    // Bike against rider: no bike, a bike that has not crashed, then a crashed one.
    arm();
    // By class this contact would fill both sides, since each accepts 0x41. INACTIVE shows that it
    // was dropped before it reached the trigger.
    EXPECT_EQ(step(20, {{bike, rider}}), "INACTIVE");
    Bike& first = *new Bike(*m_track, 0);
    TrackTestAccess::addLocalBike(*m_track, &first);
    EXPECT_EQ(step(21, {{bike, rider}}), "INACTIVE");
    first.addFlags(Bike::FlagCrashProcessed);
    // The crash does not open up every pair: two parts that are both of the bike class still do
    // not count, while rider against bike does in the next tick, in reversed order.
    EXPECT_EQ(step(22, {{bike, otherBikePart}}), "INACTIVE");
    EXPECT_EQ(step(23, {{rider, bike}}), "ENTER");

    // A paused track counts nothing.
    arm();
    TrackTestAccess::setPaused(*m_track, true);
    at(30);
    // The trigger pass is left out on purpose: it could send INACTIVE, and here an empty result
    // has to mean that the contact itself sent nothing.
    manager().beginTick();
    manager().notifyCollision(bike, crate);
    EXPECT_EQ(fired(), "");
    TrackTestAccess::setPaused(*m_track, false);
}

TEST_F(TriggerContact, RemovedObjectsLeaveTheFiltersAndPastedCopiesTakeTheirPlace)
{
    kz::BaseObject* volume = node(kTriggerFlags, librarytypes::kTriggerBox);
    kz::BaseObject* marker = node(0x402, librarytypes::kTriggerHit);
    kz::BaseObject* crate = placed(0, kCrate);
    kz::BaseObject* barrel = placed(0, kBarrel);
    areaOf(volume).getFilter().addInstance(crate);
    areaOf(volume).getFilter().addType(barrel);
    hitOf(marker).getSide(1).addInstance(barrel);

    // The area pasted together with the crate: the copy watches the crate's copy, the source area
    // keeps the crate.
    kz::BaseObject* volumeCopy = node(kTriggerFlags, librarytypes::kTriggerBox, volume);
    kz::BaseObject* crateCopy = placed(0, kCrate);
    ASSERT_TRUE(areaOf(volumeCopy).getFilter().hasInstance(crate));
    // The two lists correspond by position: volumeCopy stands for volume and crateCopy for crate.
    // The barrel is in neither, so both areas keep their type entry of it for the unlink step
    // below.
    manager().relinkPastedObjects(listOf({volumeCopy, crateCopy}), listOf({volume, crate}));
    EXPECT_TRUE(areaOf(volumeCopy).getFilter().hasInstance(crateCopy));
    EXPECT_FALSE(areaOf(volumeCopy).getFilter().hasInstance(crate));
    EXPECT_TRUE(areaOf(volume).getFilter().hasInstance(crate));

    EXPECT_TRUE(manager().unlinkObject(barrel));
    EXPECT_FALSE(areaOf(volume).getFilter().hasTypeEntryOf(barrel));
    EXPECT_FALSE(areaOf(volumeCopy).getFilter().hasTypeEntryOf(barrel));
    EXPECT_FALSE(hitOf(marker).getSide(1).hasInstance(barrel));
    // The result tells whether something referred to the object. The first call removed the barrel
    // from both areas and from the hit side, so a second one finds nothing.
    EXPECT_FALSE(manager().unlinkObject(barrel));
}

// ---- Real physics ----

// The volume's body reports contacts without pushing: a box falls through it as fast as a box
// beside it, and the area sees it arrive and go.
TEST_F(TriggerContact, ABoxFallsThroughAVolumeThatSeesItEnterAndLeave)
{
    // Made with object() and added to the manager by hand, so that the body can be attached before
    // the manager takes in the volume.
    kz::BaseObject* volume = object(kTriggerFlags, librarytypes::kTriggerBox);
    kz::BulletObject* shape = physicstest::makeBox(kz::Vector3<float>(0, 0, 0), false, kz::Vector3<float>(2, 2, 2));
    shape->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
    volume->addChild(shape);
    manager().addObject(volume, nullptr);
    TriggerArea& area = areaOf(volume);
    area.disableAfterHit = false;
    // The falling boxes are placed with FlagDynamic and have class 0x08, which the default mask
    // for bike and rider parts would not let in.
    area.setClassMask(TriggerSystem::ContactClassDynamicTrackObject);
    area.setTolerance(3);
    // The root takes over the creator's reference of the body.
    const auto enterWorld = [this](kz::BaseObject* root, kz::BulletObject* body) {
        // The volume's body was attached earlier and must not be added twice; the falling boxes
        // get their parent here. The creator's reference is released only once a parent holds the
        // body.
        if (body->getParent() != root)
            root->addChild(body);
        body->release();
        root->updateTransformMatrix();
        // The transform is updated before the body is created, and the body must exist before it
        // enters the world. A failed assertion leaves only this lambda, not the test.
        ASSERT_TRUE(body->createBody());
        body->addToWorld();
        // From here on the physics step reports contacts to the track. The test never calls
        // notifyCollision itself, so the outputs depend on the whole path from the simulation to
        // the trigger.
        body->setCollisionCallback(m_track.get());
    };
    enterWorld(volume, shape);
    kz::BulletObject* through = physicstest::makeBox(kz::Vector3<float>(0, 4, 0), true);
    // Starts at the same height but 50 units to the side, clear of the volume, and serves as the
    // undisturbed fall to compare with.
    kz::BulletObject* beside = physicstest::makeBox(kz::Vector3<float>(50, 4, 0), true);
    enterWorld(placed(0, kCrate, TrackObjectData::FlagDynamic), through);
    enterWorld(placed(0, kCrate, TrackObjectData::FlagDynamic), beside);
    watch(area);

    int32_t entered = -1;
    int32_t left = -1;
    int32_t lastContactBeforeLeave = -1;
    float bottomAtEnter = 0.0f;
    for (uint32_t tick = 1; tick <= 150 && left < 0; ++tick) {
        // Read before the tick runs, so that in the tick that sends LEAVE it still holds the last
        // contact of the occupation that is ending.
        const int32_t lastContact = area.getLastContactTick();
        at(tick);
        TrackTestAccess::forgetLastContact(*m_track);
        manager().beginTick();
        m_physics.step(1);
        manager().tick(false);
        const std::string sent = fired();
        if (sent.find("ENTER") != std::string::npos) {
            // entered is still -1 only at the first ENTER, so a second one, from an occupation
            // that broke off and began again, fails here.
            EXPECT_EQ(entered, -1);
            entered = static_cast<int32_t>(tick);
            // The falling box reaches 0.5 below its centre, so this is the height of its bottom
            // face.
            bottomAtEnter = through->getPosition().y - 0.5f;
        }
        if (sent.find("LEAVE") != std::string::npos) {
            left = static_cast<int32_t>(tick);
            lastContactBeforeLeave = lastContact;
        }
        // Compared in every tick: even a slight push from the volume would make the two heights
        // differ from that tick on.
        ASSERT_FLOAT_EQ(through->getPosition().y, beside->getPosition().y) << "tick " << tick;
    }
    ASSERT_GT(entered, 0);
    // The first contact: the box's bottom has just reached the volume's top.
    EXPECT_LE(bottomAtEnter, 2.1f);
    EXPECT_GT(bottomAtEnter, 1.5f);
    ASSERT_GT(left, entered);
    // LEAVE comes on the first tick beyond the tolerance of 3: with a last contact at tick n,
    // ticks n + 1 to n + 3 are bridged and n + 4 sends it.
    EXPECT_EQ(left, lastContactBeforeLeave + 3 + 1);
    // By then the box has passed below the volume.
    EXPECT_LT(through->getPosition().y + 0.5f, -1.5f);
}

// ---- With an object library ----

// What the library reads its files through; made before the game and the track of the trigger
// fixture, so that it outlives the objects they made from it.
struct LibraryFiles {
    LibraryFiles()
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        savedFiles = kz::file::g_fileManager;
        // A file manager is created only when there is none yet. In that case files owns it;
        // otherwise files stays null and the delete in the destructor does nothing.
        files = savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        previousDirectory = std::filesystem::current_path();
        // The collection names its scenes by relative paths such as "scenes/box.scn", which
        // resolve against the current directory and so have to lead into the scratch folder.
        std::filesystem::current_path(folder.root());
    }
    ~LibraryFiles()
    {
        // The fixture's registries are gone by now; the object manager must still hear of the
        // scene objects the library lets go.
        kz::ServiceRegistry teardown;
        // Registered before the library is reset, because the scene objects it lets go report to
        // this service. The hooks are removed only after that.
        kz::registerService(&objects, kz::ServiceObjectManager);
        library.reset();
        // Leaves the scratch folder before its member is destroyed, which happens after this
        // destructor body has run.
        std::filesystem::current_path(previousDirectory);
        kz::graphics::engine::ObjectManager::removeHooks();
        delete files;
        kz::file::g_fileManager = savedFiles;
    }

    // Members are destroyed in reverse order, so the two managers, declared first, outlive the
    // library declared last.
    kz::graphics::MaterialManager materials{0, nullptr};
    kz::graphics::engine::ObjectManager objects;
    kz::file::FileManager* savedFiles = nullptr;
    kz::file::FileManager* files = nullptr;
    zvtest::ScratchFolder folder{"trigger-library"};
    std::filesystem::path previousDirectory;
    std::unique_ptr<kz::graphics::engine::ObjectCollection> library;
};

// The area's three volume definitions, each a dummy with a static body and a part named after its
// shape, and the two types of the physics activation object.
class TriggerContactLibrary : private LibraryFiles, public TriggerContact {
protected:
    TriggerContactLibrary()
    {
        // The services and hooks have to be in place before the first scene object is made, and
        // writeVolume below already makes some.
        kz::registerService(&materials, kz::ServiceMaterialManager);
        kz::registerService(&objects, kz::ServiceObjectManager);
        kz::graphics::engine::ObjectManager::installHooks(&objects);
        writeVolume("box");
        writeVolume("plate");
        writeVolume("sphere");
        writeScene("scenes/plain.scn", new kz::graphics::engine::DummyObject());
        const auto object = [](const char* name, uint32_t id, const char* file, const char* attributes = "") {
            return zvtest::libraryEntry(name, id, file, std::string("<object ") + attributes + "/>");
        };
        const char* trigger = "gameGroupID=\"trigger\"";
        // The activation volume uses the same scene as the box volume, so it has a physics body,
        // while the activation object's plain scene is a lone dummy. Only the three area
        // definitions carry the trigger group.
        const std::string text =
            "<collection><categories><category name=\"Root\"><category name=\"Objects\"><objects>" +
            object("AreaBox", librarytypes::kTriggerBox, "scenes/box.scn", trigger) +
            object("AreaPlate", librarytypes::kTriggerPlate, "scenes/plate.scn", trigger) +
            object("AreaSphere", librarytypes::kTriggerSphere, "scenes/sphere.scn", trigger) +
            object("Activation", librarytypes::kPhysicsActivation, "scenes/plain.scn") +
            object("ActivationVolume", librarytypes::kAreaClear, "scenes/box.scn") +
            "</objects></category></category></categories></collection>";
        library = std::make_unique<kz::graphics::engine::ObjectCollection>();
        kz::registerService(library.get(), kz::ServiceObjectCollection);
        auto* data = new unsigned char[text.size() + 1];
        std::copy(text.begin(), text.end(), data);
        kz::MemoryStream stream(data, static_cast<int>(text.size()), 0);
        library->readCollection(stream, 0);
        // Files the entries' group flags as a base-world load does; its report lines are not the subject.
        zvtest::LogCapture quiet;
        m_track->loadObjectsFromObjectCollectionCategory(library->getRootCategory());
        quiet.finish();
    }
    // Drops the role a test registered for this thread. A later test that expects a shape change
    // to be queued depends on running without the main thread role.
    ~TriggerContactLibrary() override { GameUtils::clearThreadRoles(); }

    void writeScene(const std::string& name, kz::BaseObject* root)
    {
        root->updateTransformMatrix();
        folder.write(name, zvtest::sceneBytes(root));
        // Takes over the caller's reference: the root is released once its bytes are written, and
        // the caller must not use it afterwards.
        root->release();
    }
    void writeVolume(const char* shape)
    {
        kz::BaseObject* root = new kz::graphics::engine::DummyObject();
        // The child named after the shape lets a test tell which definition's content a volume
        // currently holds. The body beside it is made static, unlike the falling boxes.
        zvtest::adoptChild(root, zvtest::nameObject(new kz::graphics::engine::DummyObject(), shape));
        zvtest::adoptChild(root, zvtest::nameObject(physicstest::makeBox(kz::Vector3<float>(0, 0, 0), false), "body"));
        writeScene(std::string("scenes/") + shape + ".scn", root);
    }
    // A track object of the library entry, given to the manager.
    kz::BaseObject* made(uint32_t id)
    {
        // Returns null when the library cannot make the object, so callers assert on the result
        // before they use it.
        kz::BaseObject* object = m_track->createObject(id, 1, false);
        if (object == nullptr)
            return nullptr;
        m_kept.push_back(object);
        manager().addObject(object, nullptr);
        return object;
    }
    static std::vector<kz::BulletObject*> bodiesOf(kz::BaseObject* object)
    {
        kz::ObjectList list;
        // Collects by type and subtype, which is what makes the unchecked cast to BulletObject
        // below valid.
        object->collectObjectsOfKind(list, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                     kz::OBJECT_VARIATION_ALL);
        std::vector<kz::BulletObject*> out;
        for (int32_t i = 0; i < list.getCount(); ++i)
            out.push_back(static_cast<kz::BulletObject*>(list[i]));
        return out;
    }
};

// On the main thread the bound object becomes the shape's definition at once, its content
// rebuilt from the library, and its new bodies still see static objects; off it, the same once
// the main thread runs the queue.
TEST_F(TriggerContactLibrary, AShapeChangeSwitchesTheVolumesDefinitionAndKeepsItsStaticContacts)
{
    GameUtils::registerThreadRole(GameUtils::ThreadRoleMain);
    kz::BaseObject* volume = made(librarytypes::kTriggerBox);
    ASSERT_NE(volume, nullptr);
    TriggerArea& area = areaOf(volume);
    // The size is set once, before the cases, and has to survive each change of definition. Every
    // expected scale below is derived from this 3.
    area.applySize(3.0f);
    struct Case {
        uint32_t shape;
        uint32_t id;
        const char* part;
        kz::Vector3<float> scale;
    };
    // The order makes each step change the definition: from the initial box to plate, box, sphere
    // and plate again. No case could pass on content left from the step before.
    const Case cases[] = {
        {TriggerArea::ShapeRectangle, librarytypes::kTriggerPlate, "plate", {1.0f, 3.0f, 1.0f}},
        {TriggerArea::ShapeBox, librarytypes::kTriggerBox, "box", {3.0f, 3.0f, 3.0f}},
        {TriggerArea::ShapeSphere, librarytypes::kTriggerSphere, "sphere", {3.0f, 3.0f, 3.0f}},
        {TriggerArea::ShapeSquare, librarytypes::kTriggerPlate, "plate", {1.0f, 3.0f, 3.0f}},
    };
    DelayedOperationQueue& queue = *m_game->game->m_pDelayedOperationQueue;
    const uint32_t queued = queue.getCount(0);
    for (const Case& c : cases) {
        area.setShape(c.shape);
        const TrackObjectData* data = TrackObjectData::of(volume);
        ASSERT_NE(data->entry, nullptr) << c.part;
        EXPECT_EQ(data->entry->m_id, c.id) << c.part;
        EXPECT_NE(volume->findObject(kz::HashKey(c.part)), nullptr) << c.part;
        EXPECT_EQ(volume->getScale(), c.scale) << c.part;
        EXPECT_EQ(area.getSize(), 3.0f) << c.part;
        const std::vector<kz::BulletObject*> bodies = bodiesOf(volume);
        // Exactly one body means that the old content went away with its body and did not pile up
        // beside the new one.
        ASSERT_EQ(bodies.size(), 1u) << c.part;
        EXPECT_NE(bodies[0]->getPhysicsFlags() & kz::BulletObject::KeepStaticContacts, 0) << c.part;
    }
    EXPECT_EQ(volume->findObject(kz::HashKey("sphere")), nullptr) << "the old content is gone";
    EXPECT_EQ(queue.getCount(0), queued) << "nothing waits for the main thread";

    // Off the main thread the same change waits for the main thread's pass over the queue.
    GameUtils::clearThreadRoles();
    area.setShape(TriggerArea::ShapeSphere);
    // Still the plate of the last case, the square: the change has only been queued.
    EXPECT_EQ(TrackObjectData::of(volume)->entry->m_id, librarytypes::kTriggerPlate);
    GameUtils::registerThreadRole(GameUtils::ThreadRoleMain);
    // The role is registered again first, so the queued change runs as it would on the main thread
    // and takes effect within this call.
    queue.processRow(0);
    EXPECT_EQ(TrackObjectData::of(volume)->entry->m_id, librarytypes::kTriggerSphere);
    EXPECT_NE(volume->findObject(kz::HashKey("sphere")), nullptr);
    EXPECT_EQ(volume->getScale(), kz::Vector3<float>(3.0f, 3.0f, 3.0f));
    const std::vector<kz::BulletObject*> bodies = bodiesOf(volume);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0]->getPhysicsFlags() & kz::BulletObject::KeepStaticContacts, 0);
}

// The activation volume moves with the bike and touches everything near it; it is no hit
// candidate, while the activation object beside it is.
TEST_F(TriggerContactLibrary, ThePhysicsActivationVolumeIsNoHitCandidate)
{
    PhysicsActivationObject& activation = *m_track->getPhysicsActivation();
    activation.resetToDefaults();
    kz::BaseObject* volume = activation.getVolumeObject();
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(activation.getObject(), nullptr);
    // Shows that the volume does have physics, so the refusal in the next line cannot come from
    // the rule about objects without it.
    EXPECT_TRUE(GameUtils::isPhysicsEnabledObject(volume));
    EXPECT_FALSE(TriggerSystem::isHitCandidate(volume));
    EXPECT_TRUE(TriggerSystem::isHitCandidate(activation.getObject()));
    // An object of the volume's definition that is not the track's activation volume counts.
    kz::BaseObject* alike = made(librarytypes::kAreaClear);
    ASSERT_NE(alike, nullptr);
    // It shares the definition of the refused volume, so what excludes that one is being the
    // track's own activation volume and not its id.
    EXPECT_TRUE(TriggerSystem::isHitCandidate(alike));
}

// ---- Chunk records ----

// References as i16 indices into a table; objects outside the saved set are not written.
class IndexReferences : public TriggerSystem::ChunkReferences {
public:
    std::vector<kz::BaseObject*> table;
    std::vector<kz::BaseObject*> unsaved;

    bool isSaved(kz::BaseObject* object) const override { return indexOf(object) >= 0; }
    int32_t getSavedCount() const override { return static_cast<int32_t>(table.size()); }
    // The index must lie between 0 and getSavedCount() - 1 and is not checked here, unlike in
    // tableObject.
    kz::BaseObject* getSavedObject(int32_t index) const override { return table[static_cast<size_t>(index)]; }
    bool canWriteReference(kz::BaseObject* object) const override { return isSaved(object); }
    void writeReference(kz::ByteWriter& out, kz::BaseObject* object) const override
    {
        // An object outside the table is written as -1, which tableObject turns back into null.
        // The index has to fit into 16 bits with sign.
        out.i16(static_cast<int16_t>(indexOf(object)));
    }
    bool isLoaded(kz::BaseObject* object) const override { return isSaved(object); }
    kz::BaseObject* readReference(kz::ByteReader& in) const override { return tableObject(in.i16()); }
    kz::BaseObject* tableObject(int32_t index) const override
    {
        // Any index outside the table, negative ones included, reads as null, so an empty
        // reference needs no special case.
        return index >= 0 && index < static_cast<int32_t>(table.size()) ? table[static_cast<size_t>(index)] : nullptr;
    }
    int32_t indexOf(kz::BaseObject* object) const
    {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] == object)
                return static_cast<int32_t>(i);
        return -1;
    }
};

using Bytes = std::vector<uint8_t>;

template <typename Write>
Bytes bytesOf(Write&& write)
{
    // A record has to fit into 512 bytes. Only the part up to the writer's position is returned,
    // so the unused rest of the buffer does not reach the comparison.
    uint8_t buffer[512];
    kz::ByteWriter out(buffer, sizeof buffer);
    write(out);
    return Bytes(buffer, buffer + out.position());
}

class TriggerContactRecords : public TriggerContact {
protected:
    TriggerContactRecords()
    {
        m_crate = placed(0, kCrate);
        // The crate is the only saved object and has index 0, the value that lists() writes as its
        // one instance.
        m_refs.table = {m_crate};
    }
    int32_t load(TriggerSystem::Trigger& trigger, const Bytes& body, int32_t version)
    {
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        return trigger.load(in, m_refs, version);
    }
    // The sender record of version 7 and above with four empty outputs.
    static void sender(kz::ByteWriter& out) { out.u8(1).u16(4).i16(-1).i16(-1).i16(-1).i16(-1); }
    // One instance (the crate) and no types, as references.
    static void lists(kz::ByteWriter& out) { out.u16(1).i16(0).u16(0); }

    kz::BaseObject* m_crate = nullptr;
    IndexReferences m_refs;
};

TEST_F(TriggerContactRecords, AreaRecordsOfEveryLayoutLoad)
{
    // One area takes all the records in turn. A value that a record does not carry keeps what an
    // earlier one set, and several checks below rely on this.
    TriggerArea& area = areaOf(node(kTriggerFlags, librarytypes::kTriggerBox));
    // Version 3: shape 7 is ignored, the rest stays as reset left it.
    // (Its sender record: a count of no outputs.)
    ASSERT_EQ(load(area, bytesOf([](kz::ByteWriter& out) { out.u16(0).u8(7).f32(2.0f); }), 3), 0);
    EXPECT_EQ(area.getShape(), 0u);
    // Version 16: the bike bit brings the rider bit.
    ASSERT_EQ(load(area, bytesOf([](kz::ByteWriter& out) {
                       sender(out);
                       // In order: shape 3, size 2, disableAfterHit off, tolerance 7, list type 1
                       // and a mask of one byte. The mask 0x01 loads as 0x41, the rider bit 0x40
                       // being added for this version.
                       out.u8(3).f32(2.0f).u8(0).u32(7).u8(1).u8(0x01);
                       lists(out);
                   }),
                   16),
              0);
    EXPECT_EQ(area.getShape(), 3u);
    EXPECT_EQ(area.getClassMask(), 0x41u);
    EXPECT_EQ(area.getListType(), 1u);
    EXPECT_EQ(area.getTolerance(), 7u);
    EXPECT_FALSE(area.disableAfterHit);
    EXPECT_TRUE(area.getFilter().hasInstance(m_crate));
    // Version 22 has no shape byte.
    ASSERT_EQ(load(area, bytesOf([](kz::ByteWriter& out) {
                       sender(out);
                       out.f32(2.0f).u8(1).u32(9).u8(0).u8(0x04);
                       lists(out);
                   }),
                   22),
              0);
    // Shape 3 comes from the version 16 record, as this one has none. Had the loader looked for a
    // shape byte, the fields after it would have been read out of place.
    EXPECT_EQ(area.getShape(), 3u);
    EXPECT_EQ(area.getTolerance(), 9u);
    // The mask has no bike bit and comes through as written.
    EXPECT_EQ(area.getClassMask(), 0x04u);
    // Version 23 refuses a shape of 4.
    EXPECT_EQ(load(area, bytesOf([](kz::ByteWriter& out) {
                      sender(out);
                      // Otherwise complete and well formed, so the shape is the only reason to
                      // refuse it. Version 3 above skipped an unknown shape and still loaded.
                      out.u8(4).f32(2.0f).u8(1).u32(9).u8(0).u8(0x04);
                      lists(out);
                  }),
                  23),
              TriggerSystem::ChunkReferences::kFormatError);
    // Cut short: an error, nothing taken.
    EXPECT_EQ(load(area, bytesOf([](kz::ByteWriter& out) { sender(out); out.u8(1).f32(2.0f).u8(1); }), 42),
              TriggerSystem::ChunkReferences::kFormatError);
    // Tolerance 9 dates from the version 22 record; the failed load, which ended before its
    // tolerance field, did not replace it.
    EXPECT_EQ(area.getTolerance(), 9u);
}

TEST_F(TriggerContactRecords, SavedRecordsRoundTripAndLeaveUnsavedObjectsOut)
{
    TriggerArea& area = areaOf(node(kTriggerFlags, librarytypes::kTriggerBox));
    kz::BaseObject* unsaved = placed(0, kBarrel);
    // The unsaved barrel comes first on purpose: if it were written as an empty reference, the
    // count would be 2 and the crate would no longer come first.
    area.getFilter().setInstances(listOf({unsaved, m_crate}));
    area.setTolerance(12);
    area.resetInCheckpoint = false;
    const Bytes saved = bytesOf([&](kz::ByteWriter& out) { area.save(out, m_refs); });
    // Sender (1 + 2 + 4 x 2), shape, size, flags, then one instance and no types.
    const Bytes tail(saved.end() - 6, saved.end());
    // Read as 16-bit values with the low byte first: 1 instance, index 0 for the crate, 0 types.
    EXPECT_EQ(tail, (Bytes{1, 0, 0, 0, 0, 0}));

    TriggerArea& copy = areaOf(node(kTriggerFlags, librarytypes::kTriggerBox));
    ASSERT_EQ(load(copy, saved, 42), 0);
    EXPECT_EQ(copy.getTolerance(), 12u);
    EXPECT_FALSE(copy.resetInCheckpoint);
    EXPECT_TRUE(copy.getFilter().hasInstance(m_crate));
    EXPECT_EQ(copy.getFilter().getInstances().getCount(), 1);

    TriggerHit& hit = hitOf(node(0x402, librarytypes::kTriggerHit));
    hit.getSide(1).addType(m_crate);
    // 0x104 does not fit into one byte, so the round trip also shows that a hit side keeps a wider
    // mask than the single byte of the area records above.
    hit.getSide(1).setClassMask(0x104);
    TriggerHit& hitCopy = hitOf(node(0x402, librarytypes::kTriggerHit));
    ASSERT_EQ(load(hitCopy, bytesOf([&](kz::ByteWriter& out) { hit.save(out, m_refs); }), 42), 0);
    EXPECT_EQ(hitCopy.getSide(1).getClassMask(), 0x104u);
    EXPECT_TRUE(hitCopy.getSide(1).hasTypeEntryOf(m_crate));
    // Side 0 was not touched, so it arrives with the default mask for bike and rider.
    EXPECT_EQ(hitCopy.getSide(0).getClassMask(), 0x41u);
}

TEST_F(TriggerContactRecords, HitRecordOfVersion16AddsTheRiderToTheBikeBit)
{
    TriggerHit& hit = hitOf(node(0x402, librarytypes::kTriggerHit));
    ASSERT_EQ(load(hit, bytesOf([](kz::ByteWriter& out) {
                      sender(out);
                      // First disableAfterHit and the tolerance of 3, then for each side its list
                      // type, a 32-bit mask and its lists. Side 0 has mask 0x02, no bike bit, and
                      // stays as it is; side 1 has 0x01 and becomes 0x41.
                      out.u8(0).u32(3);
                      out.u8(0).u32(0x02);
                      lists(out);
                      out.u8(1).u32(0x01);
                      lists(out);
                  }),
                  16),
              0);
    EXPECT_EQ(hit.getSide(0).getClassMask(), 0x02u);
    EXPECT_EQ(hit.getSide(1).getClassMask(), 0x41u);
    EXPECT_EQ(hit.getSide(1).getListType(), 1u);
    EXPECT_EQ(hit.getTolerance(), 3u);
}

} // namespace
} // namespace triggertest
