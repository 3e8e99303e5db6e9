/*
 * Checks the game camera at three levels: the controller's own smoothing, its static arithmetic,
 * and a race on the fixture's track. A test sets a wish, runs one update and compares the smoothed
 * values with numbers worked out by hand. In the race tests the game points at the fixture's
 * controller, which asks the Race stub for its bikes and takes its view from the track's default
 * cameras. One RaceState is handed to successive camera updates, so the crash blend and the
 * pending reset carry over from tick to tick within a test.
 */
#include "Source/gameplay/camera/tGameCameraController.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace game_camera_test {

using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;
using RaceState = GameCameraController::RaceState;

// Compares axis by axis with non-fatal checks, so a failure names the axis that is off and the
// others are still reported.
void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---- The controller's smoothing ----

TEST(GameCameraController, StartsLookingDownZAndSmoothsByItsRates)
{
    GameCameraController camera;
    expectNear(camera.getPosition(), Vec3(0, 0, 0));
    expectNear(camera.getTarget(), Vec3(0, 0, 1));
    expectNear(camera.getUp(), Vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(camera.getFov(), 0.9948377f);
    EXPECT_FALSE(camera.getSnapOnJump());

    // Position and target each get a wish 10 away from the start, so the step shows the rate
    // directly: 10 * 0.07 = 0.7 for the position, 1 + 10 * 0.15 = 2.5 for the target.
    camera.setWantedPosition(Vec3(10, 0, 0));
    camera.setWantedTarget(Vec3(0, 0, 11));
    // The up vector moves by 0.15 as well and is stored as blended: (0.15, 1, 0) is longer than
    // one, so a reader of it can't count on unit length.
    camera.setWantedUp(Vec3(1, 1, 0));
    // The wish is 1 above the starting field of view, so one step at 0.15 adds 0.15.
    camera.setWantedFov(1.9948377f);
    camera.update();
    expectNear(camera.getPosition(), Vec3(0.7f, 0, 0));
    expectNear(camera.getTarget(), Vec3(0, 0, 2.5f));
    expectNear(camera.getUp(), Vec3(0.15f, 1, 0));
    EXPECT_NEAR(camera.getFov(), 1.1448377f, 1e-5f);
}

TEST(GameCameraController, JumpSnappingTakesAFarWishAtOnce)
{
    struct Case {
        float distance;
        bool snapOnJump;
        float expected;
    };
    // The rows bracket the snap distance between 49 and 51. With snapping on, 51 is taken whole,
    // while 49 is smoothed to 49 * 0.07 = 3.43; with snapping off, 51 is smoothed too, to 3.57.
    for (const Case& c : {Case{51.0f, true, 51.0f}, Case{49.0f, true, 49.0f * 0.07f}, Case{51.0f, false, 51.0f * 0.07f}}) {
        GameCameraController camera;
        camera.setSnapOnJump(c.snapOnJump);
        camera.setWantedPosition(Vec3(0, c.distance, 0));
        // The target's wish is just 1 from its start at z 1, so by itself it is no jump. It lands
        // on 2 when the position snaps and on 1 + 0.15 = 1.15 otherwise.
        camera.setWantedTarget(Vec3(0, 0, 2));
        camera.update();
        EXPECT_NEAR(camera.getPosition().y, c.expected, 1e-4f) << c.distance << " snap " << c.snapOnJump;
        // A snap takes the whole wish, the target too.
        EXPECT_NEAR(camera.getTarget().z, c.expected == c.distance ? 2.0f : 1.15f, 1e-5f);
    }
}

// Snapping stays off here, so the jump from -17.5 to 250 is covered by the rates alone. The
// comparisons are exact: at a rate of one no remainder of the old value may survive, in the up
// vector and the field of view either, though just two rates are set.
TEST(GameCameraController, RatesOfOneFollowTheWishExactly)
{
    GameCameraController camera;
    camera.setTargetRate(1.0f);
    camera.setPositionRate(1.0f);
    for (float step : {3.0f, -17.5f, 250.0f}) {
        camera.setWantedPosition(Vec3(step, 1, 2));
        camera.setWantedTarget(Vec3(4, step, 5));
        camera.setWantedUp(Vec3(0, 0, 1));
        camera.setWantedFov(0.5f);
        camera.update();
        EXPECT_EQ(camera.getPosition(), Vec3(step, 1, 2));
        EXPECT_EQ(camera.getTarget(), Vec3(4, step, 5));
        EXPECT_EQ(camera.getUp(), Vec3(0, 0, 1));
        EXPECT_EQ(camera.getFov(), 0.5f);
    }
}

// ---- The camera's arithmetic ----

TEST(GameCameraArithmetic, SplitZoomHoldsInsideTheFrameAndFloorsAtMinus60)
{
    struct Case {
        float m;
        float zoom;
    };
    // The rows follow three pieces. Up to about 0.74 the zoom stays at 0.16, then it falls by 8
    // per unit of m: 0.9 gives -8 * (0.9 - 0.76) = -1.12. Beyond 0.98 an exponential is subtracted
    // as well: for m 1.1 past is 1.2, its cube 1.728, and the result is about -2.72 - 46.29 =
    // -49.01.
    const float past = 10.0f * (1.1f - 0.98f);
    // The last two rows need the floor. At 1.3 the exponential is already far below -60, and at
    // 1000 it exceeds what a float can hold, yet the result has to be the finite -60.
    for (const Case& c : {Case{0.0f, 0.16f}, Case{0.5f, 0.16f}, Case{0.74f, 0.16f}, Case{0.76f, 0.0f},
                          Case{0.9f, -1.12f}, Case{0.98f, -1.76f},
                          Case{1.1f, -2.72f - (std::exp(past * past * past) - 1.0f) * 10.0f}, Case{1.3f, -60.0f},
                          Case{1000.0f, -60.0f}})
        EXPECT_NEAR(GameCameraController::splitZoom(c.m), c.zoom, 1e-3f) << "m " << c.m;
}

// The weight is the square root of ticks / 180, held at 1 from 180 on: 45 ticks give sqrt(0.25) =
// 0.5. A quick countdown starts 120 ticks ahead, so it begins at about 0.816 and is full after 60.
TEST(GameCameraArithmetic, FlyInWeightGrowsOverTheCountdown)
{
    struct Case {
        int32_t ticks;
        bool quick;
        float weight;
    };
    for (const Case& c : {Case{0, false, 0.0f}, Case{45, false, 0.5f}, Case{180, false, 1.0f}, Case{400, false, 1.0f},
                          Case{0, true, std::sqrt(120.0f / 180.0f)}, Case{60, true, 1.0f}})
        EXPECT_NEAR(GameCameraController::flyInWeight(c.ticks, c.quick), c.weight, 1e-5f)
            << c.ticks << " quick " << c.quick;
}

TEST(GameCameraArithmetic, TheWishStaysOneAboveTheTerrain)
{
    // First row traced: terrain 5 asks for a height of at least 6, so the position rises by 6 and
    // the target drops by 6 / 5 = 1.2, to 8.8. A height of exactly 6 already satisfies the rule
    // and moves nothing.
    struct Case {
        float height;
        float terrain;
        float position;
        float target;
    };
    // The target sinks by a fifth of the rise.
    for (const Case& c : {Case{0.0f, 5.0f, 6.0f, 10.0f - 1.2f}, Case{5.5f, 5.0f, 6.0f, 9.9f},
                          Case{6.0f, 5.0f, 6.0f, 10.0f}, Case{30.0f, 5.0f, 30.0f, 10.0f},
                          // Without terrain nothing is below it.
                          Case{-500.0f, std::numeric_limits<float>::lowest(), -500.0f, 10.0f}}) {
        Vec3 position(1, c.height, 2);
        Vec3 target(3, 10, 4);
        GameCameraController::clearTerrain(position, target, c.terrain);
        EXPECT_NEAR(position.y, c.position, 1e-5f) << c.height;
        EXPECT_NEAR(target.y, c.target, 1e-5f) << c.height;
        // One horizontal component of each point is checked to show that the correction works on
        // heights.
        EXPECT_EQ(position.x, 1.0f);
        EXPECT_EQ(target.z, 4.0f);
    }
}

TEST(GameCameraArithmetic, ZeroLengthDirectionsKeepTheLastOne)
{
    const Vec3 last(0, 0, 1);
    expectNear(GameCameraController::unitOr(Vec3(0, 3, 4), last), Vec3(0, 0.6f, 0.8f));
    EXPECT_EQ(GameCameraController::unitOr(Vec3(), last), last);
    // Comparisons with NaN are false, so a length test written as "is it zero or less" would let
    // this vector through. The fallback has to cover a length that is not a number as well as one
    // that is zero.
    EXPECT_EQ(GameCameraController::unitOr(Vec3(NAN, 0, 0), last), last);
}

// The first axis moves along right, the second along up, each scaled by 1 / 20000. The dead zone
// ends between 7849 and 7850 and is not subtracted afterwards: at its edge the shift jumps from 0
// straight to 7850 / 20000 = 0.3925.
TEST(GameCameraArithmetic, ReplayLookMovesOnlyBeyondTheDeadZone)
{
    const Vec3 right(1, 0, 0);
    const Vec3 up(0, 1, 0);
    expectNear(GameCameraController::replayLookShift(7849, -7849, right, up), Vec3());
    expectNear(GameCameraController::replayLookShift(20000, -7850, right, up), Vec3(1.0f, -0.3925f, 0));
}

// ---- The race's camera on a track ----

// The race's side of the camera, as the race tick would answer.
struct Race : GameCameraController::BikeSource {
    Bike* getFollowedBike() const override { return followed; }
    // Without a chosen leader the followed bike stands in, so a test that sets just followed still
    // gets a bike here.
    Bike* findLeader() override { return leader != nullptr ? leader : followed; }
    // The flag and the returned bike are separate answers: with no last bike, found is false but
    // the followed bike is still returned. A caller has to read the flag to tell the two apart.
    Bike* findLastBike(bool& found) override
    {
        found = last != nullptr;
        return last != nullptr ? last : followed;
    }
    // Borrowed pointers to the fixture's bikes; the stub frees none of them. While all three are
    // null, each query returns null.
    Bike* followed = nullptr;
    Bike* leader = nullptr;
    Bike* last = nullptr;
};

// The bike track with its default cameras, the game's camera controller and a race that follows
// the bikes the tests choose.
class GameCameraRace : public BikeTrackFixture {
protected:
    // The base runs first, as the lines after it reach through the game and the track.
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        m_game->game->m_pCameraController = &m_camera;
        m_camera.setBikeSource(&m_race);
        cameras().createDefaultCameras();
    }
    // The controller is a member of this fixture, so the game's pointer to it is cleared before
    // the base takes the game down.
    void TearDown() override
    {
        m_game->game->m_pCameraController = nullptr;
        BikeTrackFixture::TearDown();
    }
    CameraObjectManager& cameras() { return *m_track->getCameraObjectManager(); }
    CameraObjectDefault& global() { return *cameras().getDefaultCamera(0); }
    // Where the global default camera stands for the followed bike, with the heading or not.
    Vec3 globalCameraPosition(bool useHeading)
    {
        CameraObjectDefault::Reference reference;
        // The view is computed before the position is read back from the camera. The local
        // reference is just the output the call requires and is dropped.
        global().computeView(reference, false, useHeading);
        Vec3 position;
        global().getPosition(position, false);
        return position;
    }

    GameCameraController m_camera;
    Race m_race;
    // Lives as long as one test: googletest builds a new fixture for each, so blend and pending
    // reset begin fresh there but persist between the updates inside it.
    RaceState m_state;
};

