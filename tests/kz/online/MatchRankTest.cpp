/*
 * Checks how the matchmaking client ranks a session, when it accepts one, how long it waits
 * between steps and how it reads its options from the configuration. The fixture starts
 * matchmaking at 1000 ms of a clock the tests set by hand, so the elapsed time is g_now less 1000.
 * A session is ranked first and the rank is then handed to the acceptance check, which also weighs
 * the elapsed time and the route. The ranking tunables and the random state are global: the
 * fixture saves and restores the tunables, and the one test that needs a known random state sets
 * it just before use.
 */
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzUser.h"
#include "kz/online/ranking/kzRankingTunables.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace matchrank {
namespace {

using kz::network::QoSInfo;
using kz::online::MatchmakingClient;
using kz::online::SessionDescription;
using MS = kz::online::MatchmakingSettings;

// Time in milliseconds as the timer manager reads it through clock(). The fixture sets it back to
// 1000 for each test, as a test may leave it far ahead.
uint32_t g_now = 1000;
uint32_t clock() { return g_now; }

// Gives the matchmaking client one fixed user, whose NAT type the tests change directly.
class Online : public kz::online::OnlineSubSystem {
public:
    kz::online::User* getActiveUser() override { return &m_user; }
    kz::online::User m_user{0x77, 0, kz::String("ranked"), nullptr};
};

// A client whose matchmaking started at 1000 ms of a clock the test moves; no session client, so
// the first search is refused, which leaves the start time set.
class MatchRank : public testing::Test {
public:
    MatchRank()
    {
        kz::online::RankingTunables::get().setForOnlineRaces();
        // The clock must be in place before startMatchmaking below, which takes its start time
        // from it.
        m_timers.setClock(&clock);
        g_now = 1000;
        m_online.m_user.m_settings.m_natType.set(2);
        MS& options = m_client.getMatchmakingSettings();
        options.setOption(MS::OptionConnectionQuality, 50);
        options.setOption(MS::OptionMatchQuality, 100);
        options.setOption(MS::OptionBaseDelayTolerance, 150);
        options.setOption(MS::OptionBaseWaitTime, 3000);
        zvtest::LogCapture quiet;
        m_client.startMatchmaking(kz::online::GameSearchSettings());
    }
    ~MatchRank() override { kz::online::RankingTunables::get() = m_tunables; }

    // A session of equal skill with a measured, usable route.
    static SessionDescription session(uint32_t rtt, float loss, uint32_t flags = QoSInfo::kFlagRouteEstablished | QoSInfo::kFlagComplete)
    {
        SessionDescription d;
        d.m_settings.m_skillMean.set(3.0);
        d.m_settings.m_skillSigma.set(1.0);
        d.m_settings.setOption(kz::online::GameSessionSettings::OptionMaxNumPlayers, 8);
        // The minimum is half the median, so a rank worked out from the wrong one of the two would
        // differ.
        d.m_qos.m_medianRoundTrip = rtt;
        d.m_qos.m_minRoundTrip = rtt / 2;
        d.m_qos.m_packetLoss = loss;
        d.m_qos.m_flags = flags;
        d.m_freeSlots = 2;
        return d;
    }
    bool accepted(SessionDescription& d)
    {
        // The candidate is built by hand around the caller's description, with its rank filled in
        // first, as the acceptance check is given both together.
        MatchmakingClient::Candidate c;
        c.m_description = &d;
        c.m_rank = m_client.calculateRank(d);
        return m_client.isAcceptableMatch(c);
    }

