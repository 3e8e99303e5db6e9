/*
 * Checks how the editor's property rows for lights, depth of field, cameras, area conditions and
 * the physics activation volume read and write the objects behind them. A test makes objects on a
 * headless track, puts them in m_group, sends a value through a setter found in
 * ObjectPropertyRegistry, then compares both the stored state and the number a freshly built
 * widget shows. The fixture supplies these steps as small helpers, so most tests are tables of
 * input, stored value and shown value. The registry is static and shared between tests, so the
 * fixture fills it in SetUp and empties it in TearDown. The last test leaves the rows aside and
 * measures how an area's wind blends into the track's environment.
 */
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ScratchFolder.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace look_properties_test {

using kz::BaseObject;
using kz::graphics::engine::LightObject;
using Vec3 = kz::Vector3<float>;

// Used as setter input to pin down which limit a value that compares with nothing ends on: the
// tables below expect the upper one, such as 50 for light range and 90 for activation size.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// 45 degrees in radians, the unit in which lights store their cut-off, while the row shows whole
// degrees.
constexpr float kQuarterPi = 0.78539816f;
constexpr int32_t kSpotLight = 2;
constexpr int32_t kPointLight = 1;

// A headless track with an object library that holds the default camera's object (so that both
// default cameras have their scene objects), a lamp of three lights (the first a spot), the two
// default cameras and a placed camera, two area-condition objects and the activation object.
class LookProperties : public zvtest::PropertyKindsTrack {
protected:
    // The order matters: the scene file must be written into the folder before the library that
    // names it is opened, and the default cameras are created last, once library, track and
    // registry are all in place.
    void SetUp() override
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        m_libraryServices.start(m_folder.root());
        // This object is needed just long enough to be turned into scene bytes. It is released
        // right after the write, and the library entries refer to the file instead.
        BaseObject* plain = zvtest::nameObject(new kz::graphics::engine::DummyObject(), "Plain");
        m_folder.write("scenes/plain.scn", zvtest::sceneBytes(plain));
        plain->release();
        // All three entries point at the same plain scene, because the tests depend on each
        // entry's library type and not on its geometry.
        const std::string xml =
            "<collection><categories><category name=\"Root\"><objects>" +
            zvtest::libraryEntry("Camera", librarytypes::kDefaultCamera, "scenes/plain.scn", "<object/>") +
            zvtest::libraryEntry("Activation", librarytypes::kPhysicsActivation, "scenes/plain.scn", "<object/>") +
            zvtest::libraryEntry("ActivationVolume", librarytypes::kAreaClear, "scenes/plain.scn", "<object/>") +
            "</objects></category></categories></collection>";
        m_libraryServices.openLibrary(xml);
        PropertyKindsTrack::SetUp();
        // Clearing first keeps builders and setters registered by an earlier test from mixing with
        // this registration.
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
        // The focus starts 50 units from the origin, well outside an area of default size placed
        // there. The blend test at the end relies on that distance before it moves the focus.
        m_focus = object(kTypeCrate, Vec3(50, 0, 0));
        m_track->setCameraFocus(2, m_focus);
        cameras().createDefaultCameras();
    }
    void TearDown() override
    {
        // Undoes SetUp from the top down: the track is dropped before the library services stop,
        // so nothing on the track outlives the services it was built with.
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
        m_track.reset();
        m_libraryServices.stop();
    }

    CameraObjectManager& cameras() { return *m_track->getCameraObjectManager(); }
    BaseObject* defaultCamera(int32_t index) { return cameras().getDefaultCamera(index)->getSceneObject(); }
    BaseObject* placedCamera() { return object(librarytypes::kPlacedCamera, Vec3(0, 0, 5)); }
    // Dereferences the lookup without a check, so pass only an object that the camera manager
    // already has a camera for.
    CameraObject& cameraOf(BaseObject* made) { return *cameras().findCamera(made); }

    static LightObject* addLight(BaseObject* parent, int32_t type)
    {
        // The cast is unchecked; it holds because light() is asked for a light here.
        LightObject* made = static_cast<LightObject*>(light(type));
        parent->addChild(made);
        // Gives up the creating reference once the parent holds the child. The returned pointer is
        // therefore borrowed and is good only as long as the parent keeps the light.
        made->release();
        return made;
    }
    // A lamp of three lights, the first a spot light.
    BaseObject* lamp()
    {
        // The spot light goes in with the object itself, ahead of the two added below, which makes
        // it the first light, the one the rows read.
        BaseObject* made = kind(kTypeSpotLamp, {}, 0, light(kSpotLight));
        addLight(made, kPointLight);
        addLight(made, kPointLight);
        return made;
    }
    static LightObject& lightOf(BaseObject* made, int32_t index)
    {
        // The cast is unchecked as well, so the child at this index must be a light. Index 0 goes
        // through getFirstChild, the others through getChild.
        return *static_cast<LightObject*>(index == 0 ? made->getFirstChild() : made->getChild(index));
    }

    BaseObject* area(const Vec3& at = Vec3())
    {
        return object(librarytypes::kAreaCondition, at, nullptr, new kz::graphics::engine::DummyObject());
    }
    AreaConditionRecord& areaOf(BaseObject* made) { return *m_track->getAreaConditionManager()->findAreaCondition(made); }

    void members(std::initializer_list<BaseObject*> objects)
    {
        // Replaces the whole group rather than adding to it. The order of the list counts, since
        // the first member is the reference whose value a mixed group shows.
        m_group.clear();
        for (BaseObject* made : objects)
            m_group.addObject(made);
    }
    template <typename Widget>
    std::unique_ptr<Widget> widget(int32_t id)
    {
        return buildWidget<Widget>(m_group, id);
    }
    // What a slider, scroller, toggle or tab shows, and its status.
    int32_t shown(int32_t id, int32_t* status = nullptr)
    {
        // A new widget is built on each call, so the result reflects the objects as they are now
        // and not as they were at an earlier call.
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        if (builder == nullptr)
            return 0;
        // The builder hands back a raw pointer that the caller owns; the smart pointer frees it on
        // each of the return paths below.
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
        // Filled in before the widget kind is examined. In these tests 1 means the members agree
        // and 0 means they differ.
        if (status != nullptr)
            *status = made->status;
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return slider->value;
        if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(made.get()))
            return scroller->value;
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made.get()))
            return toggle->value ? 1 : 0;
        if (auto* tab = dynamic_cast<ObjectPropertyTab*>(made.get()))
            return tab->value;
        // Reached by widgets without a single number, such as colours. The failure is recorded but
        // the test carries on with 0, so check the widget kind before calling this in a loop.
        ADD_FAILURE() << "no number widget for " << id;
        return 0;
    }
    int32_t defaultOf(int32_t id)
    {
        // Unlike shown(), this calls the builder without testing it for null, so the id must have
        // a registered builder.
        std::unique_ptr<ObjectProperty> made(ObjectPropertyRegistry::findBuilder(id)(m_group, id));
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return slider->defaultValue;
        if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(made.get()))
            return scroller->defaultValue;
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made.get()))
            return toggle->defaultValue ? 1 : 0;
        if (auto* tab = dynamic_cast<ObjectPropertyTab*>(made.get()))
            return tab->defaultValue;
        ADD_FAILURE() << "no number widget for " << id;
        return 0;
    }
    // The value as the menu (scaled by the unit) or a data source (raw) hands it to the setter.
    void setFloat(int32_t id, float value)
    {
        const auto setter = ObjectPropertyRegistry::findFloatSetter(id);
        // A fatal assertion leaves only this helper, not the calling test, so after a missing
        // setter the test continues with unchanged objects and is likely to report further
        // mismatches.
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }
    void setInt(int32_t id, int32_t value)
    {
        // Int setters are looked up separately from float setters. The tests use this path for
        // rows that pick from a list, such as shadow type, post effect and target type.
        const auto setter = ObjectPropertyRegistry::findIntSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }

    // Declared ahead of the library services so that it is destroyed after them; members are
    // destroyed in reverse order of declaration.
    zvtest::ScratchFolder m_folder{"look-properties"};
    zvtest::LibraryServices m_libraryServices;
    BaseObject* m_focus = nullptr;
    ObjectGroup m_group;
};

