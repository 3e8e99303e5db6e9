/*
 * Exercises the motion of a remote object through a TestRemote, which takes states directly
 * instead of from a network. Received states go into a small ring; from the displayed state and
 * the ring an interpolation range is worked out, with its target extrapolated when the ring holds
 * nothing new enough, and each update shows a point inside that range. The tests take these steps
 * one at a time and then together over a run of ticks. The last group covers the byte streams that
 * carry a state, including blocks that are cut short or hold values that are not finite.
 */
#include "NetworkObjectDoubles.h"

#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using kz::Quaternion;
using kz::Vector3;
using kz::mp::NetworkObject;
using kz::mp::RemoteObject;
using MState = mptest::State;
using mptest::stateAt;
using mptest::TestRemote;

// The composite bit is added to the remote type. In the motion tests it raises the extrapolation
// cap from one tick to four.
constexpr uint32_t kComposite = NetworkObject::TypeRemote | NetworkObject::TypeComposite;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(NetworkObjectState, DeltaKeepsTheFirstStatusAndSubtractsEverythingElse)
{
    MState a = stateAt(30, Vector3<float>(5, 6, 7), Vector3<float>(1, 1, 1));
    a.m_rotation = Quaternion<float>(0.5f, 0.5f, 0.5f, 0.5f);
    MState b = stateAt(12, Vector3<float>(1, 2, 3));
    b.m_status = NetworkObject::StatusIntegrated;
    b.m_angularVelocity = Vector3<float>(0, 0, 2);
    // The rotation is subtracted component by component and is not a relative turn: b holds the
    // default rotation with w = 1, so w becomes 0.5 - 1 = -0.5. The tick is 30 - 12 = 18.
    const MState d = a.getDelta(b);
    EXPECT_EQ(d.m_status, NetworkObject::StatusLoaded);
    EXPECT_EQ(d.m_tick, 18u);
    EXPECT_EQ(d.m_position, Vector3<float>(4, 4, 4));
    EXPECT_EQ(d.m_linearVelocity, Vector3<float>(1, 1, 1));
    EXPECT_EQ(d.m_rotation, Quaternion<float>(0.5f, 0.5f, 0.5f, -0.5f));
    EXPECT_EQ(d.m_angularVelocity, Vector3<float>(0, 0, -2));
}

TEST(NetworkObjectSettings, UnsetOptionsReadZeroAndInitForcesThePeriod)
{
    TestRemote object;
    EXPECT_EQ(object.getSettings().getOption(NetworkObject::Settings::OptionInterpolationDelay), 0);
    // An index beyond the known options reads as zero too, so callers need no range check before
    // asking.
    EXPECT_EQ(object.getSettings().getOption(99), 0);
    object.getSettings().setOption(NetworkObject::Settings::OptionInterpolationPeriod, 9);
    object.init(50);
    EXPECT_EQ(object.getSettings().getOption(NetworkObject::Settings::OptionInterpolationPeriod), 4);
    // The last tick starts one period back, 50 - 4 = 46, so a full period has already gone by at
    // the start tick itself.
    EXPECT_EQ(object.getLastTick(), 46u);
    // The start entry and one extrapolated a period ahead.
    ASSERT_EQ(object.getStateCount(), 2);
    EXPECT_EQ(object.getState(0).m_tick, 50u);
    EXPECT_EQ(object.getState(1).m_tick, 54u);
    // The extrapolated entry at 54 does not count as loaded, since this tick tells how far real
    // data reaches.
    EXPECT_EQ(object.getLastLoadedTick(), 50u);
}

TEST(RemoteObjectRing, FindStateReturnsTheExactOrTheNextEntry)
{
    TestRemote object;
    for (uint32_t tick : {10u, 20u, 30u, 40u})
        object.load(stateAt(tick));
    struct Case {
        uint32_t key;
        uint32_t found;
    };
    // Keys 35 and 25 fall between entries and take the next newer one, 40 and 30. Key 15 is pinned
    // to 30 as well, although 20 lies between them.
    for (const Case& c : {Case{40, 40}, Case{35, 40}, Case{25, 30}, Case{15, 30}, Case{30, 30}, Case{10, 10}})
        EXPECT_EQ(object.findState(c.key).m_tick, c.found) << "key " << c.key;
}