    // This initializer runs before the constructor's body, so the copy holds the values from
    // before setForOnlineRaces; the destructor puts them back.
    kz::online::RankingTunables m_tunables = kz::online::RankingTunables::get();
    kz::system::TimerManager m_timers;
    Online m_online;
    // Declared last because it is given pointers to the timers and the subsystem: it is built
    // after them and destroyed before them.
    MatchmakingClient m_client{&m_online, &m_timers};
};

TEST_F(MatchRank, RanksWeighSkillRoundTripAndLoss)
{
    zvtest::LogCapture log;
    // The quality expected for two equal players, about 0.7071. It counts twice in the rank.
    const float q = static_cast<float>(std::sqrt(2.0 / 4.0));
    struct Case {
        const char* name;
        int32_t connection;
        int32_t match;
        uint32_t rtt;
        float loss;
        // In numbers the ranks are about 3.4142, 4, 2.4142 and 2.7821. In the third case
        // exp(-44.8) is far below the tolerance, so the round trip adds practically nothing; in
        // the fourth the loss term is exp(-1), about 0.3679.
        float rank;
    } const cases[] = {
        {"match quality 100: the plain quality", 50, 100, 0, 0.0f, 2 * q + 2},
        {"match quality 0: doubled, capped at 1", 50, 0, 0, 0.0f, 2 * 1.0f + 2},
        {"260 ms with connection quality 150", 150, 100, 260, 0.0f, 2 * q + std::exp(-0.7f * 64.0f) + 1},
        {"5 % loss with connection quality 50", 50, 100, 0, 0.05f, 2 * q + 1 + std::exp(-20.0f * 0.05f)},
    };
    for (const Case& c : cases) {
        m_client.getMatchmakingSettings().setOption(MS::OptionConnectionQuality, c.connection);
        m_client.getMatchmakingSettings().setOption(MS::OptionMatchQuality, c.match);
        SessionDescription d = session(c.rtt, c.loss);
        const float rank = m_client.calculateRank(d);
        EXPECT_NEAR(rank, c.rank, 1e-5f) << c.name;
        // Skill gives at most 2, round trip and loss at most 1 each, which makes 4 the highest
        // rank.
        EXPECT_LE(rank, 4.0f) << c.name;
    }
}

TEST_F(MatchRank, AcceptanceRelaxesWithTimeAndNeedsAUsableRoute)
{
    zvtest::LogCapture log;
    // Never measured: rtt and loss terms of 1, but no usable route.
    SessionDescription zero = session(0, 0.0f, 0);
    zero.m_settings.m_skillMean.set(3.0);
    const float q = static_cast<float>(std::sqrt(2.0 / 4.0));
    EXPECT_NEAR(m_client.calculateRank(zero), 2 * q + 2, 1e-5f);
    EXPECT_FALSE(accepted(zero));
    EXPECT_NE(log.finish().find("\troute:\tnat-ok|no-route|incomplete\n"), std::string::npos);

    // Any one of the established, partial and complete flags makes a route usable, but a rejected
    // or error flag overrules it. With a base tolerance of 150 ms, 200 ms is refused at the start
    // and accepted after 10 s. A loss of 0.2 is refused at 20 s and passes one millisecond after
    // 30 s.
    struct Case {
        const char* name;
        uint32_t elapsed;
        uint32_t rtt;
        float loss;
        uint32_t flags;
        bool accepted;
    } const cases[] = {
        {"fresh and close", 0, 100, 0.0f, QoSInfo::kFlagRouteEstablished, true},
        {"a partial route is usable", 0, 100, 0.0f, QoSInfo::kFlagPartial, true},
        {"rejected", 0, 100, 0.0f, QoSInfo::kFlagRouteEstablished | QoSInfo::kFlagRejected, false},
        {"an error", 0, 100, 0.0f, QoSInfo::kFlagComplete | QoSInfo::kFlagError, false},
        {"too far at the start", 0, 200, 0.0f, QoSInfo::kFlagComplete, false},
        {"the same distance after 10 s", 10000, 200, 0.0f, QoSInfo::kFlagComplete, true},
        {"loss above the limit after 20 s", 20000, 100, 0.2f, QoSInfo::kFlagComplete, false},
        {"the same loss after 30.001 s", 30001, 100, 0.2f, QoSInfo::kFlagComplete, true},
    };
    for (const Case& c : cases) {
        // Set from the start time, not added to the last case, so the order of the cases does not
        // matter.
        g_now = 1000 + c.elapsed;
        SessionDescription d = session(c.rtt, c.loss, c.flags);
        EXPECT_EQ(accepted(d), c.accepted) << c.name;
    }
}

TEST_F(MatchRank, WaitingPeriodsGrowButStayUnderTheCapOfTheNATType)
{
    MS& options = m_client.getMatchmakingSettings();
    // Without a random part the waiting time can be compared exactly.
    options.setOption(MS::OptionRandomPeriod, 0);
    // Alone, at the start: the base part is the base waiting time.
    EXPECT_EQ(m_client.getWaitTime(), 3000u);
    g_now = 1000 + 30000;
    // 3000 * exp(0.6) is about 5466.4, and the cast cuts it to 5466 ms.
    EXPECT_EQ(m_client.getWaitTime(), static_cast<uint32_t>(3000.0f * std::exp(0.02f * 30.0f)));
    struct Case {
        int32_t nat;
        uint32_t cap;
    } const cases[] = {{1, 12000}, {0, 12000}, {2, 10000}, {3, 10000}};
    // After 1000 s the same growth would give more than 10^12 ms, far above either cap and beyond
    // 32 bits.
    g_now = 1000 + 1000000;
    for (const Case& c : cases) {
        m_online.m_user.m_settings.m_natType.set(c.nat);
        options.setOption(MS::OptionRandomPeriod, 0);
        EXPECT_EQ(m_client.getWaitTime(), c.cap) << c.nat;
        // The random part is added on top of the cap, so a wait may exceed the cap by up to 699
        // ms.
        options.setOption(MS::OptionRandomPeriod, 700);
        for (int i = 0; i < 20; ++i)
            EXPECT_LT(m_client.getWaitTime(), c.cap + 700) << c.nat;
    }
    // The random part follows the engine's generator.
    kz::g_randomState = 5;
    // Worked through: 5 * 1664525 + 1013904223 = 1022226848, shifted right by 8 gives 3993073, and
    // modulo 700 leaves 273, so the wait is 10273 ms. The seed has to be set right before the
    // call, since the draws above have moved the state, and the period is still the 700 set in the
    // loop.
    const uint32_t expected = 10000 + ((5u * 1664525u + 1013904223u) >> 8) % 700u;
    m_online.m_user.m_settings.m_natType.set(2);
    EXPECT_EQ(m_client.getWaitTime(), expected);
}

} // namespace
} // namespace matchrank

