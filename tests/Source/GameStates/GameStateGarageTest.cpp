// The garage on the record device: its scene, rider and bikes made in the test, the gear read from
// an items.xml of the test, and the camera driven by scripted pad and mouse controls.
#include "Source/GameStates/tGameStateGarage.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/system/kzServiceRegistry.h"
#include "Source/GameUtils/tGameUtils.h"
#include "tests/Source/GameStates/TestGarage.h"
#include "tests/Source/metagame/GearWorld.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace garage_test {

using kz::event::DeviceInfo;
using kz::event::MouseEvent;

// Several checks compare yaw and pitch to this with exact equality, so the constant and its
// quarter must round to the very floats the garage stores.
constexpr float kPi = 3.14159265358979f;

// The garage is not made in SetUp: a test may first change the profile, the bike list or the
// rider's record, because init() reads them. After that, input goes as events from a device
// through m_events to m_mapper, and the garage reads the mapper when frame() runs.
class GarageTest : public testing::Test {
protected:
    void SetUp() override
    {
        {
            zvtest::LogCapture quiet;
            // A failed assertion leaves SetUp here and skips the test body, but gtest still runs
            // TearDown, so TearDown must cope with a fixture that was only partly set up and has
            // no garage.
            ASSERT_TRUE(m_world.read(itemsFile()));
        }
        m_events.addDevice(&m_pad);
        m_events.addDevice(&m_mouse);
        // The mapper learns of input only as a listener, so this has to come before a test posts
        // its first event.
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        GameUtils::setActivePlayerSource([] { return 0u; });
        // The pad's controls keep their own numbers as game controls. The tests use 4 as the
        // close-up button, 18 as the yaw stick and 19 as the pitch stick.
        for (uint32_t control : {4u, 18u, 19u})
            m_mapper.bind(control, m_pad.getId(), control);
        m_mapper.bind(GameStateGarage::kMousePickControl, m_mouse.getId(), MouseEvent::ControlLeft);
        m_mapper.bind(GameStateGarage::kMouseLookControl, m_mouse.getId(), MouseEvent::ControlRight);
        m_mapper.bind(GameStateGarage::kMouseCloseUpControl, m_mouse.getId(), MouseEvent::ControlWheelForward);
        m_mapper.bind(GameStateGarage::kMouseLeaveCloseUpControl, m_mouse.getId(), MouseEvent::ControlWheelBack);
    }
    void TearDown() override
    {
        // The garage goes first, while the mapper service and the player source it was started
        // with are still in place. The pointer is null when no garage was started.
        if (m_garage != nullptr) {
            m_garage->uninit();
            m_garage.reset();
        }
        GameUtils::setActivePlayerSource(nullptr);
        // Members are destroyed in reverse order, the mapper before the event manager, so the
        // mapper has to leave the listener list while both still exist.
        m_events.removeListener(&m_mapper);
        kz::unregisterService(kz::ServiceGameControlMapper);
    }

    // Makes and initialises the garage with the fixed construction flag 7 and track 10. Tests that
    // must prepare the garage object itself before init() build it by hand instead. What init()
    // logs is kept in m_initLog, since the reports on missing bind places come from there.
    TestGarage& start(bool lineUp = false)
    {
        m_garage = std::make_unique<TestGarage>(7, 10, lineUp);
        zvtest::LogCapture log;
        // An ASSERT cannot be used here, as it returns without a value and this function returns a
        // reference. A failed init() is therefore recorded and the test goes on.
        EXPECT_TRUE(m_garage->init());
        m_initLog = log.finish();
        return *m_garage;
    }
    // One frame: the scripted input is read, then the flags are cleared as the loop does.
    void frame()
    {
        m_garage->prepareTick(false);
        m_mapper.clearPressed();
        m_mapper.clearReleased();
    }
    // The value is the raw stick position, which the garage divides by 32768: 20000 reads as about
    // 0.61. Nothing resets it, so a stick stays where it was put until the next event for the same
    // control.
    void stick(uint32_t control, int32_t value)
    {
        m_events.postEvent(kz::event::AnalogControlEvent(&m_pad, control, value));
    }
    // Pad buttons travel as analog events too: 1 is down and 0 is up.
    void padButton(uint32_t control, bool down) { stick(control, down ? 1 : 0); }
    void mouseButton(uint32_t control, uint32_t action)
    {
        m_events.postEvent(MouseEvent(&m_mouse, control, action, 0, 0, 0, 0, 0));
    }
    void mouseMove(int32_t dx, int32_t dy) { m_events.postEvent(MouseEvent(&m_mouse, 0, MouseEvent::ActionMove, 0, 0, dx, dy, 0)); }
    BaseObject* find(BaseObject* root, const char* name) { return root->findObject(kz::HashKey(name)); }
    // Gives the id of the object loaded into the named bind place. A place that is not found gives
    // 0, so the comparison in the test fails instead of a null pointer being read. The name must
    // belong to a SerializedObject, because the cast is unchecked.
    uint32_t contentOf(BaseObject* root, const char* name)
    {
        auto* place = static_cast<SerializedObject*>(find(root, name));
        return place != nullptr ? place->getObjectId() : 0;
    }
    // Gives the colour lists recorded for one bind place, one list for each colouring call that
    // reached it. The reference points into the garage's own record, so fetch it again after that
    // record is cleared or added to.
    const std::vector<ObjectColorList>& colored(const char* name)
    {
        return m_garage->m_colored[kz::HashKey(name).getHash()];
    }
    UserGearHandler& profile() { return *m_world.gear; }
    // The bike must carry a light named "frontlight_spot", as the lookup result is used without a
    // check. A scale of 0 is off and 1 is on.
    static float scaleOf(BaseObject* bike)
    {
        return static_cast<LightObject*>(bike->findObject(kz::HashKey("frontlight_spot")))->m_intensityScale;
    }

