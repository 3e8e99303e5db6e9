// The platform wrapper's reward actions over the rewards manager, logged in to the loopback back
// end, with the platform stand-in running and a signed-in profile of a medal world. Each frame of
// the "VelbyWin" poll is a little more than the poll period after the one before, and waits for
// the answer to what it left in flight: actions completed while a request is in flight wait with
// their bit clear and go out newest first, one a frame; the set-up exchanges what only one side
// has; offline nothing is sent; an award of the award checks reaches the back end.

#include "tests/Source/GMVOnlineService/RewardsLoopback.h"

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tAwardInfoManager.h"

#include "tests/Source/metagame/MedalWorld.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/LogCapture.h"

#include "kz/swf/as_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rewardactionstest {

using namespace rewardstest;

// The poll's clock and no log-in of its own (the test logs in).
class ClockJoins : public VelbyWrapper::Joins {
public:
    uint64_t getMilliseconds() override { return now; }
    void refreshFriends() override {}
    void login(const kz::String&, const kz::String&) override {}

    uint64_t now = 1000;
};

class VelbyRewardActionsTest : public RewardsLoopback {
protected:
    static constexpr uint64_t kFrameStepMs = 501;

    VelbyRewardActionsTest() : RewardsLoopback("reward-actions")
    {
        m_documents.write("Halvorn/Zorvan Quellion Brimmel Edition/Platform/account.json",
                          R"({"userName": "racer", "accountId": "acc-racer"})");
        GameBase::getInstance()->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }
    ~VelbyRewardActionsTest() override
    {
        VelbyWrapper::setInstance(nullptr);
        m_platform.shutdown();
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(logIn()); }

    void startPlatform(bool offline)
    {
        m_platform.setJoins(&m_joins);
        m_platform.start(offline);
        ASSERT_EQ(m_platform.getState(), VelbyWrapper::StateRunning);
        VelbyWrapper::setInstance(&m_platform);
    }
    // One frame of the "VelbyWin" row, then the answer to what it left in flight.
    bool frame()
    {
        m_joins.now += kFrameStepMs;
        const bool result = m_platform.updateVelbyWin();
        waitForAnswer(client());
        return result;
    }
    // Frames until two in a row end with nothing in flight and nothing held back; at most one
    // held-back action leaves per frame.
    void framesUntilSettled(int limit = 60)
    {
        int quiet = 0;
        for (int i = 0; i < limit; ++i) {
            const size_t before = m_platform.getPendingActions().size();
            frame();
            const size_t after = m_platform.getPendingActions().size();
            EXPECT_LE(before, after + 1) << "frame " << i;
            quiet = !manager().isInFlight() && after == 0 ? quiet + 1 : 0;
            if (quiet == 2)
                return;
        }
        ADD_FAILURE() << "still busy after " << limit << " frames";
    }
    // The reward messages queued for the menus ("<text>" value), taken from row 0.
    std::vector<std::string> takeMessages()
    {
        std::vector<std::string> messages;
        DelayedOperationQueue* queue = GameBase::getInstance()->m_pDelayedOperationQueue;
        queue->forEachOperation(FlashCallBacks::kMainRow, [&](DelayedOperation* operation) {
            const auto* call = dynamic_cast<const DOFlashCallBack*>(operation);
            if (call == nullptr || std::string(call->m_path.getData()) != "MenuManager.execute.showVelbyActionReward")
                return;
            std::string line;
            for (const gameswf::as_value& value : call->m_arguments)
                line += (line.empty() ? "" : " ") + (value.is_string() ? "\"" + value.to_string() + "\""
                                                                       : gameswf::number_to_string(value.to_number()));
            messages.push_back(line);
        });
        zvtest::LogCapture quiet;
        queue->processRow(FlashCallBacks::kMainRow);
        return messages;
    }
    // The rewards service's next requests, through the initialisation's three.
    void skipInitialisation()
    {
        EXPECT_EQ(nextCall(kRewardsProtocol).rfind("VelbyWelcome ", 0), 0u);
        EXPECT_EQ(nextCall(kRewardsProtocol).rfind("GetActions ", 0), 0u);
        EXPECT_EQ(nextCall(kRewardsProtocol).rfind("GetRewards ", 0), 0u);
    }
    static std::string completion(int action)
    {
        return "SetActionCompleted [\"" + std::to_string(action) + "\",\"\",\"PC\",\"ZV\"]";
    }
    uint32_t storedActions() { return m_world.profiles().readInt("velbywinAction"); }

    medaltest::MedalWorld m_world;
    zvtest::DocumentsOverride m_documents{"reward-actions-platform"};
    ClockJoins m_joins;
    VelbyWrapper m_platform;
};