TEST_F(GameCameraRace, TheFollowFrameStandsHalfAUnitAboveTheBikeBody)
{
    // The outputs start at -1, values the frame would not produce here. That shows that a refused
    // call leaves the reference alone, and that the zeros expected later were really written.
    Vec3 reference(-1, -1, -1);
    Quat rotation;
    Vec3 look(-1, -1, -1);
    Vec2 direction(-1, -1);
    float first = -1.0f;
    float second = -1.0f;
    EXPECT_FALSE(m_camera.getFollowCameraFrame(*m_track, 0, 2, reference, rotation, look, direction, first, second))
        << "no followed bike";
    EXPECT_EQ(reference, Vec3(-1, -1, -1));

    Bike& bike = localBike(0, 1);
    m_race.followed = &bike;
    const Vec3 body = bike.getBikeBodyPosition();
    ASSERT_TRUE(m_camera.getFollowCameraFrame(*m_track, 0, 2, reference, rotation, look, direction, first, second));
    expectNear(reference, body + Vec3(0, 0.5f, 0));
    EXPECT_EQ(rotation, bike.getBodyRotation());
    expectNear(look, bike.getHeadPosition());
    EXPECT_EQ(direction, bike.getLineHeading());
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(second, 0.0f);

    // The bike as the game character: the camera looks at the reference itself.
    m_track->setGameCharacterType(1);
    ASSERT_TRUE(m_camera.getFollowCameraFrame(*m_track, 0, 1, reference, rotation, look, direction, first, second));
    expectNear(look, body + Vec3(0, 0.5f, 0));
    // Set back before the default camera is asked, because its further point is expected to be the
    // rider's head again and not the reference.
    m_track->setGameCharacterType(0);

    // The default cameras follow through the same frame.
    CameraObjectDefault::Reference placed;
    global().computeView(placed, false, false);
    expectNear(placed.position, body + Vec3(0, 0.5f, 0));
    expectNear(placed.further[0], bike.getHeadPosition());
    Vec3 head;
    ASSERT_TRUE(cameras().followedBikeHeadPosition(head));
    expectNear(head, bike.getHeadPosition());

    // Without driving lines there is nothing to follow.
    m_track->getDrivingLines().setLineCount(0);
    // The followed bike is still set, so the refusal comes from the missing lines alone. This
    // check stands last because the lines are not restored.
    EXPECT_FALSE(m_camera.getFollowCameraFrame(*m_track, 0, 2, reference, rotation, look, direction, first, second));
}