    // Declared first and so destroyed last: the registry outlives the mapper that is registered as
    // a service and the garage that uses it.
    kz::ServiceRegistry m_services;
    geartest::GearWorld m_world;
    kz::event::EventManager m_events;
    kz::controls::GameControlMapper m_mapper;
    DeviceInfo m_pad{DeviceInfo::ClassGamepad, 0, 2};
    DeviceInfo m_mouse{DeviceInfo::ClassMouse, 0, 3};
    std::unique_ptr<TestGarage> m_garage;
    std::string m_initLog;
};

// ---- Scene ----

TEST_F(GarageTest, InitBuildsTheSceneDressesTheBikesAndTellsTheMenus)
{
    TestGarage& garage = start();
    EXPECT_EQ(garage.getTypeId(), GameState::TypeGarage);
    EXPECT_EQ(garage.getGarageType(), GameStateGarage::kTypeRider);
    EXPECT_EQ(garage.getConstructionFlag(), 7);
    EXPECT_EQ(garage.getTrackId(), 10);
    EXPECT_NE(m_initLog.find("Garage init...\r\n"), std::string::npos);
    EXPECT_EQ(garage.m_readyCalls, 1);
    ASSERT_EQ(garage.getBikeCount(), 3);
    // Bike 2 is locked outside the line-up: the placeholder stands there, turned a quarter more.
    EXPECT_EQ(garage.getBikeObject(0)->getVariation(), kBikeModelBase + 0);
    EXPECT_EQ(garage.getBikeObject(2)->getVariation(), GameStateGarage::kLockedBikeId);
    EXPECT_EQ(garage.getBikeObject(1)->getTransformedPosition(), Vec3(10, 0, 0));
    EXPECT_EQ(garage.getShownBike(), garage.getBikeObject(0));
    EXPECT_EQ(garage.getSelectedBike(), 0);
    // Bike 0 is already the shown bike here, yet its light is off: being shown after init() does
    // not light a bike, only a later change of selection does.
    EXPECT_EQ(scaleOf(garage.getBikeObject(0)), 0.0f) << "every front light starts off";
    // Bike 0 wears its profile's parts; the rider its gear.
    EXPECT_EQ(contentOf(garage.getBikeObject(0), "PB_FRAME"), 2001u);
    EXPECT_EQ(contentOf(garage.getRider(), "BP_HEAD"), 1001u);
    EXPECT_EQ(garage.getSpotGoalPosition(), Vec3(0, 15, 0));
    EXPECT_NE(garage.getSceneTable(), nullptr);
}

// The rider's game record, where it has one, is marked active with its animation playing; the
// bits it held stay. A rider without a record gets none.
TEST_F(GarageTest, ARiderWithAGameRecordIsMarkedActiveAndAnimated)
{
    TrackObjectData record;
    record.flags = TrackObjectData::FlagGhosted;
    record.animationFlags = TrackObjectData::FlagLooping;
    // Built by hand because the rider's record has to be in place before init() runs.
    m_garage = std::make_unique<TestGarage>(7, 10, false);
    m_garage->m_riderRecord = &record;
    {
        zvtest::LogCapture quiet;
        ASSERT_TRUE(m_garage->init());
    }
    EXPECT_EQ(m_garage->getRider()->getGameData(), &record);
    EXPECT_EQ(record.flags, TrackObjectData::FlagGhosted | TrackObjectData::FlagActive);
    EXPECT_EQ(record.animationFlags, TrackObjectData::FlagLooping | TrackObjectData::AnimationPlaying);
    // The record is a local of this test while the garage belongs to the fixture, so the garage
    // must be gone before the record leaves scope. It also has to be closed before start()
    // replaces it, as start() does not call uninit() on an earlier one.
    m_garage->uninit();
    m_garage.reset();

    TestGarage& plain = start();
    EXPECT_EQ(plain.getRider()->getGameData(), nullptr);
}