TEST_F(VelbyRewardActionsTest, ActionsCompletedInFlightWaitWithTheirBitClearAndGoOutNewestFirst)
{
    startPlatform(false);
    scriptAccount(true);
    scriptService(numberedActions(4, {}), {});
    scriptActionAnswer("0", 5);
    // The first frame logs in the manager: its initialisation is in flight.
    frame();
    ASSERT_TRUE(manager().isEnabled());
    ASSERT_TRUE(manager().isInFlight());
    for (int action : {1, 3, 2})
        m_platform.completeAction(action, true);
    // Held back already: nothing, not even the message.
    m_platform.completeAction(3, true);
    EXPECT_EQ(m_platform.getPendingActions(), (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(m_platform.getActionsMask(), 0u);
    EXPECT_EQ(storedActions(), 0u);
    // The names are not there yet.
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"\"\" 0", "\"\" 0", "\"\" 0"}));

    framesUntilSettled();
    skipInitialisation();
    for (int action : {2, 3, 1})
        EXPECT_EQ(nextCall(kRewardsProtocol), completion(action));
    // Sent, they are the profile's too.
    EXPECT_EQ(m_platform.getActionsMask(), 0b111u);
    EXPECT_EQ(storedActions(), 0b111u);

    // Idle, an action goes out at once, and the message names it.
    m_platform.completeAction(4, true);
    EXPECT_TRUE(manager().isInFlight());
    EXPECT_TRUE(m_platform.getPendingActions().empty());
    EXPECT_EQ(m_platform.getActionsMask(), 0b1111u);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"\"Action 4\" 40"}));
    framesUntilSettled();
    EXPECT_EQ(nextCall(kRewardsProtocol), completion(4));
    // Marked already: nothing at all.
    m_platform.completeAction(4, true);
    EXPECT_FALSE(manager().isInFlight());
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(VelbyRewardActionsTest, SetUpReturnsWhatOnlyTheProfileHasAndKeepsWhatOnlyTheBackEndHas)
{
    // The profile: actions 1 and 3. The back end: actions 2 and 3 done, reward 3 bought.
    m_world.profiles().writeInt("velbywinAction", 0b0101u);
    m_world.profiles().writeInt("velbywinReward", 0u);
    startPlatform(false);
    m_platform.loadVelbyWinData(true);
    scriptAccount(true);
    std::vector<std::string> rewards;
    for (int i = 0; i < 4; ++i)
        rewards.push_back(rewardJson("R" + std::to_string(i), "Reward", 1, {{"PC", i == 3}}));
    scriptService(numberedActions(4, {1, 2}), rewards);
    scriptActionAnswer("1", 10);
    zvtest::LogCapture log;
    framesUntilSettled();
    EXPECT_EQ(zvtest::countInLog(log.finish(), "setupVelbyWinData!\n"), 1);

    skipInitialisation();
    EXPECT_EQ(nextCall(kRewardsProtocol), completion(1));
    // Nothing else went out: the next request is this one.
    ASSERT_TRUE(manager().GetVirtualCurrency());
    EXPECT_EQ(nextCall(kRewardsProtocol), "GetVirtualCurrencyUserBalance [\"PC\"]");
    EXPECT_EQ(m_platform.getActionsMask(), 0b0111u);
    EXPECT_EQ(m_platform.getRewardsMask(), 0b1000u);
    EXPECT_TRUE(m_platform.isRewardOwned(352));
    EXPECT_FALSE(m_platform.isRewardOwned(340));

    // Both reached storage: a new run of the profile reads them.
    {
        profiletest::ProfileWorld again(m_world.scratch());
        again.signIn();
        EXPECT_EQ(again.readInt("velbywinAction"), 0b0111u);
        EXPECT_EQ(again.readInt("velbywinReward"), 0b1000u);
    }
    kz::system::System::setInstance(&m_world.profiles().m_system.system());
}

TEST_F(VelbyRewardActionsTest, OfflineTheManagerStaysDisabledAndNothingIsSent)
{
    startPlatform(true);
    m_platform.loadVelbyWinData(true);
    zvtest::LogCapture log;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(frame());
    m_platform.completeAction(2, true);
    for (int i = 0; i < 3; ++i)
        frame();
    const std::string text = log.finish();
    EXPECT_FALSE(manager().isEnabled());
    EXPECT_EQ(text.find("VelbyWinIngame"), std::string::npos) << text;
    EXPECT_EQ(text.find("setupVelbyWinData"), std::string::npos) << text;
    // Marked in the profile, shown without a name.
    EXPECT_EQ(storedActions(), 0b10u);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"\"\" 0"}));

    // The service's first request is the one made now.
    scriptAccount(true);
    scriptService({}, {});
    ASSERT_TRUE(initialise());
    EXPECT_EQ(nextCall(kRewardsProtocol).rfind("VelbyWelcome ", 0), 0u);
}

TEST_F(VelbyRewardActionsTest, APlatformAwardOfTheAwardChecksReachesTheBackEndAsItsAction)
{
    startPlatform(false);
    scriptAccount(true);
    scriptService(numberedActions(4, {}), {});
    scriptActionAnswer("2", 20);
    framesUntilSettled();
    skipInitialisation();

    AwardInfoManager awards;
    m_world.scratch().write("platform-awards.xml", R"(<awards>
<award id="52" type="velbywin"><filter type="medals" medalType="-1" medalCount="1"/></award>
</awards>)");
    {
        zvtest::LogCapture quiet;
        ASSERT_TRUE(awards.readAwards(0, "platform-awards.xml"));
    }
    const int32_t old = m_world.medals->getTrackMedal(1);
    m_world.medals->setTrackMedal(1, MedalManager::Bronze);
    awards.checkAwardsMedalChange(10, MedalManager::Bronze, old);
    EXPECT_EQ(m_platform.getActionsMask(), 0b10u);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"\"Action 2\" 20"}));
    framesUntilSettled();
    EXPECT_EQ(nextCall(kRewardsProtocol), completion(2));
}

} // namespace rewardactionstest