// ---- Lights ----

TEST_F(LookProperties, LightRowsShowTheFirstLightAndWriteEveryLight)
{
    BaseObject* first = lamp();
    BaseObject* second = lamp();
    members({first, second});
    struct Case {
        const char* name;
        int32_t id;
        float in;
        float (*stored)(const LightObject&);
        float expected;
        int32_t shows;
    };
    // Each row gives the input, the stored value and the shown number. Range stops at 50 and is
    // shown in hundredths, so 7.25 reads 725. Intensity arrives in tenths, so 30 stores 3.0.
    // Cut-off arrives in degrees, is held within 0 to 90 and is stored in radians. For the on/off
    // row, 0.25 already counts as on.
    const Case cases[] = {
        {"range 7.25 (menu 725)", OBJECT_PROPERTY_ID_LIGHT_RANGE, 7.25f,
         [](const LightObject& l) { return l.getRadiusWithoutScale(); }, 7.25f, 725},
        {"range 80 from a data source", OBJECT_PROPERTY_ID_LIGHT_RANGE, 80.0f,
         [](const LightObject& l) { return l.getRadiusWithoutScale(); }, 50.0f, 5000},
        {"range NaN", OBJECT_PROPERTY_ID_LIGHT_RANGE, kNaN,
         [](const LightObject& l) { return l.getRadiusWithoutScale(); }, 50.0f, 5000},
        {"intensity 30", OBJECT_PROPERTY_ID_LIGHT_INTENSITY, 30.0f, [](const LightObject& l) { return l.m_intensity; },
         3.0f, 30},
        {"cut-off 45", OBJECT_PROPERTY_ID_LIGHT_CUTOFF, 45.0f, [](const LightObject& l) { return l.m_cutoff; },
         45.0f * 0.017453292f, 45},
        {"cut-off 120", OBJECT_PROPERTY_ID_LIGHT_CUTOFF, 120.0f, [](const LightObject& l) { return l.m_cutoff; },
         90.0f * 0.017453292f, 90},
        {"cut-off -5", OBJECT_PROPERTY_ID_LIGHT_CUTOFF, -5.0f, [](const LightObject& l) { return l.m_cutoff; }, 0.0f,
         0},
        {"off", OBJECT_PROPERTY_ID_LIGHT_ENABLED, 0.0f, [](const LightObject& l) { return l.m_enabled; }, 0.0f, 0},
        {"on", OBJECT_PROPERTY_ID_LIGHT_ENABLED, 0.25f, [](const LightObject& l) { return l.m_enabled; }, 1.0f, 1},
    };
    // The rows share the same two lamps with no reset between them, so each one starts from what
    // the previous row left. The last row leaves the lights switched on.
    for (const Case& c : cases) {
        setFloat(c.id, c.in);
        for (BaseObject* member : {first, second})
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(c.stored(lightOf(member, i)), c.expected) << c.name << " light " << i;
        // Starts at -1, which is neither of the expected states, so a status that was never
        // written cannot pass.
        int32_t status = -1;
        EXPECT_EQ(shown(c.id, &status), c.shows) << c.name;
        EXPECT_EQ(status, 1) << c.name;
    }
    // Writes the fields of the first light directly, leaving its siblings at other values, to test
    // the reading side alone: 3.0 must read 30 and a quarter of pi must read 45.
    lightOf(first, 0).m_intensity = 3.0f;
    lightOf(first, 0).m_cutoff = kQuarterPi;
    members({first});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_LIGHT_INTENSITY), 30);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_LIGHT_CUTOFF), 45);
}