// A bike's place in the sorted list need not be its id (bike 0 of a later pack sorts after bike 5
// of the first): the gear and colour operations dress the selected bike by its own id.
TEST_F(GarageTest, TheSelectedBikeIsDressedByItsIdNotItsPlace)
{
    m_garage = std::make_unique<TestGarage>(7, 10, false);
    // Place 0 now holds bike 5 and place 1 holds bike 0, so an index used as an id, or the
    // reverse, picks the wrong profile row and shows up in the checks below.
    m_garage->useBikes({5, 0});
    zvtest::LogCapture log;
    ASSERT_TRUE(m_garage->init());
    TestGarage& garage = *m_garage;
    ASSERT_EQ(garage.getBikeCount(), 2);
    BaseObject* second = garage.getBikeObject(1);
    EXPECT_EQ(contentOf(second, "PB_FRAME"), 2001u);
    EXPECT_EQ(garage.getShownBikeId(), 5);
    garage.selectBike(1);
    EXPECT_EQ(garage.getSelectedBike(), 1);
    EXPECT_EQ(garage.getShownBikeId(), 0);
    // Slot 1 of bike 0 binds to "PB_FRAME": the camera finds its dummies on the second bike.
    garage.focusCameraToBikePartSlotId(1);
    // The expected target is the second bike's position plus the offset of the frame's dummy. It
    // is a sum of floats, hence the small tolerance instead of equality.
    const Vec3 frameTarget = second->getTransformedPosition() + Vec3(0.5f, 0.7f, 0);
    EXPECT_LT((garage.getCameraTarget() - frameTarget).getLength(), 1e-5f);
    EXPECT_TRUE(garage.setBikePart(1, 101));
    EXPECT_EQ(contentOf(second, "PB_FRAME"), 2002u);
    const std::string logged = log.finish();
    EXPECT_EQ(logged.find("Can't find camera target for bike part slot"), std::string::npos) << logged;
}

TEST_F(GarageTest, TheLineUpShowsLockedBikesTheTrackAllows)
{
    // Track 10 of the medal world allows no bikes: the locked bike stays a placeholder there too.
    TestGarage& garage = start(true);
    EXPECT_EQ(garage.getGarageType(), GameStateGarage::kTypeLineUp);
    EXPECT_EQ(garage.getBikeObject(2)->getVariation(), GameStateGarage::kLockedBikeId);
}

// ---- Camera ----

TEST_F(GarageTest, WithCameraControlOffNeitherPadNorMouseMovesTheCamera)
{
    TestGarage& garage = start();
    garage.setGarageType(GameStateGarage::kTypeRider);
    // This frame uses up the snap that the type change asked for, so the next one reads the stick
    // as an ordinary frame.
    frame();
    stick(18, 20000);
    frame();
    const float yaw = garage.getYaw();
    const float yawStick = garage.getYawStick();
    EXPECT_NEAR(yawStick, 20000.0f / 32768.0f, 1e-6f);
    garage.setCameraControlEnabled(false);
    stick(18, -30000);
    stick(19, 30000);
    mouseButton(MouseEvent::ControlRight, MouseEvent::ActionPress);
    mouseMove(300, -200);
    mouseButton(MouseEvent::ControlWheelForward, MouseEvent::ActionWheel);
    frame();
    // With control on, this frame would have turned the yaw: the stick by 0.1 * -30000 / 32768,
    // about -0.09, and the mouse by about -1.0, since 30 units of movement make 0.1.
    EXPECT_EQ(garage.getYaw(), yaw);
    EXPECT_EQ(garage.getYawStick(), yawStick) << "the stick keeps the last enabled frame's value";
    EXPECT_FALSE(garage.isCloseViewActive());
    EXPECT_EQ(garage.getPitch(), kPi / 4.0f);
}

