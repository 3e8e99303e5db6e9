// The platform wrapper's reward actions without the back end, as the menus' contract movie sees
// them: the reward message with no name and no value, once per action and never for a number
// outside 1..32, the award system's platform awards 51..54 as actions 1..4; and the gear items
// that the rewards of the player profile unlock.

#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tAwardInfoManager.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class VelbyRewardMessage : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        VelbyWrapper::setInstance(&m_platform);
        ready();
        takeTrace();
    }
    void TearDown() override
    {
        VelbyWrapper::setInstance(nullptr);
        ContractMovie::TearDown();
    }
    // The calls the main rows bring to the movie.
    std::vector<std::string> shown()
    {
        mainPass();
        return takeTrace();
    }

    VelbyWrapper m_platform;
};

// The award system's call into the platform (its platform awards), made public for the test.
class PlatformAwards : public AwardInfoManager {
public:
    using AwardInfoManager::completeWinAction;
};

TEST_F(VelbyRewardMessage, LoggedOutEachActionShowsAnEmptyMessageOnce)
{
    const std::string empty = "row0 MenuManager.execute.showVelbyActionReward(\"\", 0)";
    m_platform.completeAction(3, true);
    EXPECT_EQ(shown(), std::vector<std::string>{empty});
    EXPECT_EQ(m_platform.getActionsMask(), 0b100u);
    // Marked already: not even the message.
    m_platform.completeAction(3, true);
    EXPECT_TRUE(shown().empty());
    // No such action: bit action - 1 would be outside the mask.
    for (int32_t action : {0, -1, 33, 64, -2147483647 - 1})
        m_platform.completeAction(action, false);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(m_platform.getActionsMask(), 0b100u);
    m_platform.completeAction(32, true);
    EXPECT_EQ(shown(), std::vector<std::string>{empty});
    EXPECT_EQ(m_platform.getActionsMask(), 0x80000004u);

    // The platform awards.
    PlatformAwards awards;
    awards.completeWinAction(1);
    awards.completeWinAction(4);
    EXPECT_EQ(shown(), (std::vector<std::string>{empty, empty}));
    EXPECT_EQ(m_platform.getActionsMask(), 0x8000000Du);
    EXPECT_TRUE(m_platform.getPendingActions().empty());
}

TEST(VelbyRewardItems, TheRewardsOfTheProfileOwnTheirGearItems)
{
    zvtest::ScratchFolder folder("reward-items");
    profiletest::ProfileWorld profiles(folder);
    profiles.signIn();
    VelbyWrapper platform;
    const int32_t items[] = {330, 340, 345, 350, 352, 354, 355, 0, -1};
    struct Case {
        uint32_t rewards;
        std::vector<int32_t> owned;
    };
    const Case cases[] = {
        {0u, {}},
        {0b0010u, {340}},
        {0b0100u, {330}},
        {0b1000u, {350, 352, 354}},
        {0b0001u, {}},
        {0xF1u, {}},
        {0b1110u, {330, 340, 350, 352, 354}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rewards);
        profiles.writeInt("velbywinReward", c.rewards);
        platform.loadVelbyWinData(true);
        EXPECT_EQ(platform.getRewardsMask(), c.rewards);
        std::vector<int32_t> owned;
        for (int32_t item : items)
            if (platform.isRewardOwned(item))
                owned.push_back(item);
        EXPECT_EQ(owned, c.owned);
    }
    // The menus ask the program's wrapper; without one nothing is owned.
    EXPECT_FALSE(VelbyWrapper::rewardOwned(340));
    VelbyWrapper::setInstance(&platform);
    EXPECT_TRUE(VelbyWrapper::rewardOwned(354));
    VelbyWrapper::setInstance(nullptr);
}

} // namespace