TEST_F(LookProperties, ShadowTypeIsDynamicFromOneUp)
{
    BaseObject* made = lamp();
    members({made});
    // Anything from 1 up is stored as 1, and zero or below as 0, so 7 becomes 1 and -1 becomes 0.
    const struct {
        int32_t in;
        uint8_t stored;
    } cases[] = {{7, 1}, {0, 0}, {1, 1}, {-1, 0}};
    for (const auto& c : cases) {
        setInt(OBJECT_PROPERTY_ID_LIGHT_SHADOW_TYPE, c.in);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(lightOf(made, i).m_dynamicShadow, c.stored) << c.in;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_LIGHT_SHADOW_TYPE), c.stored) << c.in;
    }
}

TEST_F(LookProperties, LightGroupsCompareTheFirstLightOnly)
{
    BaseObject* on = lamp();
    BaseObject* off = lamp();
    // Only the first light is switched off; the other two of this lamp stay as they were made.
    // That alone has to make the group mixed.
    lightOf(off, 0).setOn(false);
    members({on, off});
    int32_t status = -1;
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_LIGHT_ENABLED, &status), 1) << "the reference member's value";
    EXPECT_EQ(status, 0);

    // The second lights are made red and green on purpose: had the comparison looked past the
    // first light, the status below would be 0.
    lightOf(on, 1).setColor(0, kz::Color(1, 0, 0, 1));
    lightOf(off, 1).setColor(0, kz::Color(0, 1, 0, 1));
    auto colour = widget<ObjectPropertyColor>(OBJECT_PROPERTY_ID_LIGHT_COLOR);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->status, 1) << "equal first colours, different second lights";
    ASSERT_EQ(colour->colorSets.size(), 1u);
    EXPECT_EQ(colour->groupId, 17);

    const auto setter = ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_LIGHT_COLOR);
    ASSERT_NE(setter, nullptr);
    // Reading looks at one light per lamp, but writing must reach all three in both lamps, which
    // the green channel confirms.
    setter(m_group, OBJECT_PROPERTY_ID_LIGHT_COLOR, colorList(kz::Color(0.5f, 0.25f, 0.125f, 1.0f)));
    for (BaseObject* member : {on, off})
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(lightOf(member, i).getColor(0).g, 0.25f);
    // Repeats the colour just written with half the alpha, so alpha is the only thing that can
    // make the status 0.
    lightOf(off, 0).setColor(0, kz::Color(0.5f, 0.25f, 0.125f, 0.5f));
    EXPECT_EQ(widget<ObjectPropertyColor>(OBJECT_PROPERTY_ID_LIGHT_COLOR)->status, 0) << "alpha differs";
}

TEST_F(LookProperties, LightDefaultsComeFromThePrototypeOrTheStatedValues)
{
    BaseObject* made = lamp();
    members({made});
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_LIGHT_ENABLED), 1) << "no prototype: on";
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_LIGHT_SHADOW_TYPE), 1) << "no prototype: dynamic";

    // The prototype's light gets values unlike the fallbacks checked above, off instead of on and
    // static instead of dynamic, so a default that ignored the prototype would be noticed.
    auto* prototype = new kz::graphics::engine::DummyObject();
    LightObject* first = addLight(prototype, kSpotLight);
    first->setRadius(2.5f);
    first->m_intensity = 0.7f;
    first->m_cutoff = kQuarterPi;
    first->m_dynamicShadow = 0;
    first->setOn(false);
    // adopt takes over the creating reference, so there is no release here as there is in
    // addLight. The entry at the back is the one for the lamp, the last object made.
    m_entries.back()->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_LIGHT_ENABLED), 0);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_LIGHT_SHADOW_TYPE), 0);
    // Defaults use the same units as the shown values: a radius of 2.5 gives 250, an intensity of
    // 0.7 gives 7 and a quarter of pi gives 45 degrees.
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_LIGHT_RANGE), 250);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_LIGHT_INTENSITY), 7);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_LIGHT_CUTOFF), 45);
}

