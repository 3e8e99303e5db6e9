/*
 * Drives back-end sessions through loopback machines and compares what they tell a fake back end
 * and a fake platform with fixed expectations. The fixture installs the two fakes, makes the
 * machines build GMVGameSession objects and links a small state machine for public sessions. Tests
 * set the wrapper's answers, then add a machine and join it, as the calls are recorded while the
 * join runs. One wrapper serves the machines of a test, so tests clear or replace it to keep one
 * machine's calls apart from another's.
 */
#include "kz/online/kzGMVGameSession.h"
#include "kz/online/kzVelbyPlatform.h"
#include "tests/kz/online/FakeGMVWrapper.h"
#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gmvgamesession {
namespace {

using gmvfake::FakeWrapper;
using kz::online::GMVGameSession;
using kz::online::GMVWrapper;
using kz::online::VelbyPlatform;
using sessionloopback::SessionLoopback;
using G = kz::online::GameSession;
using S = kz::online::GameSessionSettings;

// Keeps each announced session as "room:host" text, so room 57 with host id 1 is stored as "57:1",
// and reports success to the session.
class FakePlatform : public VelbyPlatform {
public:
    bool CreateVelbyGameSession(int32_t room, uint32_t host) override
    {
        m_published.push_back(std::to_string(room) + ":" + std::to_string(host));
        return true;
    }
    std::vector<std::string> m_published;
};

// Back-end sessions on loopback machines, over a fake back end and platform.
class GMVGameSessionTest : public SessionLoopback {
public:
    GMVGameSessionTest()
    {
        GMVWrapper::install(&m_wrapper);
        VelbyPlatform::install(&m_platform);
        m_make = [](const S& settings, kz::system::TimerManager* timers) {
            return new GMVGameSession(settings, timers);
        };
        // Just the public machine is linked by hand. The two links back to Inited, from Joined and
        // from GameStarted, are what lets a session leave and return.
        kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_publicSession;
        link(machine, G::StateNone, G::StateInited, kz::TransitionSettings::TypeLocal);
        link(machine, G::StateInited, G::StateJoined, kz::TransitionSettings::TypeLocal);
        link(machine, G::StateJoined, G::StateInited, kz::TransitionSettings::TypeLocal);
        link(machine, G::StateJoined, G::StateGameStarted, kz::TransitionSettings::TypeLocal);
        link(machine, G::StateGameStarted, G::StateInited, kz::TransitionSettings::TypeLocal);
    }
    ~GMVGameSessionTest() override
    {
        // The machines are held by the base class, which is destroyed after the members of this
        // class, so the pointers to both fakes have to be withdrawn here, before the fakes go.
        GMVWrapper::install(nullptr);
        VelbyPlatform::install(nullptr);
    }
    // The session's machine taken to the state through the requests the race flow makes.
    bool reach(int n, int state)
    {
        kz::TransitionRequest::Description d;
        d.m_target = state;
        return session(n).requestTransition(d) &&
               m_loop.runUntil([&] { return session(n).getCurrentState()->getIndex() == state; }, 20000);
    }