#include "tests/kz/online/OnlineFixture.h"

namespace matchrank {
namespace {

TEST(MatchmakingSettings, TheGameConfigurationsSectionFillsTheOptions)
{
    // The matchmaking section as the game's configuration writes it.
    std::ifstream file(std::string(ZV_SOURCE_DIR) + "/data/config/conf_kz.xml");
    // A file that cannot be opened gives an empty text, so the ASSERTs on the two tags stop the
    // test before substr is called with npos.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t begin = text.find("\t\t<matchmaking>");
    const size_t end = text.find("</matchmaking>");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // 14 is the length of the closing tag, which the cut must include.
    const std::string section = text.substr(begin, end + 14 - begin) + "\n";
    onlinetest::SystemScope system;
    kz::system::TimerManager timers;
    MatchmakingClient client(nullptr, &timers);
    zvtest::LogCapture log;
    onlinetest::Fragment fragment(section);
    fragment.loader().enterSection(kz::String("online"));
    client.configure(kz::String("matchmaking"), fragment.loader());
    const MS& options = client.getMatchmakingSettings();
    EXPECT_EQ(options.getOption(MS::OptionConnectionQuality), 50);
    EXPECT_EQ(options.getOption(MS::OptionBaseWaitTime), 3000);
    EXPECT_EQ(options.getOption(MS::OptionRandomPeriod), 2000);
    EXPECT_EQ(options.getOption(MS::OptionBaseDelayTolerance), 150);
    EXPECT_EQ(options.getOption(MS::OptionMaxRetries), 6);
    EXPECT_TRUE(options.isDirty());
    // The text also pins the order of the options and the values of sociality and match quality,
    // which are not compared one by one above.
    EXPECT_EQ(options.toString(),
              kz::String("Options: { OptionSociality=50 OptionConnectionQuality=50 OptionMatchQuality=50 "
                         "OptionBaseWaitTime=3000 OptionRandomPeriod=2000 OptionBaseDelayTolerance=150 "
                         "OptionMaxRetries=6 }; "));
}

} // namespace
} // namespace matchrank