TEST_F(LookProperties, AMemberWithoutLightsIsSkipped)
{
    BaseObject* made = lamp();
    BaseObject* bare = kind(kTypeCrate);
    // The crate goes first so that the reference member is the one with no light. This covers both
    // sides: the widget must still be built, and the setter must go on to the lamp behind it.
    members({bare, made});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_LIGHT_ENABLED), 1) << "the light-less member shows the default";
    setFloat(OBJECT_PROPERTY_ID_LIGHT_RANGE, 3.0f);
    EXPECT_FLOAT_EQ(lightOf(made, 2).getRadiusWithoutScale(), 3.0f);
}

// ---- Depth of field ----

TEST_F(LookProperties, ANeverChangedDefaultCameraShowsTheDepthOfFieldDefaults)
{
    for (int32_t index : {0, 1}) {
        members({defaultCamera(index)});
        // Values are in hundredths where the row has a scale: a focus distance of 2000 is 20.0,
        // and blurs of 50 and 200 are 0.5 and 2.0. Each row must show its own default.
        const struct {
            int32_t id;
            int32_t value;
        } rows[] = {{OBJECT_PROPERTY_ID_DOF, 0},
                    {OBJECT_PROPERTY_ID_DOF_FOCUS_TARGET_TYPE, 0},
                    {OBJECT_PROPERTY_ID_DOF_FOCUS_DISTANCE, 2000},
                    {OBJECT_PROPERTY_ID_DOF_NEAR_BLUR, 50},
                    {OBJECT_PROPERTY_ID_DOF_FAR_BLUR, 200}};
        for (const auto& row : rows) {
            int32_t status = -1;
            EXPECT_EQ(shown(row.id, &status), row.value) << row.id;
            EXPECT_EQ(status, 1) << row.id;
            EXPECT_EQ(defaultOf(row.id), row.value) << row.id;
        }
    }
}

TEST_F(LookProperties, DepthOfFieldRowsClampAndScale)
{
    BaseObject* made = placedCamera();
    // Pairs a placed camera with a default one, so that each write is seen to reach both kinds.
    members({made, defaultCamera(0)});
    CameraObject& camera = cameraOf(made);
    struct Case {
        const char* name;
        int32_t id;
        float in;
        float (*stored)(const CameraObject&);
        float expected;
    };
    // The units differ between rows. Focus distance comes in as the value itself and stops at 200,
    // while the blurs come in as hundredths: 50 stores 0.5, 1500 would be 15 and is cut to 10.0,
    // and -3 ends at 0.
    const Case cases[] = {
        {"distance 12.35", OBJECT_PROPERTY_ID_DOF_FOCUS_DISTANCE, 12.35f,
         [](const CameraObject& c) { return c.getDofFocusDistance(); }, 12.35f},
        {"distance 250", OBJECT_PROPERTY_ID_DOF_FOCUS_DISTANCE, 250.0f,
         [](const CameraObject& c) { return c.getDofFocusDistance(); }, 200.0f},
        {"near blur 50", OBJECT_PROPERTY_ID_DOF_NEAR_BLUR, 50.0f,
         [](const CameraObject& c) { return c.getDofNearBlur(); }, 0.5f},
        {"near blur 1500", OBJECT_PROPERTY_ID_DOF_NEAR_BLUR, 1500.0f,
         [](const CameraObject& c) { return c.getDofNearBlur(); }, 10.0f},
        {"far blur -3", OBJECT_PROPERTY_ID_DOF_FAR_BLUR, -3.0f, [](const CameraObject& c) { return c.getDofFarBlur(); },
         0.0f},
    };
    for (const Case& c : cases) {
        setFloat(c.id, c.in);
        EXPECT_FLOAT_EQ(c.stored(camera), c.expected) << c.name;
        EXPECT_FLOAT_EQ(c.stored(*cameras().getDefaultCamera(0)), c.expected) << c.name;
    }
    // Set past the row so that it has more digits than the row can show: 1234.6 hundredths must
    // round to 1235, where cutting off would give 1234.
    camera.setDofFocusDistance(12.346f);
    members({made});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_DOF_FOCUS_DISTANCE), 1235);

    m_editor->setState(editorStates[EditorState::TypeObjectProperties]);
    // The counter is static and may already have moved, so the test compares against this starting
    // point instead of expecting an absolute number.
    const int32_t before = PropertyProtocol::getSheetResendCount();
    // Target types run from 0 to 2, so 3 ends at 2 and -1 at 0. Both are real changes, which
    // accounts for the two re-sends counted below.
    setInt(OBJECT_PROPERTY_ID_DOF_FOCUS_TARGET_TYPE, 3);
    EXPECT_EQ(camera.getDofFocusTargetType(), 2u);
    setInt(OBJECT_PROPERTY_ID_DOF_FOCUS_TARGET_TYPE, -1);
    EXPECT_EQ(camera.getDofFocusTargetType(), 0u);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount() - before, 2) << "the focus type re-sends";
}