TEST_F(GameCameraRace, SupercrossFramesTheLanes)
{
    Bike& bike = localBike(0, 1);
    m_race.followed = &bike;
    // The gap is fixed before the frames are asked for, since the sideways offset checked below
    // depends on it.
    m_track->getDrivingLines().setLineGap(3.0f);
    const Vec3 body = bike.getBikeBodyPosition();
    Vec3 reference;
    Quat rotation;
    Vec3 look;
    Vec2 direction;
    float first = 0.0f;
    float second = 0.0f;
    // The global default camera stands off the first line by two thirds of two gaps on an outer
    // lane, at the reference's height.
    ASSERT_TRUE(m_camera.getFollowCameraFrame(*m_track, 2, 2, reference, rotation, look, direction, first, second));
    EXPECT_NEAR(reference.x, body.x, 1e-3f);
    EXPECT_NEAR(reference.y, body.y + 0.5f, 1e-4f);
    // Compared by size, so either side of the line passes.
    EXPECT_NEAR(std::fabs(reference.z), 2.0f, 1e-3f);
    // The others look at the first line's point nearest the middle of the field.
    ASSERT_TRUE(m_camera.getFollowCameraFrame(*m_track, 2, 1, reference, rotation, look, direction, first, second));
    // Compared with the global camera's frame, the half unit moves from the reference to the look
    // point: the reference is at the body's own height and the look point lies 0.5 above it.
    expectNear(reference, Vec3(body.x, body.y, 0.0f), 1e-3f);
    expectNear(look, reference + Vec3(0, 0.5f, 0));
}

