#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sessionpeers {
namespace {

using namespace sessionloopback;

// Three private sessions (0 the host) joined over their own loopback connections. Their state
// configuration: None -> Inited -> Joined, each machine on its own; Joined -> TimeSynced, every
// member together; TimeSynced -> GameStarted at one shared time.
class SessionPeersTest : public SessionLoopback {
public:
    void start()
    {
        zvtest::LogCapture quiet;
        addMachine(1);
        ASSERT_TRUE(join(0));
        addMachine(1);
        addMachine(1);
    }
};

TEST_F(SessionPeersTest, ThreeSessionsSynchroniseTheirClocksAndStartTheGameInStep)
{
    start();
    zvtest::LogCapture log;
    // A client's Inited and Joined wait for its host connection and the join answer.
    for (int p : {1, 2})
        ASSERT_TRUE(join(p)) << p;
    ASSERT_TRUE(settleIn("2,2,2"));
    EXPECT_TRUE(session(0).isHost());
    EXPECT_FALSE(session(1).isHost());

    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(session(p).requestTransition({GameSession::StateTimeSynced}));
    ASSERT_TRUE(settleIn("5,5,5")) << states();
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(session(p).getSessionSettings().hasFlag(S::FlagTimeSynced)) << p;
    // Each client keeps the offset its clock exchange with the host measured.
    for (int p : {1, 2})
        EXPECT_EQ(session(p).getClockOffset(), session(p).getHostConnection()->getQoSInfo()->m_clockOffset) << p;
    EXPECT_EQ(session(0).getClockOffset(), 0);
    // A later report of the host connection moves a client's network time; the host keeps its own.
    for (int p : {0, 1, 2}) {
        kz::network::Connection::QoSEvent synced;
        synced.m_kind = kz::network::QoSInfo::EventClockSynchronized;
        synced.m_info.m_clockOffset = 30 + 7 * p;
        session(p).onQoSEvent(p == 0 ? *session(0).getSlot(1).m_connection : *session(p).getHostConnection(), synced);
    }
    EXPECT_EQ(session(0).getClockOffset(), 0);
    EXPECT_EQ(session(1).getClockOffset(), 37);
    EXPECT_EQ(session(2).getClockOffset(), 44);

    m_entered.clear();
    for (int p : {1, 2, 0})
        ASSERT_TRUE(session(p).startGame());
    ASSERT_TRUE(settleIn("6,6,6")) << states();
    const std::string text = log.finish();
    EXPECT_GE(zvtest::countInLog(text, "Network time synchronized (offset="), 3);
    std::vector<uint32_t> at(3, 0);
    for (const Entered& e : m_entered)
        if (e.m_state == GameSession::StateGameStarted)
            at[static_cast<size_t>(e.m_machine)] = e.m_at;
    ASSERT_NE(at[0], 0u);
    // Each client takes the step at the host's millisecond on its own network time.
    for (int p : {1, 2})
        EXPECT_EQ(static_cast<int32_t>(at[static_cast<size_t>(p)] - at[0]), -session(p).getClockOffset()) << "peer " << p;
}

} // namespace
} // namespace sessionpeers