TEST_F(LookProperties, APlacedCameraDefaultsToTheGlobalDefaultCamera)
{
    CameraObjectDefault& global = *cameras().getDefaultCamera(0);
    global.setDofEnabled(true);
    global.setDofFocusDistance(33.0f);
    global.setDofNearBlur(1.25f);
    // The defaults of a placed camera are read from the global camera when the widget is built, so
    // 33.0 set above gives 3300 and 1.25 gives 125.
    members({placedCamera()});
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_DOF), 1);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_DOF_FOCUS_DISTANCE), 3300);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_DOF_NEAR_BLUR), 125);
    // Changed after the group was formed, to show that the default follows the global camera's
    // present value.
    global.setExposure(2.5f);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_CAMERA_OBJECT_EXPOSURE), 250);
}

// ---- Cameras ----

TEST_F(LookProperties, CameraRowsClampAndScale)
{
    BaseObject* made = placedCamera();
    members({made});
    CameraObject& camera = cameraOf(made);
    struct Case {
        const char* name;
        int32_t id;
        float in;
        float (*stored)(const CameraObject&);
        float expected;
        int32_t shows;
    };
    // FOV is held within 10 to 120 degrees and stored in radians; range is held within 0.1 to 1000
    // and shown in hundredths. Exposure and the factors arrive in hundredths. The second factor is
    // turned round: 30 stores 1 - 0.30 = 0.7, and reading it back gives 30 again.
    const Case cases[] = {
        {"FOV 200", OBJECT_PROPERTY_ID_CAMERA_OBJECT_FOV, 200.0f, [](const CameraObject& c) { return c.getFov(); },
         120.0f * 0.017453292f, 120},
        {"FOV 0", OBJECT_PROPERTY_ID_CAMERA_OBJECT_FOV, 0.0f, [](const CameraObject& c) { return c.getFov(); },
         10.0f * 0.017453292f, 10},
        {"range 0.05", OBJECT_PROPERTY_ID_CAMERA_OBJECT_RANGE, 0.05f, [](const CameraObject& c) { return c.getRange(); },
         0.1f, 10},
        {"range 2500", OBJECT_PROPERTY_ID_CAMERA_OBJECT_RANGE, 2500.0f,
         [](const CameraObject& c) { return c.getRange(); }, 1000.0f, 100000},
        {"exposure 150", OBJECT_PROPERTY_ID_CAMERA_OBJECT_EXPOSURE, 150.0f,
         [](const CameraObject& c) { return c.getExposure(); }, 1.5f, 150},
        {"factor -150", OBJECT_PROPERTY_ID_CAMERA_OBJECT_INTERPOLATION_FACTOR, -150.0f,
         [](const CameraObject& c) { return c.getInterpolationFactor(); }, -1.0f, -100},
        {"second factor shown 30", OBJECT_PROPERTY_ID_CAMERA_OBJECT_INTERPOLATION_FACTOR2, 30.0f,
         [](const CameraObject& c) { return c.getInterpolationFactor2(); }, 0.7f, 30},
    };
    for (const Case& c : cases) {
        setFloat(c.id, c.in);
        // A tolerance is used because the degree and hundredth conversions, and above all the 1 -
        // x of the second factor, can differ in the last bits.
        EXPECT_NEAR(c.stored(camera), c.expected, 1e-5f) << c.name;
        EXPECT_EQ(shown(c.id), c.shows) << c.name;
    }
    camera.setInterpolationFactor2(1.0f);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_CAMERA_OBJECT_INTERPOLATION_FACTOR2), 0) << "347 at factor 1.0";

    // The valid effects are 0 to 23, matching the 24 tab items checked below, so 30 ends at 23 and
    // -1 at 0.
    const struct {
        int32_t in;
        uint32_t stored;
    } effects[] = {{30, 23}, {-1, 0}, {5, 5}};
    for (const auto& e : effects) {
        setInt(OBJECT_PROPERTY_ID_CAMERA_OBJECT_POST_EFFECT, e.in);
        EXPECT_EQ(camera.getPostEffect(), e.stored) << e.in;
    }
    auto tab = widget<ObjectPropertyTab>(OBJECT_PROPERTY_ID_CAMERA_OBJECT_POST_EFFECT);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->items.size(), 24u);
    // Still 5, from the last row of the table above; reordering those rows changes this number.
    EXPECT_EQ(tab->value, 5);
}

TEST_F(LookProperties, DefaultCameraRowsSkipPlacedCameras)
{
    BaseObject* made = placedCamera();
    CameraObjectDefault& global = *cameras().getDefaultCamera(0);
    // The global camera leads a group that also holds a placed one, so the writes have to cope
    // with a member that these rows do not apply to.
    members({defaultCamera(0), made});
    // The highest position behaviour is 3, so 9 is cut to it. The target interpolation below has a
    // floor of 0.01 instead of reaching zero.
    setInt(OBJECT_PROPERTY_ID_CAMERA_OBJECT_POSITION_BEHAVIOUR, 9);
    EXPECT_EQ(global.getPositionBehaviour(), 3u);
    setFloat(OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_INTERPOLATION, 0.0f);
    EXPECT_FLOAT_EQ(global.getTargetInterpolation(), 0.01f);
    // Narrowed to the default camera alone before its defaults are read.
    members({defaultCamera(0)});
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_CAMERA_OBJECT_FOV), 57);
    EXPECT_EQ(defaultOf(OBJECT_PROPERTY_ID_CAMERA_OBJECT_POSITION_INTERPOLATION), 5);
}