TEST(RemoteObjectRing, APushOnAFullRingDropsTheOldestEntry)
{
    TestRemote object;
    for (uint32_t tick : {10u, 20u, 30u, 40u, 50u})
        object.load(stateAt(tick));
    // The ring holds four entries with index 0 as the oldest, so the fifth load pushes out tick 10
    // and index 0 moves on to tick 20.
    ASSERT_EQ(object.getStateCount(), 4);
    EXPECT_EQ(object.getState(0).m_tick, 20u);
    EXPECT_EQ(object.getNewestState().m_tick, 50u);
}

TEST(RemoteObjectMotion, ExtrapolationIsCappedAtFourTicksForCompositesAndOneOtherwise)
{
    struct Case {
        uint32_t type;
        float ticks;
    };
    const Vector3<float> velocity(6, 0, -12);
    for (const Case& c : {Case{kComposite, 4}, Case{NetworkObject::TypeRemote, 1}}) {
        TestRemote object(c.type);
        // The period is set by hand because init, which would force it, is not called here, and an
        // unset option reads zero. The target is one period past the displayed tick, 116 + 4 =
        // 120.
        object.getSettings().setOption(NetworkObject::Settings::OptionInterpolationPeriod, 4);
        for (uint32_t tick : {100u, 104u, 108u, 112u})
            object.load(stateAt(tick, Vector3<float>(1, 2, 3), velocity));
        // Displayed at 116: the target lies at 120, eight ticks past the newest state.
        object.getCurrentState().m_tick = 116;
        object.updateInterpolationRange();
        const MState& b = object.getInterpolationTarget();
        EXPECT_EQ(b.m_tick, 120u);
        // The integrated status tells a computed target from a received one.
        EXPECT_EQ(b.m_status, NetworkObject::StatusIntegrated);
        // Velocities are per second at 60 ticks a second, so 6 is 0.1 a tick: x ends at 1.4 for
        // the composite and at 1.1 for the plain object, though the target keeps tick 120 in both
        // cases.
        const Vector3<float> expected = Vector3<float>(1, 2, 3) + velocity * (1.0f / 60.0f) * c.ticks;
        EXPECT_NEAR(b.m_position.x, expected.x, 1e-5f) << c.type;
        EXPECT_NEAR(b.m_position.z, expected.z, 1e-5f) << c.type;
    }
}

