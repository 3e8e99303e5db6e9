/*
 * Checks which property ids an object offers, and which name key and base-world status it has. For
 * the ids, supportOf fills an array with preset states, lets getSupportedProperties overwrite
 * those that apply to the object, and the tests read the array by id. The answer depends on the
 * definition's values and flags, but also on live state: glue membership, trigger bindings, the
 * force type and the building a block belongs to. Several tests therefore ask about an object,
 * change that state and ask again, or compare it with a twin that lacks the state.
 */
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "tests/Source/gameplay/Editor/BuildingTrackSeeds.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace property_support_test {

using kz::BaseObject;

// SupportCase below is declared before SupportTable, so its make function takes this base class.
// The lambdas cast it down to SupportTable, which holds because the table is run on a SupportTable
// fixture.
class PropertySupport : public zvtest::PropertyKindsTrack {};

// One row of the table. The object is made by a function and not stored, because it needs the
// running fixture's track. Ids in neither list are not checked.
struct SupportCase {
    const char* name;
    std::function<BaseObject*(PropertySupport&)> make;
    std::vector<int32_t> offered;
    // These may be Unsupported or Absent; only Supported fails the row.
    std::vector<int32_t> notOffered;
};

// Test-only access to the fixture's makers from the table.
class SupportTable : public PropertySupport {
public:
    using PropertySupport::addVariations;
    using PropertySupport::kind;
    using PropertySupport::light;
    using PropertySupport::named;
    using PropertySupport::variedCrate;
    // Returns the glue object and hands the crate out through the parameter. The crate's
    // definition has both physics and driving line, so that their loss can only come from being
    // glued.
    BaseObject* glueObjectWithChild(BaseObject*& child)
    {
        // glueBox() gives the glue object a physics body and adds it to the track, and the lookup
        // of its group below depends on that.
        BaseObject* glue = glueBox();
        child = kind(kTypeCrate, {{"physics", "1"}, {"drivingline", "1"}});
        GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
        EXPECT_NE(group, nullptr);
        // EXPECT_NE lets the function run on after a failure, so the null group has to be kept
        // from the call.
        if (group != nullptr) {
            EXPECT_TRUE(group->addMember(child));
        }
        return glue;
    }
    TriggerSystemManager& triggers() { return *m_triggers; }
};