TEST_F(LookProperties, UseAsDefaultKeepsAnotherUserDefaultCamera)
{
    BaseObject* first = placedCamera();
    BaseObject* second = placedCamera();
    members({first});
    setFloat(OBJECT_PROPERTY_ID_CAMERA_OBJECT_USE_AS_DEFAULT, 1.0f);
    EXPECT_EQ(cameras().getUserDefaultCamera(), &cameraOf(first));
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_CAMERA_OBJECT_USE_AS_DEFAULT), 1);
    members({second});
    // Clearing the flag must act only when the camera being edited is the current one. Without
    // that check, switching it off on the second camera would drop the first.
    setFloat(OBJECT_PROPERTY_ID_CAMERA_OBJECT_USE_AS_DEFAULT, 0.0f);
    EXPECT_EQ(cameras().getUserDefaultCamera(), &cameraOf(first)) << "cleared on another camera";
    members({first});
    setFloat(OBJECT_PROPERTY_ID_CAMERA_OBJECT_USE_AS_DEFAULT, 0.0f);
    EXPECT_EQ(cameras().getUserDefaultCamera(), nullptr);
    members({first, second});
    // The setter visits the members in order and there is one user default at a time, so each
    // member replaces the one before it.
    setFloat(OBJECT_PROPERTY_ID_CAMERA_OBJECT_USE_AS_DEFAULT, 1.0f);
    EXPECT_EQ(cameras().getUserDefaultCamera(), &cameraOf(second)) << "the last member wins";
}

// ---- Area conditions ----

TEST_F(LookProperties, AreaRowsClampStoreAndShow)
{
    BaseObject* made = area();
    members({made});
    AreaConditionRecord& record = areaOf(made);
    struct Case {
        const char* name;
        int32_t id;
        float in;
        int32_t shows;
    };
    // Size is a diameter in hundredths, held within 0.1 to 10,000, so 0.05 shows 10. The view
    // distances are shown in tenths, so the lower limit of 32 reads 320 and the upper limit of
    // 6000 reads 60000. Fade drops its fraction, 50.7 showing 50, and NaN again ends on the upper
    // limit.
    const Case cases[] = {
        {"size 0.05", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SIZE, 0.05f, 10},
        {"size 20000", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SIZE, 20000.0f, 1000000},
        {"view distance 10", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_VIEW_DISTANCE, 10.0f, 320},
        {"view distance 7000", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_VIEW_DISTANCE, 7000.0f, 60000},
        {"object view distance 5000", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_OBJECT_VIEW_DISTANCE, 5000.0f,
         50000},
        {"object view distance NaN", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_OBJECT_VIEW_DISTANCE, kNaN, 60000},
        {"fade 50.7", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FADE, 50.7f, 50},
        {"wind 300", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_WIND_MAGNITUDE, 300.0f, 100},
        {"sun angle 200", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_ANGLE, 200.0f, 180},
        {"wind direction -4", OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_WIND_DIRECTION, -4.0f, 0},
    };
    for (const Case& c : cases) {
        setFloat(c.id, c.in);
        EXPECT_EQ(shown(c.id), c.shows) << c.name;
    }
    // The stored 0.05 is not the input passed through: the diameter is first raised to 0.1, and
    // the record then keeps half of it. The second pair shows the same halving, 20000 cut to
    // 10,000 and stored as 5000.
    setFloat(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SIZE, 0.05f);
    EXPECT_FLOAT_EQ(record.getSize(), 0.05f) << "radius of a 0.1 diameter";
    setFloat(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SIZE, 20000.0f);
    EXPECT_FLOAT_EQ(record.getSize(), 5000.0f) << "radius of a 10,000 diameter";
    setFloat(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_VIEW_DISTANCE, 10.0f);
    EXPECT_FLOAT_EQ(record.getValues().maxViewDistance, 32.0f);
    setFloat(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_OBJECT_VIEW_DISTANCE, 5000.0f);
    EXPECT_FLOAT_EQ(record.getValues().maxObjectViewDistance, 5000.0f) << "beyond the slider";

    // The numbers run against the id's name: 1 and above mean night, 0 and below mean day.
    const struct {
        int32_t in;
        bool night;
    } days[] = {{5, true}, {-3, false}, {1, true}, {0, false}};
    for (const auto& d : days) {
        setInt(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_DAY, d.in);
        EXPECT_EQ(record.isNight(), d.night) << d.in;
    }

    m_editor->setState(editorStates[EditorState::TypeObjectProperties]);
    const int32_t before = PropertyProtocol::getSheetResendCount();
    // Types stop at 2, so 7 selects the type with a target object. Support is looked up between
    // the two writes because it depends on the type in force at that moment, and it must be gone
    // again after -1 brings the type to 0.
    setInt(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_TYPE, 7);
    EXPECT_EQ(record.getTargetType(), 2);
    EXPECT_EQ(supportOf(made)[OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_OBJECT], ObjectPropertySupport::Supported)
        << "the picker comes with type 2";
    setInt(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_TYPE, -1);
    EXPECT_EQ(record.getTargetType(), 0);
    EXPECT_NE(supportOf(made)[OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_OBJECT], ObjectPropertySupport::Supported);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount() - before, 2);
}