TEST_F(GameCameraRace, ACameraOnItsReferenceKeepsAFiniteWish)
{
    Bike& bike = localBike(0, 1);
    m_race.followed = &bike;
    // Camera, target and reference in one point: every direction between them has no length.
    global().setOffsets(Vec3(), Vec3());
    m_track->setState(Track::StateStarting);
    // Several ticks, because controller and state are kept between them: a NaN that entered the
    // wish or the smoothed values once would spread through later arithmetic. The assertion stops
    // at the first bad tick.
    for (int tick = 0; tick < 3; ++tick) {
        m_camera.updateCamera(*m_track, 0, m_state);
        const Vec3 position = m_camera.getWantedPosition();
        const Vec3 target = m_camera.getWantedTarget();
        for (float value : {position.x, position.y, position.z, target.x, target.y, target.z})
            ASSERT_TRUE(std::isfinite(value)) << "tick " << tick;
    }
}

TEST_F(GameCameraRace, TheGameSmoothsTheCameraOnlyWhileTheTrackRuns)
{
    m_camera.setWantedPosition(Vec3(10, 0, 0));
    TrackTestAccess::setPaused(*m_track, true);
    m_game->game->prepareTick(false);
    EXPECT_EQ(m_camera.getPosition(), Vec3());
    TrackTestAccess::setPaused(*m_track, false);
    m_game->game->prepareTick(false);
    // Exactly one step of 10 * 0.07. Had the paused tick smoothed too, the position would now be
    // 0.7 + 9.3 * 0.07 = 1.351.
    expectNear(m_camera.getPosition(), Vec3(0.7f, 0, 0));
}

