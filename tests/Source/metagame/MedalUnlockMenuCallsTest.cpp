// The medal section's own announcements (no test override) reach the menu-call queue.
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "tests/Source/metagame/MedalWorld.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace medal_unlock_menu_calls_test {

using medaltest::MedalWorld;

// The world's medal section replaced by the game's own one.
class MedalUnlockMenuCalls : public testing::Test {
protected:
    MedalUnlockMenuCalls()
    {
        PlayerProfileData& profile = m_world.profiles().profile;
        delete profile.m_medals;
        profile.m_medals = m_medals = new MedalManager(profile);
        m_medals->load();
        GameBase::getInstance()->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }

    // "path(a, b)" of every call waiting on the menu row, in order.
    std::vector<std::string> queuedMenuCalls()
    {
        std::vector<std::string> calls;
        GameBase::getInstance()->m_pDelayedOperationQueue->forEachOperation(
            FlashCallBacks::kMenuRow, [&calls](const DelayedOperation* operation) {
                const auto* call = dynamic_cast<const DOFlashCallBack*>(operation);
                if (call == nullptr)
                    return;
                std::string line = std::string(call->m_path.getData()) + "(";
                for (size_t i = 0; i < call->m_arguments.size(); ++i)
                    line += (i == 0 ? "" : ", ") +
                            std::to_string(static_cast<int>(call->m_arguments[i].to_number()));
                calls.push_back(line + ")");
            });
        return calls;
    }
    static int32_t trackMode(uint16_t trackId)
    {
        const TrackInfo* info = GameBase::getInstance()->m_pTrackInfoManager->getTrackInfo(trackId);
        return info != nullptr ? info->mode : -1;
    }

    MedalWorld m_world;
    MedalManager* m_medals = nullptr;
};

// The medal that opens event 3 and the level-5 licence test also grants licence 5 and with it the
// platinum club, and unlocks tracks 13 and 30: each notice waits on row 6 for the menus, the
// platinum club's is made at once and, without menus, lost with its log line.
TEST_F(MedalUnlockMenuCalls, AMedalThatUnlocksTracksQueuesTheirNoticesForTheMenus)
{
    m_medals->m_licence = 4;
    m_medals->setTutorialDone(3);
    m_medals->setTrackMedal(1, MedalManager::Gold);
    GameBase::getInstance()->m_pDelayedOperationQueue->processRow(FlashCallBacks::kMenuRow);

    zvtest::LogCapture log;
    m_medals->setTrackMedal(2, MedalManager::Gold);
    EXPECT_EQ(queuedMenuCalls(), (std::vector<std::string>{
                                     "MenuManager.execute.notifyEventUnlocked(3)",
                                     "MenuManager.execute.notifyEventUnlocked(5)",
                                     "MenuManager.execute.notifyLicenseUnlocked(5)",
                                     "MenuManager.execute.notifyTrackUnlocked(13, " + std::to_string(trackMode(13)) + ")",
                                     "MenuManager.execute.notifyTrackUnlocked(30, " + std::to_string(trackMode(30)) + ")",
                                 }));
    EXPECT_NE(trackMode(30), trackMode(13)) << "the endurance track tells its own mode";

    // Run without menus, the queued notices are lost one by one and leave the row.
    GameBase::getInstance()->m_pDelayedOperationQueue->processRow(FlashCallBacks::kMenuRow);
    EXPECT_TRUE(queuedMenuCalls().empty());
    zvtest::expectInOrder(log.finish(), {"Lost MenuManager.execute.notifyPlatinumClubUnlock", "Track unlocked 13",
                                         "Track unlocked 30", "Lost MenuManager.execute.notifyEventUnlocked",
                                         "Lost MenuManager.execute.notifyTrackUnlocked"});
}

} // namespace medal_unlock_menu_calls_test