// A data source passes fractions: the slider keeps the whole part, the value follows the
// fraction where the record derives it from the value itself.
TEST_F(LookProperties, FractionalDataSourceValuesReachTheDerivedValues)
{
    BaseObject* made = area();
    members({made});
    AreaConditionRecord& record = areaOf(made);
    using Values = AreaEnvironment;
    // The shown value loses its fraction in each row, but the derived value need not. A fade of
    // 50.5 shows 50 and still yields 0.505, whereas a sun intensity of 50.5 yields 10.0, the
    // result for a plain 50.
    const struct {
        int32_t id;
        float in;
        int32_t shows;
        float (*derived)(const AreaConditionRecord&);
        float expected;
    } cases[] = {
        {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FADE, 50.5f, 50, [](const AreaConditionRecord& r) { return r.getFade(); },
         0.505f},
        {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_INTENSITY, 30.25f, 30,
         [](const AreaConditionRecord& r) { return r.getIntensity(); }, 0.3025f},
        {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_WIND_MAGNITUDE, 40.5f, 40,
         [](const AreaConditionRecord& r) { return r.getValues().windMagnitude; }, 40.5f},
        {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_WIND_DIRECTION, 90.5f, 90,
         [](const AreaConditionRecord& r) { return r.getValues().windDirection; }, 90.5f * 0.017453292f},
        // These step with the whole slider value.
        {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_INTENSITY, 50.5f, 50,
         [](const AreaConditionRecord& r) { return r.getValues().sunIntensity; }, 10.0f},
        {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_CLOUD_SHADOW_ALPHA, 50.5f, 50,
         [](const AreaConditionRecord& r) { return r.getValues().cloudShadowAlpha; }, 0.5f},
    };
    for (const auto& c : cases) {
        // Goes through the registry's data source entry instead of setFloat, since this is the
        // path on which fractions arrive.
        ObjectPropertyRegistry::applyDataSourceValue(m_group, c.id, c.in);
        EXPECT_EQ(shown(c.id), c.shows) << c.id;
        EXPECT_NEAR(c.derived(record), c.expected, 1e-5f) << c.id;
    }
    // The sun direction depends on both angles, so both are written before anything is compared.
    ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_LONGITUDE, 45.5f);
    ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_ANGLE, 30.5f);
    EXPECT_EQ(record.getSunLongitude(), 45);
    EXPECT_EQ(record.getSunAngle(), 30);
    // The record's own angles are cut to 45 and 30, yet the direction has to equal the one
    // computed from 45.5 and 30.5. Deriving it from the stored whole numbers would fail here.
    const kz::Vector3<float> expected = TrackSettings::computeSunDirection(45.5f, 30.5f);
    const Values& values = record.getValues();
    EXPECT_FLOAT_EQ(values.sunDirection.x, expected.x);
    EXPECT_FLOAT_EQ(values.sunDirection.y, expected.y);
    EXPECT_FLOAT_EQ(values.sunDirection.z, expected.z);
}

TEST_F(LookProperties, ANewAreaShowsTheTracksSettingsUniformly)
{
    TrackSettings& settings = m_track->getSettings();
    // The track's settings are changed before the areas are made, so that the new areas start out
    // on a track with recognisable values.
    settings.setWindMagnitude(30);
    settings.setSunPosition(120, 40);
    settings.setMaxViewDistance(4000.0f);
    // The track's flag has the opposite sense to the area row: 0 here is night, which the row
    // shows as 1.
    settings.setDay(0);
    BaseObject* first = area();
    BaseObject* second = area(Vec3(20, 0, 0));
    members({first, second});
    // Walks the ids as a number range, so it relies on the area rows being numbered without a
    // break in meaning between these two. Ids with no builder are passed over.
    for (int32_t id = OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_ENABLED;
         id <= OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_AMBIENT_TOP_COLOR; ++id) {
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        if (builder == nullptr)
            continue;
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
        ASSERT_NE(made, nullptr) << id;
        EXPECT_EQ(made->status, 1) << id;
        // Only these widget kinds carry a number that shown() and defaultOf() can return; a colour
        // row would record a failure there.
        if (made->type == ObjectProperty::KindSlider || made->type == ObjectProperty::KindValueScroller ||
            made->type == ObjectProperty::KindTab || made->type == ObjectProperty::KindToggle) {
            EXPECT_EQ(shown(id), defaultOf(id)) << id;
        }
    }
    // With the units applied, the track's 4000 view distance reads 40000, and the size of 1000 is
    // a diameter of 10, hence a radius of 5.
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_WIND_MAGNITUDE), 30);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_VIEW_DISTANCE), 40000);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_DAY), 1) << "the track is at night";
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SIZE), 1000);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FADE), 100);

    const auto setter = ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_COLOR);
    ASSERT_NE(setter, nullptr);
    setter(m_group, OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_COLOR, colorList(kz::Color(0.2f, 0.4f, 0.6f, 1.0f)));
    EXPECT_FLOAT_EQ(areaOf(second).getColour(AreaConditionRecord::SunColour).b, 0.6f);
    // Works on a copy of the stored colour, so red, green and blue stay equal to the first area's.
    kz::Color alpha = areaOf(second).getColour(AreaConditionRecord::SunColour);
    alpha.a = 0.5f;
    areaOf(second).setColour(AreaConditionRecord::SunColour, alpha);
    EXPECT_EQ(widget<ObjectPropertyColor>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_COLOR)->status, 0)
        << "only alpha differs";
}