TEST_F(SupportTable, EachKindOffersItsIdsAndNoOthers)
{
    using T = SupportTable;
    // The rows come in contrasting pairs where one value decides. For example, 10 and 11 are
    // offered with two variations but not with one, 57 goes when the definition has no color0, and
    // 52 and 54 to 56 are offered by the spot light but not by the fixed lamp.
    const SupportCase cases[] = {
        {"an object without definition keeps every preset",
         [](PropertySupport& t) { return static_cast<T&>(t).named("Plain"); },
         {},
         {0, 22, 57, 222, 462, 466}},
        {"a crate with two variations and one add-on",
         [](PropertySupport& t) { return static_cast<T&>(t).variedCrate(); },
         {10, 11, 12, 22, 26, 57, 222, 462, 464, 465, 466},
         {13, 23, 61, 463}},
        {"one variation child offers no variation",
         [](PropertySupport& t) {
             // The color0 value keeps 57 on offer, which shows that the single variation removes
             // only the variation ids and not the other ones.
             BaseObject* made = static_cast<T&>(t).kind(PropertySupport::kTypeCrate, {{"color0", "1;0"}});
             T::addVariations(made, {{"variation", "1"}});
             return made;
         },
         {57},
         {10, 11}},
        {"no color0 leaves colour absent",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(PropertySupport::kTypeCrate); },
         {462},
         {57}},
        {"the fixed lamp offers neither its colour nor its range",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kFixedLamp, {}, 0, T::light(0)); },
         {50, 51, 53},
         {52, 54, 55, 56}},
        {"a spot light offers colour, range and cut-off",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(T::kTypeSpotLamp, {}, 0, T::light(2)); },
         {50, 51, 52, 53, 54, 55, 56},
         {}},
        {"the glue object",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kGlueObject); },
         {22, 24, 221, 223, 224, 222},
         {225}},
        {"the glue-group marker",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kGlueHandle); },
         {221, 224},
         {23, 24, 464, 222}},
        {"the area selector",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kAreaSelector); },
         {369, 376},
         {462, 464, 222}},
        {"a checkpoint",
         [](PropertySupport& t) {
             // The checkpoint group is passed in the place of the definition flags.
             return static_cast<T&>(t).kind(Track::kTypeCheckpointMiddle, {}, Track::kCheckpointGroup);
         },
         {203, 205, 462},
         {222, 204}},
        {"a sound",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kOneShotSound); },
         {5, 7, 9, 316, 318},
         {6, 8}},
        {"a looping sound",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kLoopingSound); },
         {6, 8, 9, 317},
         {5, 7}},
        {"water", [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kWaterA); }, {455, 460}, {222}},
        {"a force object",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kForceObject); },
         {283, 284, 286, 287},
         {285}},
        {"an interval trigger",
         [](PropertySupport& t) {
             // The flag gives the object its node in the trigger system. 145 is not offered
             // because a new interval trigger has its disabling after impulses switched off; a
             // later test switches it on.
             return static_cast<T&>(t).kind(librarytypes::kTriggerInterval, {}, T::kFlagTrigger);
         },
         {140, 144, 62, 208},
         {145, 209, 210, 222}},
        {"a visibility event",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kEventVisibility, {}, T::kFlagEvent); },
         {63, 64, 65, 62, 208},
         {222}},
        {"a generic filter",
         [](PropertySupport& t) { return static_cast<T&>(t).kind(librarytypes::kFilterGeneric, {}, T::kFlagFilter); },
         {86, 89, 90, 62, 219, 220},
         {208}},
        {"a game-variable data source reading the speed",
         [](PropertySupport& t) {
             // 367 and 368 depend on the value of 366. They are missing while it reads the speed,
             // and binding 366 brings them in, as a later test shows.
             return static_cast<T&>(t).kind(librarytypes::kDataSourceGameVariable, {}, T::kFlagDataSource);
         },
         {366},
         {367, 368, 62}},
        {"the rider placeholder never offers the least ejection force",
         [](PropertySupport& t) { return static_cast<T&>(t).named("RiderDummy"); },
         {22, 441, 442, 443, 444, 446, 28, 42},
         {445, 462, 222, 43}},
        {"the bike placeholder",
         [](PropertySupport& t) { return static_cast<T&>(t).named("BikeDummy"); },
         {325, 326, 331, 336, 27},
         {441, 462, 222}},
        {"the physics activation object offers its own ids only",
         [](PropertySupport& t) {
             // Visibility and color0 are set on purpose: on a crate they bring in 22 and 57, and
             // here both must still be missing.
             return static_cast<T&>(t).kind(librarytypes::kPhysicsActivation, {{"visibility", "1"}, {"color0", "1;0"}});
         },
         {449, 451, 452, 453, 461},
         {450, 22, 57, 462, 464, 23, 24, 29}},
    };
    // Objects of earlier rows stay on the track while later rows run. Each message carries the
    // row's name and the id, since all rows share these two checks.
    for (const SupportCase& c : cases) {
        BaseObject* made = c.make(*this);
        const std::vector<int32_t> states = supportOf(made);
        for (int32_t id : c.offered)
            EXPECT_EQ(states[static_cast<size_t>(id)], ObjectPropertySupport::Supported) << c.name << ": id " << id;
        for (int32_t id : c.notOffered)
            EXPECT_NE(states[static_cast<size_t>(id)], ObjectPropertySupport::Supported) << c.name << ": id " << id;
    }
}

TEST_F(SupportTable, ColourWithoutColor0IsAbsentAndOtherIdsKeepThePreset)
{
    const std::vector<int32_t> bare = supportOf(kind(kTypeCrate));
    // Absent and Unsupported are different states. The missing color0 makes the code write Absent,
    // whereas the variation id is simply left at its preset.
    EXPECT_EQ(bare[OBJECT_PROPERTY_ID_COLOR], ObjectPropertySupport::Absent);
    EXPECT_EQ(bare[OBJECT_PROPERTY_ID_VARIATION], ObjectPropertySupport::Unsupported);
    const std::vector<int32_t> plain = supportOf(named("Plain"));
    // Without a definition nothing is written, so the whole array must still hold the preset.
    // ASSERT stops at the first wrong id, which avoids a message for each of them.
    for (int32_t id = 0; id < ObjectPropertySupport::kIdCount; ++id)
        ASSERT_EQ(plain[static_cast<size_t>(id)], ObjectPropertySupport::Unsupported) << id;
}

TEST_F(SupportTable, AGluedChildLosesPhysicsAndDrivingLineAndMayLeaveTheGroup)
{
    BaseObject* child = nullptr;
    glueObjectWithChild(child);
    ASSERT_NE(child, nullptr);
    // The control: a crate with the same values outside any glue group offers the driving line and
    // has no group to leave.
    const std::vector<int32_t> loose = supportOf(kind(kTypeCrate, {{"physics", "1"}, {"drivingline", "1"}}));
    EXPECT_EQ(loose[OBJECT_PROPERTY_ID_DRIVINGLINE], ObjectPropertySupport::Supported);
    EXPECT_NE(loose[OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP], ObjectPropertySupport::Supported);

    const std::vector<int32_t> glued = supportOf(child);
    EXPECT_NE(glued[OBJECT_PROPERTY_ID_PHYSICS], ObjectPropertySupport::Supported);
    EXPECT_NE(glued[OBJECT_PROPERTY_ID_DRIVINGLINE], ObjectPropertySupport::Supported);
    EXPECT_EQ(glued[OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP], ObjectPropertySupport::Supported);
    // The query for a single id must agree with the array filled for all ids.
    EXPECT_EQ(ObjectPropertySupport::getPropertySupport(child, OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP),
              ObjectPropertySupport::Supported);
}