TEST_F(GameCameraRace, WithoutAFallbackCameraTheCameraKeepsItsLastValues)
{
    // A track made without the fixture's setup, so no default cameras were created for it and the
    // updates find no fallback.
    Track bare;
    ASSERT_EQ(bare.getCameraObjectManager()->getFallbackCamera(), nullptr);
    m_camera.setWantedPosition(Vec3(1, 2, 3));
    m_camera.setWantedTarget(Vec3(4, 5, 6));
    // Snapping puts the smoothed position on the wish, which gives both a known value before the
    // updates.
    m_camera.snap();
    m_camera.updateCamera(bare, 1, m_state);
    m_camera.updateCamera(bare, 0, m_state);
    EXPECT_EQ(m_camera.getWantedPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(m_camera.getWantedTarget(), Vec3(4, 5, 6));
    EXPECT_EQ(m_camera.getPosition(), Vec3(1, 2, 3));
    // The reset has to stay pending, so that the first update that does find a camera can still
    // snap to it.
    EXPECT_TRUE(m_state.m_cameraResetPending) << "nothing was snapped";
}

TEST_F(GameCameraRace, TheCrashBlendGrowsTowardsTheDownedBikesView)
{
    Bike& bike = localBike(0, 1);
    // The test model has no body joint; a bike that is not simulated counts its joint as whole.
    bike.setSimulated(false);
    m_race.followed = &bike;
    global().setAssisted(false);
    // Both end views are taken before the updates, as the fixed ends the blended wish is measured
    // against: without the heading for an upright bike, with it for a downed one.
    const Vec3 upright = globalCameraPosition(false);
    const Vec3 down = globalCameraPosition(true);
    // If the two views coincided, every weight would give the same position and the checks below
    // would prove nothing.
    ASSERT_GT((down - upright).getLength(), 0.1f) << "the two views differ";

    m_camera.updateCamera(*m_track, 0, m_state);
    expectNear(m_camera.getWantedPosition(), upright);
    EXPECT_EQ(m_state.m_cameraBlend, 0.0f);
    EXPECT_FALSE(m_state.m_cameraResetPending);
    // The first update snaps.
    expectNear(m_camera.getPosition(), upright);

    // Not assisted: the blend weighs 0, 0.03, 0.06 ... 1.
    bike.addFlags(Bike::FlagCrashProcessed);
    // Each update uses the blend it finds and raises it afterwards: tick 10 is weighed with 0.3
    // and leaves 0.33. The weight reaches 1 at tick 34, so the last six ticks check that it holds
    // there.
    for (int tick = 0; tick < 40; ++tick) {
        const float weight = std::min(0.03f * static_cast<float>(tick), 1.0f);
        m_camera.updateCamera(*m_track, 0, m_state);
        expectNear(m_camera.getWantedPosition(), upright + (down - upright) * weight, 1e-3f);
        EXPECT_NEAR(m_state.m_cameraBlend, std::min(weight + 0.03f, 1.0f), 1e-5f) << tick;
    }
    // The rider gets up: the blend is gone at once.
    bike.clearFlags(Bike::FlagCrashProcessed);
    m_camera.updateCamera(*m_track, 0, m_state);
    expectNear(m_camera.getWantedPosition(), upright);
    EXPECT_EQ(m_state.m_cameraBlend, 0.0f);

    // Assisted: steps of 0.1, a race that is over counts as down.
    global().setAssisted(true);
    bike.addFlags(Bike::FlagRaceOver);
    // Counts from 1 because the blend is read after the update: tick 1 leaves 0.1, tick 10 leaves
    // 1, and the last two check the cap.
    for (int tick = 1; tick <= 12; ++tick) {
        m_camera.updateCamera(*m_track, 0, m_state);
        EXPECT_NEAR(m_state.m_cameraBlend, std::min(0.1f * static_cast<float>(tick), 1.0f), 1e-5f) << tick;
    }
    // A camera that follows an object of its own takes no blend.
    global().setRelativeObjectType(CameraObjectDefault::RelativeObject);
    // The blend is at 1 and the race-over flag is still set, so a result of 0 comes from the
    // changed object type alone.
    m_camera.updateCamera(*m_track, 0, m_state);
    EXPECT_EQ(m_state.m_cameraBlend, 0.0f);
}

TEST_F(GameCameraRace, TheStartFlyInSetsItsRates)
{
    Bike& bike = localBike(0, 1);
    m_race.followed = &bike;
    // A quick start raises both rates, and loading the graphics uses those of the normal start.
    // The started row comes last, so its target rate of 0.09 also shows that the start's 0.03 is
    // replaced once the start is over.
    struct Case {
        Track::State state;
        bool quick;
        float targetRate;
        float positionRate;
    };
    // Outside the start the fallback camera's own interpolation values.
    for (const Case& c : {Case{Track::StateStarting, false, 0.03f, 0.05f}, Case{Track::StateStarting, true, 0.05f, 0.09f},
                          Case{Track::StateLoadingGraphics, false, 0.03f, 0.05f},
                          Case{Track::StateStarted, false, 0.09f, 0.05f}}) {
        m_track->setState(c.state);
        TrackTestAccess::setShortCountdown(*m_track, c.quick, false);
        m_camera.updateCamera(*m_track, 0, m_state);
        EXPECT_FLOAT_EQ(m_camera.getTargetRate(), c.targetRate) << c.state << " quick " << c.quick;
        EXPECT_FLOAT_EQ(m_camera.getPositionRate(), c.positionRate) << c.state << " quick " << c.quick;
    }
}

TEST_F(GameCameraRace, TheSplitZoomFollowsTheHeadsOnScreen)
{
    Bike& first = localBike(0, 1);
    Bike& second = localBike(1, 2);
    m_race.followed = &first;
    m_race.leader = &first;
    m_race.last = &second;
    struct Case {
        float scale;
        float zoom;
    };
    // Heads near the centre zoom in by 0.16 a frame (smoothed by 0.3); far off screen the zoom
    // falls to its floor of -60.
    for (const Case& c : {Case{0.0001f, 0.16f * 0.3f}, Case{1000.0f, -60.0f * 0.3f}}) {
        GameCameraController::RenderView view;
        view.viewProjection.setIdentity();
        // The matrix is diagonal and its last element stays 1, so there is no perspective
        // division: a head's screen position is its world position times the scale. That lets one
        // number put both heads near the centre or far outside the frame.
        view.viewProjection.m[0][0] = view.viewProjection.m[1][1] = view.viewProjection.m[2][2] = c.scale;
        view.position = Vec3(0, 0, -10);
        view.target = Vec3(0, 0, 0);
        // A new state for each case, because the zoom is smoothed from its previous value. From 0,
        // one step gives 0.16 * 0.3 = 0.048 or -60 * 0.3 = -18.
        RaceState state;
        m_camera.updateSplitCamera(*m_track, state, view);
        EXPECT_NEAR(state.m_splitZoom, c.zoom, 1e-4f) << c.scale;
    }
}

} // namespace game_camera_test