TEST(RemoteObjectMotion, ACompositeExtrapolatingPastItsCapLogsTheInvalidPeriod)
{
    TestRemote object(kComposite);
    // At 60 units a second the object moves one unit per tick, so the distance below equals the
    // number of ticks. The state at 100 is not used for the motion; it only moves the last loaded
    // tick, from which the cap of four is counted.
    object.load(stateAt(90, Vector3<float>(), Vector3<float>(60, 0, 0)));
    object.load(stateAt(100));
    zvtest::LogCapture log;
    MState target;
    target.m_tick = 110;
    // From tick 90 with the last loaded tick 100: stops at 104, fourteen ticks on.
    EXPECT_EQ(object.integrateState(object.getState(0), target), 14u);
    EXPECT_NEAR(target.m_position.x, 14.0f, 1e-4f);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Invalid extrapolation period 14 ("), std::string::npos) << text;
    EXPECT_NE(text.find("from=90, to=110, lastsim=100"), std::string::npos) << text;
}

TEST(RemoteObjectMotion, IntegrationBackwardsIsLoggedAndKeepsThePosition)
{
    TestRemote object;
    object.load(stateAt(100, Vector3<float>(1, 1, 1), Vector3<float>(60, 0, 0)));
    zvtest::LogCapture log;
    MState target;
    target.m_tick = 95;
    // The span is 95 - 100 = -5, so no tick is integrated. The target receives the source position
    // and keeps the tick it asked for.
    EXPECT_EQ(object.integrateState(object.getNewestState(), target), 0u);
    EXPECT_EQ(target.m_position, Vector3<float>(1, 1, 1));
    EXPECT_EQ(target.m_tick, 95u);
    EXPECT_NE(log.finish().find("Trying to integrate state 95 from state 100 (ticks=-5)"), std::string::npos);
}

TEST(RemoteObjectMotion, AngularVelocityTurnsTheRotationInTheObjectsFrame)
{
    // It has to be a composite: four ticks past the last loaded state are integrated below, and a
    // plain remote object would stop after one.
    TestRemote object(kComposite);
    MState s = stateAt(0);
    s.m_angularVelocity = Vector3<float>(0, 6, 0); // 0.1 rad per tick about y
    object.load(s);
    MState target;
    target.m_tick = 4;
    object.integrateState(object.getNewestState(), target);
    // Four small steps of 0.1 rad: close to a turn of 0.4 rad about y.
    const float half = 0.2f;
    // A quaternion stores the sine and cosine of half the angle, hence 0.2 for a turn of 0.4.
    // Stepwise integration only comes near the angle, but the length is held to a much tighter
    // bound because the result must stay a unit rotation.
    EXPECT_NEAR(target.m_rotation.y, std::sin(half), 2e-3f);
    EXPECT_NEAR(target.m_rotation.w, std::cos(half), 2e-3f);
    EXPECT_NEAR(target.m_rotation.getLength(), 1.0f, 1e-6f);
}

TEST(RemoteObjectUpdate, TheDisplayedTickNeverGoesBack)
{
    TestRemote object;
    object.init(100);
    object.update(110, 0);
    EXPECT_EQ(object.getCurrentState().m_tick, 110u);
    EXPECT_EQ(object.getLastTick(), 110u);
    object.update(105, 0);
    EXPECT_EQ(object.getCurrentState().m_tick, 110u);
    // The delays are subtracted from the tick given.
    object.getSettings().setOption(NetworkObject::Settings::OptionInterpolationDelay, 3);
    object.update(120, 2);
    // Both delays apply, the object's own 3 and the 2 passed in: 120 - 3 - 2 = 115. That is past
    // the 110 on display, so it is accepted.
    EXPECT_EQ(object.getCurrentState().m_tick, 115u);
}

TEST(RemoteObjectUpdate, StatesAreFollowedAndExtrapolatedPastTheNewest)
{
    TestRemote object;
    object.init(0);
    const Vector3<float> velocity(60, 0, 0); // one unit per tick
    for (uint32_t tick = 0; tick <= 40; ++tick) {
        // New states arrive every four ticks and stop at 20, while the updates run on to 40. A
        // state is loaded before the update of its own tick, so that update can already use it.
        if (tick % 4 == 0 && tick <= 20)
            object.load(stateAt(tick, Vector3<float>(float(tick), 0, 0), velocity));
        object.update(tick, 0);
        const MState& shown = object.getCurrentState();
        EXPECT_EQ(shown.m_status, NetworkObject::StatusInterpolated);
        // The true position equals the tick, so the display may lag behind the object but may not
        // run ahead of it.
        EXPECT_LE(shown.m_position.x, float(tick) + 1e-4f) << tick;
    }
    // Without new states the display stops one tick past the last one received.
    EXPECT_NEAR(object.getCurrentState().m_position.x, 21.0f, 1e-3f);
}

TEST(RemoteObjectUpdate, ASameTickStateIsDroppedButTheRangeIsRecomputed)
{
    TestRemote object;
    object.load(stateAt(112, Vector3<float>(5, 0, 0)));
    object.getCurrentState().m_tick = 110;
    object.getCurrentState().m_position = Vector3<float>(3, 0, 0);
    // The ring already has tick 112, so this position is thrown away. The load still restarts the
    // range from what is on display, which is why the start below is the hand-placed state of tick
    // 110.
    object.load(stateAt(112, Vector3<float>(9, 9, 9)));
    EXPECT_EQ(object.getStateCount(), 1);
    EXPECT_EQ(object.getNewestState().m_position, Vector3<float>(5, 0, 0));
    EXPECT_EQ(object.getInterpolationStart().m_position, Vector3<float>(3, 0, 0));
    EXPECT_EQ(object.getInterpolationStart().m_tick, 110u);
}

TEST(RemoteObjectInterpolation, AnEmptySpanCountsAsOneTick)
{
    TestRemote object;
    MState a = stateAt(50, Vector3<float>(0, 0, 0));
    MState b = stateAt(50, Vector3<float>(10, 0, 0));
    object.setRange(a, b);
    MState out;
    out.m_tick = 50;
    // Start and target share tick 50, which would make the divisor zero. With a span of one, tick
    // 50 gives fraction 0 and tick 51 gives fraction 1, the full 10 units.
    object.interpolateState(out);
    EXPECT_EQ(out.m_position, Vector3<float>(0, 0, 0));
    out.m_tick = 51;
    object.interpolateState(out);
    EXPECT_EQ(out.m_position, Vector3<float>(10, 0, 0));
    EXPECT_EQ(out.m_status, NetworkObject::StatusInterpolated);
}

TEST(RemoteObjectInterpolation, RotationsTakeTheShorterArc)
{
    TestRemote object;
    const float h = std::sqrt(0.5f);
    MState a = stateAt(0);
    MState b = stateAt(4);
    // A quaternion and its negative are the same rotation, but blending towards the negated one
    // without flipping its sign would go the long way round.
    b.m_rotation = Quaternion<float>(0, -h, 0, -h); // a quarter turn about y, stored negated
    object.setRange(a, b);
    MState out;
    out.m_tick = 2;
    object.interpolateState(out);
    const Quaternion<float> eighthTurn(0, std::sin(0.3926991f), 0, std::cos(0.3926991f));
    // Halfway through a quarter turn is 45 degrees, and half of that is 0.3927 rad. The absolute
    // value accepts either sign of the result.
    EXPECT_NEAR(std::fabs(out.m_rotation.dotProduct(eighthTurn)), 1.0f, 1e-5f);
}

TEST(RemoteObjectInterpolation, AFractionOutsideTheRangeIsClampedAndReportedAtMostEvery50ms)
{
    zvtest::FakeClock clock(10'000);
    TestRemote object;
    object.setRange(stateAt(100, Vector3<float>(0, 0, 0)), stateAt(104, Vector3<float>(8, 0, 0)));
    zvtest::LogCapture log;
    MState out;
    auto far = [&] {
        // The range spans four ticks and 112 lies twelve past its start, so the fraction is 12 / 4
        // = 3. It is clamped to 1, which puts the object on the target at x = 8.
        out.m_tick = 112; // a fraction of 3
        object.interpolateState(out);
        EXPECT_EQ(out.m_position, Vector3<float>(8, 0, 0));
    };
    // The call at 11000 reports, the second one at the same time and the one at 11049 stay silent,
    // and the one at 11050 reports again: two lines in all. The clamping itself happens on each
    // call.
    clock.advance(1000);
    far();
    far();
    clock.advance(49);
    far();
    clock.advance(1);
    far();
    const std::string text = log.finish();
    EXPECT_EQ(countOf(text, "Tick fraction"), 2) << text;
    EXPECT_NE(text.find("Tick fraction 3.0 (range=[100,=104], states="), std::string::npos) << text;
}

TEST(RemoteObjectReset, EverythingIsZeroedAndInitStartsAgain)
{
    TestRemote object;
    object.init(10);
    object.load(stateAt(20, Vector3<float>(1, 2, 3)));
    object.update(18, 0);
    object.reset();
    EXPECT_EQ(object.getStateCount(), 0);
    EXPECT_EQ(object.getLastLoadedTick(), 0u);
    EXPECT_EQ(object.getCurrentState().m_rotation, Quaternion<float>(0, 0, 0, 0));
    EXPECT_EQ(object.getInterpolationTarget().m_tick, 0u);
    // After a reset the rotation is all zeros, which is not a valid rotation, so the identity is
    // put back before the object starts again.
    object.getCurrentState().m_rotation = Quaternion<float>();
    object.init(500);
    object.update(501, 0);
    // The display had reached tick 18 before the reset. Starting over at 500 works because neither
    // the old tick nor old ring entries survive.
    EXPECT_EQ(object.getCurrentState().m_tick, 501u);
    EXPECT_EQ(object.getState(0).m_tick, 500u);
}

TEST(StateStreams, AValueThatDoesNotFitKeepsTheBytesThatDo)
{
    unsigned char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    kz::mp::StateWriter writer(buffer, 6);
    // Six of the eight bytes may be used. The first value fills four in little-endian order, the
    // second keeps its two low bytes DD CC, and the third finds no room. The last two bytes must
    // still be 0xEE, which shows that nothing is written past the limit.
    writer.u32(0x11223344).u32(0xAABBCCDD).u16(0x5566);
    EXPECT_EQ(writer.position(), 6);
    EXPECT_TRUE(writer.truncated());
    const unsigned char expected[8] = {0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 8));

    kz::mp::StateReader reader(buffer, 6);
    EXPECT_EQ(reader.u32(), 0x11223344u);
    EXPECT_FALSE(reader.exhausted());
    // The bytes that are missing read as zero, so AABBCCDD comes back as 0000CCDD. Exhausted turns
    // true only once a read asks for more than is left, and later reads give zero without moving
    // the position.
    EXPECT_EQ(reader.u32(), 0x0000CCDDu);
    EXPECT_TRUE(reader.exhausted());
    EXPECT_EQ(reader.u16(), 0u);
    EXPECT_EQ(reader.f32(), 0.0f);
    EXPECT_EQ(reader.position(), 6);
}

TEST(StateStreams, AStateReadFromACutBlockKeepsWhatArrived)
{
    unsigned char buffer[52];
    kz::mp::StateWriter writer(buffer, sizeof buffer);
    writer.vector(Vector3<float>(1, 2, 3)).vector(Vector3<float>(4, 5, 6)).quaternion(Quaternion<float>(0, 0, 0, 1));
    writer.vector(Vector3<float>(7, 8, 9));
    // A full state is thirteen floats in a fixed order: position 12 bytes, linear velocity 12,
    // rotation 16, angular velocity 12.
    ASSERT_EQ(writer.position(), 52);
    ASSERT_FALSE(writer.truncated());

    TestRemote object;
    kz::mp::StateReader reader(buffer, 14); // position, then half of the velocity's x
    object.setInitialState(reader, 77);
    const MState& s = object.getNewestState();
    EXPECT_EQ(s.m_tick, 77u);
    EXPECT_EQ(s.m_status, NetworkObject::StatusLoaded);
    EXPECT_EQ(s.m_position, Vector3<float>(1, 2, 3));
    EXPECT_EQ(s.m_linearVelocity.y, 0.0f);
    // A cut block is still stored as loaded, so fields that did not arrive are zero. For the
    // rotation that means four zeros and not the identity.
    EXPECT_EQ(s.m_rotation, Quaternion<float>(0, 0, 0, 0));
    EXPECT_EQ(object.getLastLoadedTick(), 77u);
}

TEST(StateStreams, AStateWithValuesThatAreNotNumbersIsDropped)
{
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        unsigned char buffer[52];
        kz::mp::StateWriter writer(buffer, sizeof buffer);
        writer.vector(Vector3<float>(1, bad, 3)).vector(Vector3<float>()).quaternion(Quaternion<float>());
        writer.vector(Vector3<float>());
        TestRemote object;
        object.init(10);
        zvtest::LogCapture log;
        kz::mp::StateReader reader(buffer, sizeof buffer);
        // Tick 40 is newer than both entries from init, so only the bad component can be the
        // reason for dropping it. The whole state goes, and the count of 2 and the last loaded
        // tick 10 stay as init left them.
        object.setInitialState(reader, 40);
        EXPECT_EQ(object.getStateCount(), 2) << bad;
        EXPECT_EQ(object.getLastLoadedTick(), 10u) << bad;
        EXPECT_NE(log.finish().find("Dropped the state of object 0 for tick 40"), std::string::npos) << bad;
    }
}

} // namespace