TEST_F(SupportTable, ABoundControllingPropertyOffersWhatItControlsWhateverItsValue)
{
    BaseObject* clock = kind(librarytypes::kTriggerInterval, {}, kFlagTrigger);
    BaseObject* speed = kind(librarytypes::kDataSourceGameVariable, {}, kFlagDataSource);
    EXPECT_NE(supportOf(clock)[145], ObjectPropertySupport::Supported) << "disable after impulses is off";
    // The manager returns the general trigger type, and the switch that controls 145 belongs to
    // the interval trigger.
    auto* interval = dynamic_cast<TriggerSystem::TriggerInterval*>(triggers().findTrigger(clock));
    ASSERT_NE(interval, nullptr);
    interval->disableAfterImpulses = true;
    EXPECT_EQ(supportOf(clock)[145], ObjectPropertySupport::Supported) << "switched on";
    // Switched off again, so that the next check can succeed only through the binding.
    interval->disableAfterImpulses = false;

    TriggerSystem::DataSource* source = triggers().findDataSource(speed);
    ASSERT_NE(source, nullptr);
    // 144 is the property that controls 145. Once a data source drives it, its present value no
    // longer decides, and 145 is offered although the switch is off.
    triggers().setBinding(source, clock, 144);
    EXPECT_EQ(supportOf(clock)[145], ObjectPropertySupport::Supported) << "bound";
    // The same rule on another kind: the source is bound to 366 of its own object, which opens 367
    // and 368.
    triggers().setBinding(source, speed, 366);
    const std::vector<int32_t> bound = supportOf(speed);
    EXPECT_EQ(bound[367], ObjectPropertySupport::Supported);
    EXPECT_EQ(bound[368], ObjectPropertySupport::Supported);
}

TEST_F(SupportTable, AForceObjectOffersItsTargetWhileItAimsAtOneOrItsTypeIsBound)
{
    BaseObject* force = kind(librarytypes::kForceObject);
    // The record is the live state of the force, and changing its type there changes what the
    // object offers, with the definition untouched.
    ForceObjectRecord* record = m_track->getForceObjectManager()->findForce(force);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(supportOf(force)[285], ObjectPropertySupport::Supported) << "local";
    record->setType(ForceObjectTypeTarget);
    EXPECT_EQ(supportOf(force)[285], ObjectPropertySupport::Supported) << "towards a target";
    // Back to a type without a target, so that 285 is gone before the binding below brings it in.
    record->setType(ForceObjectTypeGlobal);
    EXPECT_NE(supportOf(force)[285], ObjectPropertySupport::Supported) << "global";
    BaseObject* speed = kind(librarytypes::kDataSourceGameVariable, {}, kFlagDataSource);
    triggers().setBinding(triggers().findDataSource(speed), force, OBJECT_PROPERTY_ID_FORCE_OBJECT_TYPE);
    EXPECT_EQ(supportOf(force)[285], ObjectPropertySupport::Supported) << "type bound";
}

// A connection offers its targets, type, preset and strength; picking a pivot needs both pivots.
TEST_F(SupportTable, APhysicsConnectionOffersItsOwnIds)
{
    BaseObject* joint = kind(librarytypes::kPhysicsConnection);
    ASSERT_NE(m_track->getPhysicsConnectionManager()->findConnection(joint), nullptr);
    const std::vector<int32_t> states = supportOf(joint);
    for (const int32_t id : {240, 241, 242, 243, 244, 245, 281})
        EXPECT_EQ(states[static_cast<size_t>(id)], ObjectPropertySupport::Supported) << id;
    EXPECT_NE(states[282], ObjectPropertySupport::Supported);
    // A plain crate shows that these ids belong to the connection and are not offered to
    // everything.
    EXPECT_NE(supportOf(kind(kTypeCrate))[240], ObjectPropertySupport::Supported);
}