// The dead zone cuts values off but does not rescale the rest. 8689 reads as 0, while 8690 reads
// as its full 0.265, which moves the yaw from 0.5 to about 0.5265 and the pitch from 0.1 to about
// 0.0735. The pitch stick is inverted, so equal raw values move the two angles in opposite
// directions.
TEST_F(GarageTest, StickValuesBelowTheDeadZoneDoNothing)
{
    TestGarage& garage = start();
    frame();
    const struct {
        int32_t value;
        float expected;
    } cases[] = {{8689, 0.0f}, {-8689, 0.0f}, {8690, 8690.0f / 32768.0f}, {-20000, -20000.0f / 32768.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each frame adds to the angles, so every case starts again from the same pair, chosen far
        // enough inside the pitch range that no limit interferes.
        garage.setCameraAngles(0.5f, 0.1f);
        stick(18, c.value);
        stick(19, c.value);
        frame();
        EXPECT_FLOAT_EQ(garage.getYawStick(), c.expected);
        EXPECT_FLOAT_EQ(garage.getPitchStick(), -c.expected);
        EXPECT_FLOAT_EQ(garage.getYaw(), 0.5f + 0.1f * c.expected);
        EXPECT_FLOAT_EQ(garage.getPitch(), 0.1f - 0.1f * c.expected);
    }
}

TEST_F(GarageTest, MousePitchStaysInItsRangeAndYawWraps)
{
    TestGarage& garage = start();
    frame();
    // The pitch is clamped: 0.7 + 0.1 passes pi/4 (0.785) and stops there, and -1.5 - 1.0 stops at
    // -pi/2. The yaw does not wrap by a full turn: -3.1 - 1.0 = -4.1 lands on exactly +pi, not on
    // 2.18, and the opposite overshoot lands on -pi.
    const struct {
        float yaw, pitch;
        int32_t dx, dy;
        float expectedYaw, expectedPitch;
    } cases[] = {
        // dx -30 is +0.1 of yaw; dy -20 is +0.1 of pitch.
        {0.0f, 0.0f, -30, -20, 0.1f, 0.1f},
        {0.0f, 0.7f, 0, -20, 0.0f, kPi / 4.0f},
        {0.0f, -1.5f, 0, 200, 0.0f, -kPi / 2.0f},
        {-3.1f, 0.0f, 300, 0, kPi, 0.0f},
        {3.1f, 0.0f, -300, 0, -kPi, 0.0f},
    };
    // No release is posted in this test, so the look button stays held and every later mouse move
    // turns the camera.
    mouseButton(MouseEvent::ControlRight, MouseEvent::ActionPress);
    frame(); // the press itself levels the pitch
    EXPECT_EQ(garage.getPitch(), 0.0f);
    for (const auto& c : cases) {
        garage.setCameraAngles(c.yaw, c.pitch);
        mouseMove(c.dx, c.dy);
        frame();
        EXPECT_NEAR(garage.getYaw(), c.expectedYaw, 1e-5f) << c.yaw << " " << c.dx;
        EXPECT_NEAR(garage.getPitch(), c.expectedPitch, 1e-5f) << c.pitch << " " << c.dy;
    }
}

TEST_F(GarageTest, TheFirstFrameAfterInitOrATypeChangePlacesTheCameraWithoutBlending)
{
    TestGarage& garage = start();
    EXPECT_TRUE(garage.isSnapPending());
    garage.setGarageType(GameStateGarage::kTypeBike);
    frame();
    EXPECT_FALSE(garage.isSnapPending());
    const Vec3 placed = garage.getCamera()->getTransformedPosition();
    // The same frame again from a camera far away lands on the same place.
    garage.setGarageType(GameStateGarage::kTypeBike);
    // The camera is put far off so that a blended frame could not reach the earlier place. Only a
    // snap passes the comparison below.
    garage.getCamera()->setPosition(Vec3(100, 100, 100));
    garage.getCamera()->updateTransformMatrix();
    frame();
    const Vec3 again = garage.getCamera()->getTransformedPosition();
    EXPECT_NEAR(again.x, placed.x, 1e-4f);
    EXPECT_NEAR(again.y, placed.y, 1e-4f);
    EXPECT_NEAR(again.z, placed.z, 1e-4f);
    // The snap also sets the yaw for the bike view, so angles that a test wants to choose must be
    // set after the first frame that follows a type change.
    EXPECT_EQ(garage.getYaw(), kPi);
    // Later frames blend: a camera moved away comes back only by a part of the way.
    garage.getCamera()->setPosition(Vec3(100, 100, 100));
    garage.getCamera()->updateTransformMatrix();
    frame();
    // No type change came before this frame, so no snap is pending. An x above 50 means that much
    // of the way back from 100 is still left.
    EXPECT_GT(garage.getCamera()->getTransformedPosition().x, 50.0f);
}

TEST_F(GarageTest, SelectingTheSelectedBikeRetargetsWithoutTouchingTheFrontLights)
{
    TestGarage& garage = start();
    garage.setGarageType(GameStateGarage::kTypeLineUp);
    // One half is neither the off value 0 nor the on value 1, so any write to the light during the
    // next selection would be noticed.
    static_cast<LightObject*>(garage.getBikeObject(0)->findObject(kz::HashKey("frontlight_spot")))->m_intensityScale =
        0.5f;
    garage.selectBike(0);
    EXPECT_EQ(scaleOf(garage.getBikeObject(0)), 0.5f);
    // The target still moves to the bike's place at x = 5 although the selection did not change:
    // only the light switching is skipped.
    EXPECT_EQ(garage.getCameraTarget(), Vec3(5, 0, 0));
    EXPECT_TRUE(garage.isSceneChanged());
    // A real change switches the old bike's light off and the new one's on, and moves the camera
    // target and the spot's goal to x = 10 together.
    garage.selectBike(1);
    EXPECT_EQ(scaleOf(garage.getBikeObject(0)), 0.0f);
    EXPECT_EQ(scaleOf(garage.getBikeObject(1)), 1.0f);
    EXPECT_EQ(garage.getShownBike(), garage.getBikeObject(1));
    EXPECT_EQ(garage.getCameraTarget(), Vec3(10, 0, 0));
    EXPECT_EQ(garage.getSpotGoalTarget(), Vec3(10, 0, 0));
}

TEST_F(GarageTest, CloseUpInAndOutRestoresModeTargetAndPosition)
{
    TestGarage& garage = start();
    garage.setGarageType(GameStateGarage::kTypeRider);
    garage.focusCameraToRiderGearSlotId(0);
    ASSERT_EQ(garage.getCameraMode(), GameStateGarage::kModeSlotFocus);
    EXPECT_EQ(garage.getCameraTarget(), Vec3(0, 1.7f, 0)) << "the rider's x and z, the dummy's height";
    // The camera stands 0.1 above the target and 1.5 away from it along negative z.
    EXPECT_EQ(garage.getCameraPosition(), Vec3(0, 1.8f, -1.5f));
    const Vec3 target = garage.getCameraTarget();
    const Vec3 position = garage.getCameraPosition();
    garage.setCameraAngles(1.0f, 0.2f);
    // The pad's close-up button, held, then released.
    padButton(4, true);
    frame();
    EXPECT_TRUE(garage.isCloseViewActive());
    EXPECT_EQ(garage.getCameraMode(), GameStateGarage::kModeCloseView);
    EXPECT_EQ(garage.getCameraTarget(), Vec3(-0.6f, 0.8f, 0));
    padButton(4, false);
    frame();
    EXPECT_FALSE(garage.isCloseViewActive());
    EXPECT_EQ(garage.getCameraMode(), GameStateGarage::kModeSlotFocus);
    EXPECT_EQ(garage.getCameraTarget(), target);
    EXPECT_EQ(garage.getCameraPosition(), position);
    // The mouse wheel's close-up stays until the wheel turns back.
    mouseButton(MouseEvent::ControlWheelForward, MouseEvent::ActionWheel);
    frame();
    // This second frame brings no wheel event. The pad's close-up ends as soon as its button is
    // up, but the wheel's must outlast a frame in which nothing is held.
    frame();
    EXPECT_TRUE(garage.isCloseViewActive());
    mouseButton(MouseEvent::ControlWheelBack, MouseEvent::ActionWheel);
    frame();
    EXPECT_FALSE(garage.isCloseViewActive());
    EXPECT_EQ(garage.getCameraTarget(), target);
}

TEST_F(GarageTest, PickingChoosesTheNearestBikeTheRayMeets)
{
    TestGarage& garage = start(true);
    // Bike 0 stands at x = 5 and bike 1 at x = 10. The distance along the ray decides, not the
    // index: from x = 20 looking back, bike 2 comes first. A ray at height 0.6 still meets a bike
    // and one at 0.7 passes over. Bikes behind the origin do not count and give -1, while an
    // origin inside bike 1 still picks it.
    const struct {
        Vec3 origin, direction;
        int32_t expected;
    } cases[] = {
        {Vec3(0, 0, 0), Vec3(1, 0, 0), 0},
        {Vec3(20, 0, 0), Vec3(-1, 0, 0), 2},
        {Vec3(0, 0.6f, 0), Vec3(1, 0, 0), 0},
        {Vec3(0, 0.7f, 0), Vec3(1, 0, 0), -1},
        {Vec3(0, 0, 0), Vec3(-1, 0, 0), -1},
        {Vec3(10, 5, 0), Vec3(0, -1, 0), 1},
        {Vec3(10, 0, 0), Vec3(0, 0, 1), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(garage.pickBike(c.origin, c.direction), c.expected) << c.origin.x << " " << c.origin.y;

    // The mouse on bike 1 of the line-up: its index goes to the menus, the garage keeps its bike.
    frame();
    // The switch scripts where the mouse points, so the click below needs no real screen position.
    garage.m_mouseOnBike1 = true;
    mouseButton(MouseEvent::ControlLeft, MouseEvent::ActionPress);
    frame();
    // A click only reports the index. The selection stays at 0 until selectBike() is called, which
    // nothing does here.
    EXPECT_EQ(garage.m_sentBikes, std::vector<int32_t>{1});
    EXPECT_EQ(garage.getSelectedBike(), 0);
    // Outside the line-up nothing is picked.
    garage.setGarageType(GameStateGarage::kTypeBike);
    mouseButton(MouseEvent::ControlLeft, MouseEvent::ActionPress);
    frame();
    EXPECT_EQ(garage.m_sentBikes.size(), 1u);
}

TEST_F(GarageTest, TheSideLiftRaisesTheCameraInItsWindowsOnly)
{
    TestGarage& garage = start();
    // The mouse looks: the circling goal follows the pitch, here below the subject.
    mouseButton(MouseEvent::ControlRight, MouseEvent::ActionPress);
    mouseMove(0, 0);
    // Yaws of 1.4 and -1.8 probe the two sides, and 1.0 lies just outside the first window. The
    // rider view lifts on the positive side only and the bike view not at all. In the line-up it
    // depends on the place: bike 0 lifts at 1.4 but not at -1.8, middle bike 1 lifts at both, and
    // bike 2 does not lift at 1.4.
    const struct {
        int32_t type;
        uint8_t bike;
        float yaw;
        bool lifted;
    } cases[] = {
        {GameStateGarage::kTypeRider, 0, 1.4f, true},   {GameStateGarage::kTypeRider, 0, 1.0f, false},
        {GameStateGarage::kTypeRider, 0, -1.8f, false}, {GameStateGarage::kTypeBike, 1, 1.4f, false},
        {GameStateGarage::kTypeLineUp, 1, 1.4f, true},  {GameStateGarage::kTypeLineUp, 1, -1.8f, true},
        {GameStateGarage::kTypeLineUp, 2, 1.4f, false}, {GameStateGarage::kTypeLineUp, 0, -1.8f, false},
        {GameStateGarage::kTypeLineUp, 0, 1.4f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " bike " + std::to_string(c.bike) + " yaw " + std::to_string(c.yaw));
        garage.setGarageType(c.type);
        garage.selectBike(c.bike);
        // Consumes the snap from setGarageType(), which would otherwise replace the angles set
        // next.
        frame();
        // Looking down from above: the circling goal stands low without the lift.
        garage.setCameraAngles(c.yaw, -1.0f);
        frame();
        // The lift keeps the goal at a height of at least 2.2, less a rounding margin. Comparing
        // the result with the flag checks both directions, so a lift outside its window fails too.
        EXPECT_EQ(garage.getGoalPosition().y >= 2.2f - 1e-5f, c.lifted) << garage.getGoalPosition().y;
    }
}

// ---- Gear and parts ----

TEST_F(GarageTest, AnItemPreviewedAfterASetPutsTheProfilesItemsBackFirst)
{
    TestGarage& garage = start();
    BaseObject* rider = garage.getRider();
    garage.applyRiderGearSet(30);
    EXPECT_EQ(contentOf(rider, "BP_HEAD"), 1002u);
    EXPECT_EQ(contentOf(rider, "BP_BODY"), 1012u);
    // The menus' single-item preview: the profile's items of slots 0 to 10, then the item.
    garage.restoreRiderGear();
    // The item lands in slot 1, the body. Its content 1012 equals that of the set's body, but
    // restoring put the profile's 1011 there in between, so the last check shows that item 12 was
    // really loaded.
    garage.setRiderGear(0x100u | 1u, 12);
    EXPECT_EQ(contentOf(rider, "BP_HEAD"), 1001u) << "the set's head is gone";
    EXPECT_EQ(contentOf(rider, "BP_BODY"), 1012u);
}

TEST_F(GarageTest, AnActiveGearSetLoadsOnlyItsMembers)
{
    // Entry 11 holds the id of a whole set. It has to be written before start(), since the rider
    // is dressed during init().
    profile().m_activeRiderGear[11] = 30;
    std::string log;
    TestGarage& garage = start();
    log = m_initLog;
    EXPECT_EQ(contentOf(garage.getRider(), "BP_HEAD"), 1002u);
    EXPECT_EQ(contentOf(garage.getRider(), "BP_BODY"), 1012u);
    // Without a set, item 21 of slot 2 logs a missing bind place at init. The absence of that line
    // shows that the slot was not even tried.
    EXPECT_EQ(log.find("rider gear ID: 21"), std::string::npos) << "slot 2 is not a member";
}

TEST_F(GarageTest, MissingBindPlacesAndRecordsStopOnlyTheirItem)
{
    TestGarage& garage = start();
    // The item's bind name is not on the rider, so only this item is dropped. The colouring step
    // looks the place up for itself and reports it separately.
    EXPECT_NE(m_initLog.find("Can't find BindPlace for rider gear ID: 21 at slotId: 2 binded To: BP_MISSING\r\n"),
              std::string::npos)
        << m_initLog;
    EXPECT_NE(m_initLog.find("Can't Find Binded Object to color BP_MISSING\r\n"), std::string::npos);
    EXPECT_EQ(contentOf(garage.getRider(), "BP_BODY"), 1011u) << "the next slot is still dressed";
    zvtest::LogCapture log;
    EXPECT_FALSE(garage.setRiderGear(5, 999)) << "no item and no default in slot 5";
    // Putting on a set succeeds although the set has no object of its own to load. That lookup is
    // logged but does not make the call fail.
    EXPECT_TRUE(garage.setRiderGear(11, 30));
    const std::string text = log.finish();
    EXPECT_NE(text.find("Can't Find Object for Rider Gear ID: 30 at slotId: 11 binded To: \r\n"), std::string::npos)
        << text;
}

TEST_F(GarageTest, APreviewInASlotOfTheActiveSetBreaksTheSetUpFirst)
{
    // Entry 20 of bike 0's row holds the set. It replaces the frame and the seat, while the tank,
    // which is not a member, stays the profile's.
    profile().m_activeBikeParts[0][20] = 190;
    TestGarage& garage = start();
    BaseObject* bike = garage.getBikeObject(0);
    EXPECT_EQ(contentOf(bike, "PB_FRAME"), 2002u) << "the set's frame";
    EXPECT_EQ(contentOf(bike, "PB_SEAT"), 2022u);
    EXPECT_EQ(contentOf(bike, "PB_TANK"), 2011u);
    EXPECT_TRUE(garage.isPartInActiveSet(1));
    EXPECT_TRUE(garage.isPartInActiveSet(3));
    EXPECT_FALSE(garage.isPartInActiveSet(2));
    // The menus' preview of slot 3: the set is broken up, then the part put on.
    garage.restoreBikeParts();
    // A single part cannot sit inside an active set, so the frame falls back to the profile's 2001
    // even though only the seat was previewed.
    garage.setBikePart(3, 120);
    EXPECT_EQ(contentOf(bike, "PB_FRAME"), 2001u) << "the profile's own frame is back";
    EXPECT_EQ(contentOf(bike, "PB_SEAT"), 2021u);
    // Undoing the set's preview puts the set on again.
    garage.restoreBikePart(20);
    EXPECT_EQ(contentOf(bike, "PB_FRAME"), 2002u);
}

TEST_F(GarageTest, AnEmptyBikeSlotTakesItsDefaultPartWhichTheProfileThenOwns)
{
    // The profile's rows count from 0 while the garage's part slots count from 1: entry 1 here is
    // the tank, which is slot 2 in the calls to the garage.
    profile().m_activeBikeParts[0][1] = 0;
    // Ownership is wiped so that the check at the end can pass only if loading the default part
    // granted it.
    for (uint64_t& word : profile().m_owned)
        word = 0;
    TestGarage& garage = start();
    EXPECT_EQ(contentOf(garage.getBikeObject(0), "PB_TANK"), 2011u);
    EXPECT_EQ(profile().m_activeBikeParts[0][1], 110);
    EXPECT_TRUE(profile().isGearOwned(110));
}

// ---- Colours ----

TEST_F(GarageTest, AnItemColourEntryGivesOneListEntryPerPart)
{
    profile().m_activeRiderGear[0] = 1;
    profile().m_riderGearColors[0][0] = GameUtils::packRGB565(0, 255, 0);
    TestGarage& garage = start();
    // Init has already coloured the rider, so the record is emptied to count only what
    // loadRiderColors() adds.
    garage.m_colored.clear();
    garage.loadRiderColors();
    ASSERT_EQ(colored("BP_HEAD").size(), 1u);
    const ObjectColorList& list = colored("BP_HEAD")[0];
    ASSERT_EQ(list.getCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].partNumber, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(list[i].count, 1u);
        EXPECT_EQ(list[i].slots[0].slotIndex, 0);
        // Green keeps 6 bits in the packed colour: 255 becomes 63 and comes back as 252, with the
        // lost low bits left at zero.
        EXPECT_FLOAT_EQ(list[i].slots[0].g, 252.0f / 255.0f);
        EXPECT_FLOAT_EQ(list[i].slots[0].r, 0.0f);
        EXPECT_FLOAT_EQ(list[i].slots[0].a, 1.0f);
    }
    // A menu preview colours the entries' parts in the entries' colours.
    GameStateGarage::ColorPreview preview;
    // Entries and colours are paired by index, and one entry may name several parts. Here parts 7
    // and 8 share the single colour, which gives one list with two records.
    preview.slot = 0;
    kz::DynamicArray<int32_t> parts;
    parts.pushBack(7);
    parts.pushBack(8);
    preview.entries.pushBack(parts);
    preview.colors.pushBack(kz::Color(0.5f, 0.25f, 0.0f, 1.0f));
    garage.setRiderGearColor(preview);
    // The list taken above may have moved when this second one was added, so the lists are fetched
    // again by name.
    ASSERT_EQ(colored("BP_HEAD").size(), 2u);
    ASSERT_EQ(colored("BP_HEAD")[1].getCount(), 2);
    EXPECT_EQ(colored("BP_HEAD")[1][1].partNumber, 8u);
    EXPECT_FLOAT_EQ(colored("BP_HEAD")[1][1].slots[0].g, 0.25f);
}

TEST_F(GarageTest, BikePartColourKindsColourTheirPartsOnly)
{
    TestGarage& garage = start();
    // The frame's two stored channels are red and blue, neither of them the green passed in below,
    // so a stored colour and the given one can be told apart.
    profile().m_bikePartColors[0][0][0] = GameUtils::packRGB565(255, 0, 0);
    profile().m_bikePartColors[0][0][1] = GameUtils::packRGB565(0, 0, 255);
    const kz::Color given(0.0f, 1.0f, 0.0f, 1.0f);
    // Kind 0 reaches all three places and kind 1 the frame and the tank but not the seat. Kind 2
    // goes by the slot, 2 being the tank, and kind 3 is given both a slot and a part and reaches
    // only the seat.
    const struct {
        int32_t kind;
        uint8_t group, slot;
        uint16_t part;
        int32_t channel;
        std::vector<const char*> places;
    } cases[] = {
        {0, 0, 0, 0, 0, {"PB_FRAME", "PB_TANK", "PB_SEAT"}},
        {1, 0, 0, 0, 1, {"PB_FRAME", "PB_TANK"}},
        {2, 0, 2, 0, 0, {"PB_TANK"}},
        {3, 0, 3, 121, 0, {"PB_SEAT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        garage.m_colored.clear();
        garage.setBikePartColor(c.kind, c.group, c.slot, c.part, given, c.channel);
        size_t coloured = 0;
        for (const auto& entry : garage.m_colored)
            coloured += entry.second.size();
        // The sum runs over every recorded place, so a part coloured by mistake is caught even
        // though the loop below looks only at the expected ones.
        EXPECT_EQ(coloured, c.places.size());
        for (const char* place : c.places) {
            ASSERT_EQ(colored(place).size(), 1u) << place;
            const ObjectColorRecord& record = colored(place)[0][0];
            // Kind 1 mixes the given colour with the stored ones, so its records are checked
            // separately after the loop.
            if (c.kind != 1) {
                EXPECT_EQ(record.count, 1u) << "the given colour only";
                EXPECT_FLOAT_EQ(record.slots[0].g, 1.0f);
            }
        }
    }
    // Kind 1 on the two-channel frame: channel 1 takes the colour, channel 0 keeps the profile's.
    garage.m_colored.clear();
    garage.setBikePartColor(1, 0, 0, 0, given, 1);
    const ObjectColorRecord& frame = colored("PB_FRAME")[0][0];
    ASSERT_EQ(frame.count, 2u);
    EXPECT_EQ(frame.partNumber, 5u);
    // Red keeps 5 bits in the packed colour: 255 becomes 31 and comes back as 248.
    EXPECT_FLOAT_EQ(frame.slots[0].r, 248.0f / 255.0f);
    EXPECT_FLOAT_EQ(frame.slots[0].g, 0.0f);
    EXPECT_EQ(frame.slots[1].slotIndex, 1);
    EXPECT_FLOAT_EQ(frame.slots[1].g, 1.0f);
    EXPECT_FLOAT_EQ(frame.slots[1].b, 0.0f);
    // The one-channel tank keeps its stored colour: it has no channel 1.
    const ObjectColorRecord& tank = colored("PB_TANK")[0][0];
    ASSERT_EQ(tank.count, 1u);
    EXPECT_FLOAT_EQ(tank.slots[0].g, 0.0f);
}

} // namespace garage_test