    FakeWrapper m_wrapper;
    FakePlatform m_platform;
};

TEST_F(GMVGameSessionTest, APrivateHostCreatesItsRoomPublishesItsURLsAndAnnouncesTheSession)
{
    zvtest::LogCapture log;
    m_wrapper.m_createdRoom = 57;
    m_configure = [](S& settings) {
        settings.m_parameters.at(S::ParameterListeningAddress) = "rudp://127.0.0.2:47123";
    };
    addMachine(1);
    ASSERT_TRUE(join(0)) << log.finish();
    const uint16_t port = 47123;
    const std::vector<std::string> expected = {
        "register",
        "create ModePrivateSession 4",
        "join 57",
        "urls 57 81.2.3.4:3074 192.168.1.20:" + std::to_string(port),
        "host 57",
    };
    // The whole list is compared, so a missing, extra or reordered call fails: room 57 must be
    // created before it is joined, and its addresses come before the host call.
    EXPECT_EQ(m_wrapper.m_calls, expected);
    // No principal id from the back end: the platform gets 1.
    EXPECT_EQ(m_platform.m_published, std::vector<std::string>{"57:1"});
    EXPECT_EQ(session(0).getSessionNumber(), 57u);
    EXPECT_NE(log.finish().find("Is Host"), std::string::npos);
}

TEST_F(GMVGameSessionTest, PrivateSetUpFollowsTheBackEndAndTheHostsPublicAddress)
{
    struct Case {
        const char* name;
        bool loggedIn;
        int32_t room;
        const char* hostPublic;
        std::vector<std::string> calls;
        int probes;
    };
    const Case cases[] = {
        {"a client behind another public address probes the host", true, 41, "vxudp:/address=90.8.7.6;port=3074",
         {"register", "create ModePrivateSession 4"}, 1},
        {"a client behind the same public address does not", true, 41, "vxudp:/address=81.2.3.4;port=3074",
         {"register", "create ModePrivateSession 4"}, 0},
        {"without a log-in the rooms are skipped", false, 41, "vxudp:/address=90.8.7.6;port=3074", {}, 0},
        {"a host without a room publishes nothing", true, -1, "vxudp:/address=90.8.7.6;port=3074",
         {"register", "create ModePrivateSession 4"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        // Old machines go before the wrapper is replaced, so whatever their sessions call while
        // ending does not land in the new case's record.
        m_machines.clear();
        m_wrapper = FakeWrapper();
        m_platform.m_published.clear();
        m_wrapper.m_loggedIn = c.loggedIn;
        m_wrapper.m_createdRoom = c.room;
        m_wrapper.m_hostURLs[0] = FakeWrapper::urls({c.hostPublic, "vxudp:/address=192.168.1.30;port=3074"});
        addMachine(1);
        // With room -1 the host's own calls are the result: the join succeeds, yet the list stops
        // after the create call and no second machine is needed.
        if (c.room < 0) {
            ASSERT_TRUE(join(0));
            EXPECT_EQ(m_wrapper.m_calls, c.calls);
            EXPECT_TRUE(m_platform.m_published.empty());
            continue;
        }
        // The client's own set-up is what the case looks at.
        m_wrapper.m_loggedIn = false;
        ASSERT_TRUE(join(0));
        // Replacing the wrapper drops what the host's join recorded and the answers set for it, so
        // the log-in and the host addresses are given again before the client is added.
        m_wrapper = FakeWrapper();
        m_wrapper.m_loggedIn = c.loggedIn;
        m_wrapper.m_hostURLs[0] = FakeWrapper::urls({c.hostPublic, "vxudp:/address=192.168.1.30;port=3074"});
        addMachine(1);
        ASSERT_TRUE(join(1)) << log.finish();
        EXPECT_EQ(m_wrapper.m_calls, c.calls);
        EXPECT_EQ(m_wrapper.m_probes, c.probes);
        EXPECT_TRUE(m_platform.m_published.empty());
    }
}

TEST_F(GMVGameSessionTest, APublicHostMarksItsRoomStartedAndFinishedAndAClientDoesNot)
{
    zvtest::LogCapture log;
    m_type = G::TypeGlobal;
    addMachine(1);
    session(0).setSessionNumber(33);
    ASSERT_TRUE(join(0));
    addMachine(1);
    session(1).setSessionNumber(33);
    ASSERT_TRUE(join(1)) << log.finish();
    // Both machines joined the room.
    EXPECT_GE(std::count(m_wrapper.m_calls.begin(), m_wrapper.m_calls.end(), "join 33"), 2);
    m_wrapper.m_calls.clear();
    // The client first, so that the host's leave does not end the client's session.
    for (int n : {1, 0}) {
        ASSERT_TRUE(reach(n, G::StateGameStarted)) << n << log.finish();
        session(n).leaveActiveUser();
        ASSERT_TRUE(m_loop.runUntil([&] { return session(n).getCurrentState()->getIndex() == G::StateInited; }, 20000))
            << n;
    }
    // The comparison covers both passes of the loop, so the client's start and leave added
    // nothing; the two entries are the host's start and its leave.
    EXPECT_EQ(m_wrapper.m_calls, (std::vector<std::string>{"state 33 2", "state 33 4"}));
}

TEST_F(GMVGameSessionTest, AFailedRoomJoinRaisesJoinFailedAndTheJoinStillRuns)
{
    zvtest::LogCapture log;
    m_type = G::TypeGlobal;
    addMachine(1);
    ASSERT_TRUE(join(0));
    // Set after the host has joined, so just the client's room join fails.
    m_wrapper.m_joinFails = true;
    addMachine(1);
    session(1).setSessionNumber(12);
    ASSERT_TRUE(session(1).requestInit());
    ASSERT_TRUE(session(1).requestJoin());
    ASSERT_TRUE(m_loop.runUntil([&] { return !errors(1).empty(); }, 20000)) << log.finish();
    EXPECT_EQ(errors(1).front().m_error, G::ErrorJoinFailed);
    EXPECT_EQ(errors(1).front().m_reason, G::ReasonNone);
    // The base join went on: the client joined its host all the same.
    EXPECT_EQ(session(1).getJoinState(), G::JoinJoined);
    EXPECT_GE(std::count(m_wrapper.m_calls.begin(), m_wrapper.m_calls.end(), "join 12"), 1);
}

} // namespace
} // namespace gmvgamesession