TEST_F(LookProperties, ShowVisualizationAlwaysReachesEachOwner)
{
    BaseObject* zone = area();
    BaseObject* made = placedCamera();
    areaOf(zone).setShowVisualizationAlways(true);
    // The area holds its flag in an area record and the camera in a CameraObject, so this one row
    // has to find the right owner for each member.
    members({zone, made});
    int32_t status = -1;
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS, &status), 1);
    EXPECT_EQ(status, 0) << "flag 1 and 0 mixed";
    setFloat(OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS, 1.0f);
    EXPECT_TRUE(areaOf(zone).getShowVisualizationAlways());
    EXPECT_TRUE(cameraOf(made).getShowVisualizationAlways());

    BaseObject* activation = kind(librarytypes::kPhysicsActivation);
    PhysicsActivationObject* volume = m_track->getPhysicsActivation();
    ASSERT_NE(volume, nullptr);
    // The track keeps a single activation volume, so the flag is checked only if that volume has
    // taken this object as its own.
    if (volume->getObject() == activation) {
        members({activation});
        setFloat(OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS, 1.0f);
        EXPECT_TRUE(volume->getShowVolumeAlways());
    }
    // A crate has no owner for the flag, so the write has nowhere to go and the row must keep
    // showing 0.
    BaseObject* crate = kind(kTypeCrate);
    members({crate});
    setFloat(OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS, 1.0f);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS), 0) << "no owner: unchanged";
}

TEST_F(LookProperties, ActivationSizeClampsToFiveToNinety)
{
    // The area is in the group as a member without an activation size, which the setter has to
    // pass by.
    members({kind(librarytypes::kPhysicsActivation), area()});
    // The volume's parts come from the library, which the track did not have when it was made.
    PhysicsActivationObject& volume = *m_track->getPhysicsActivation();
    volume.resetToDefaults();
    ASSERT_NE(volume.getVolumeObject(), nullptr);
    // The size is held within 5 to 90, with NaN ending at 90. Values inside keep their fraction,
    // so 45.5 is stored as it is and shown as 4550.
    const struct {
        float in;
        float stored;
    } cases[] = {{2.0f, 5.0f}, {45.5f, 45.5f}, {120.0f, 90.0f}, {kNaN, 90.0f}};
    for (const auto& c : cases) {
        setFloat(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_SIZE, c.in);
        EXPECT_FLOAT_EQ(volume.getVolumeSize(), c.stored) << c.in;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_SIZE),
                  static_cast<int32_t>(std::lround(c.stored * 100.0f)));
    }
}

// ---- The blend in the editor ----

TEST_F(LookProperties, ASelectedDisabledAreaAppliesFullyWhileItsPropertiesAreOpen)
{
    // With no wind on the track itself, whatever wind() returns comes from the area alone.
    m_track->getSettings().setWindMagnitude(0);
    BaseObject* zone = area(Vec3(0, 0, 0));
    AreaConditionRecord& record = areaOf(zone);
    record.setSlider(AreaConditionRecord::WindMagnitude, 100);
    record.setEnabled(false);
    m_editor->getSelection().addObject(zone);
    const auto wind = [this] {
        // Starts from the track's settings on every call, so one blend cannot carry over into the
        // next measurement.
        AreaEnvironment environment = AreaEnvironment::ofTrack(m_track->getSettings());
        m_track->getAreaConditionManager()->applyToEnvironment(environment);
        return environment.windMagnitude;
    };
    m_editor->setState(editorStates[EditorState::TypeMain]);
    // Two things rule the area out here: it is disabled, and the focus is still 50 units away.
    EXPECT_FLOAT_EQ(wind(), 0.0f) << "disabled, outside the properties state";
    m_editor->setState(editorStates[EditorState::TypeObjectProperties]);
    // Nothing but the editor state has changed since the check above, so the full 100 has to come
    // from the area being selected while its properties are open, regardless of its enabled flag
    // and the focus position.
    EXPECT_FLOAT_EQ(wind(), 100.0f) << "the selected area at its centre, fully";

    // Leaves the properties state and empties the selection first; otherwise the full weight just
    // tested could hide the distance falloff measured next.
    m_editor->setState(editorStates[EditorState::TypeMain]);
    m_editor->getSelection().clear();
    record.setEnabled(true);
    // The area has its default radius of 5. The weights fit 1 - (distance / radius) squared: at
    // 2.5 that is 1 - 0.25 = 0.75, so the wind is 75, and at the edge nothing is left.
    const struct {
        float at;
        float weight;
    } points[] = {{0.0f, 1.0f}, {2.5f, 0.75f}, {5.0f, 0.0f}};
    for (const auto& p : points) {
        // The focus is moved and its matrix brought up to date before wind() runs, so that the
        // blend is measured at the new position.
        m_focus->setPosition(Vec3(p.at, 0, 0));
        m_focus->updateTransformMatrix();
        EXPECT_NEAR(wind(), 100.0f * p.weight, 1e-3f) << "focus at " << p.at;
    }
}

} // namespace look_properties_test