// A block of a building offers the building's settings in place of its own colour and
// favourites; the same kind outside a building offers none of them.
TEST_F(SupportTable, ABuildingBlockOffersItsBuildingsSettings)
{
    constexpr uint32_t kBlockFlag = 0x40;
    // Both blocks have the same kind, values and flags. Only the first is placed in a tower, so
    // any difference between them comes from belonging to a building.
    BaseObject* block = kind(buildingtest::kWholeA, {{"color0", "1;0"}}, kBlockFlag);
    BaseObject* loose = kind(buildingtest::kWholeA, {{"color0", "1;0"}}, kBlockFlag);
    ASSERT_NE(buildingtest::readTowerWithUserBlock(*m_track->getBuildingSeedManager(), block), nullptr);
    const std::vector<int32_t> states = supportOf(block);
    for (const int32_t id : {0, 1, 2, 3, 236, 237, 238, 239})
        EXPECT_EQ(states[static_cast<size_t>(id)], ObjectPropertySupport::Supported) << id;
    // 57 would be offered because of color0, as the loose block shows at the end, but the
    // building's settings take its place.
    for (const int32_t id : {57, 464, 222, 462})
        EXPECT_NE(states[static_cast<size_t>(id)], ObjectPropertySupport::Supported) << id;
    const std::vector<int32_t> alone = supportOf(loose);
    EXPECT_NE(alone[0], ObjectPropertySupport::Supported);
    EXPECT_EQ(alone[57], ObjectPropertySupport::Supported);
}

TEST_F(SupportTable, OutOfRangeIdsAreNotSupported)
{
    // Valid ids run from 0 to kIdCount - 1, so -1 and kIdCount are the nearest ones outside. The
    // crate does offer its variations, which shows that the two refusals are due to the ids and
    // not to the object.
    BaseObject* crate = variedCrate();
    EXPECT_EQ(ObjectPropertySupport::getPropertySupport(crate, -1), ObjectPropertySupport::Unsupported);
    EXPECT_EQ(ObjectPropertySupport::getPropertySupport(crate, ObjectPropertySupport::kIdCount),
              ObjectPropertySupport::Unsupported);
    EXPECT_EQ(ObjectPropertySupport::getPropertySupport(crate, OBJECT_PROPERTY_ID_VARIATION),
              ObjectPropertySupport::Supported);
}

TEST_F(SupportTable, NameKeysOfObjectsWithoutAName)
{
    // The key is what getObjectNameKey must return. The object's definition may hold another name,
    // which some kinds ignore.
    struct NameCase {
        const char* name;
        BaseObject* object;
        const char* key;
    };
    // The placeholders are recognised by their object names. The glue object and the default
    // camera return fixed keys in spite of the names in their definitions, while the crate returns
    // its own. The checks after the loop use indexes 0, 3 and 4, so the order of the rows matters.
    const NameCase cases[] = {
        {"bike placeholder", named("BikeDummy"), "EP_BIKE"},
        {"rider placeholder", named("RiderDummy"), "EP_RIDER"},
        {"no definition", named("Plain"), "MISSING"},
        {"glue object", kind(librarytypes::kGlueObject, {{"name", "GLUE"}}), "glue_empty"},
        {"default camera", kind(librarytypes::kDefaultCamera, {{"name", "CAMERA"}}), "DEFAULT_CAMERA"},
        {"crate", kind(kTypeCrate, {{"name", "CRATE_NAME"}}), "CRATE_NAME"},
    };
    for (const NameCase& c : cases)
        EXPECT_STREQ(ObjectProperty::getObjectNameKey(c.object).getData(), c.key) << c.name;
    // Changed only after the loop, because the camera row expects the key of the former mode. The
    // same camera object now gives the local key.
    m_track->setGameMode(Track::kGameModeSupercross);
    EXPECT_STREQ(ObjectProperty::getObjectNameKey(cases[4].object).getData(), "LOCAL_DEFAULT_CAMERA")
        << "not the global default camera's object";
    // The display name looks the key up in the game's texts. With none loaded, EP_BIKE ends as
    // MISSING, whereas glue_empty comes back as it is.
    EXPECT_STREQ(ObjectProperty::getObjectDisplayName(cases[0].object).getData(), "MISSING") << "no texts loaded";
    EXPECT_STREQ(ObjectProperty::getObjectDisplayName(cases[3].object).getData(), "glue_empty");
}

TEST_F(SupportTable, BaseWorldObjectsHangUnderTheSceneRoot)
{
    // The scene root is found by this name, so another name would make the checks on the child and
    // on the root itself fail.
    BaseObject* root = named("SceneObject");
    BaseObject* bike = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    root->addChild(bike);
    // Gives up the reference held since creation. The root keeps its child alive, so the pointer
    // can still be used below.
    bike->release();
    EXPECT_TRUE(ObjectProperty::isBaseWorldObject(bike));
    EXPECT_TRUE(ObjectProperty::isBaseWorldObject(root));
    EXPECT_FALSE(ObjectProperty::isBaseWorldObject(kind(kTypeCrate)));
    // Null is a permitted argument and counts as not belonging to the base world.
    EXPECT_FALSE(ObjectProperty::isBaseWorldObject(nullptr));
}

} // namespace property_support_test
