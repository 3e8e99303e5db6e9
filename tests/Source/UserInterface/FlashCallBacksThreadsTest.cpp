// Game-to-menu calls that build objects of the menu player's heap run on other rows than the Menu
// row, which collects the heap's garbage after every advance: what they build must reach the menus
// whole, however the two interleave.
#include "Source/UserInterface/tFlashCallbacks.h"

#include "tests/Source/UserInterface/ContractMovie.h"

#include "kz/swf/player.h"

#include <atomic>
#include <latch>
#include <thread>

namespace {

using FlashCallBacksThreads = zvtest::ContractMovie;

size_t countStartingWith(const std::vector<std::string>& lines, const std::string& start, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos)
            ++count;
    return count;
}

TEST_F(FlashCallBacksThreads, ObjectsBuiltOffTheMenuRowSurviveItsCollections)
{
    ready();
    gameswf::player* player = m_game->getMenuManager()->getPlayer();
    ASSERT_NE(player, nullptr);
    constexpr int kRounds = 1000;
    // Collections enough to overlap the sender's rounds (the collector stops early once the sender
    // is done); bounded, since the player's lock is not fair and a collector looping until the
    // sender is done can keep it away from the lock for long.
    constexpr int kCollections = 3000;
    std::latch start(2);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const char* const buttons[2] = {"MENU_OK", "MENU_CANCEL"};
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            FlashCallBacks::addDialogMessage(uint32_t(round), "TITLE", "TEXT", buttons, 2);
            FlashCallBacks::openTutorialMessage(uint32_t(round), 7, "TUTORIAL", "TEXT", buttons, 1);
            FlashCallBacks::localMPControllerStatusChanged(0x5, 2, true, false);
            FlashCallBacks::updateReplayButtons(7, 200, -3, 127, true, false);
        }
        sent = true;
    });
    int collections = 0;
    start.arrive_and_wait();
    for (; collections < kCollections && !sent.load(); ++collections)
        player->collect_garbage();
    sender.join();
    EXPECT_GT(collections, 0);

    mainPass();
    menuPass();
    const std::vector<std::string> trace = takeTrace();
    EXPECT_EQ(countStartingWith(trace, "row0 MenuManager.AddFromGamecodeMessageB({id: ",
                                "title: \"TITLE\", message: \"TEXT\", userChoises: [\"MENU_OK\", \"MENU_CANCEL\"]})"),
              size_t(kRounds));
    EXPECT_EQ(countStartingWith(trace, "row6 MenuManager.execute.openTutorialMessage({id: ",
                                "tutorialId: 7, title: \"TUTORIAL\", message: \"TEXT\", userChoises: [\"MENU_OK\"]})"),
              size_t(kRounds));
    EXPECT_EQ(countStartingWith(trace, "row0 MenuManager.execute.localMPControllerStatusChanged([true, false, true, false], 2, 1)", ""),
              size_t(kRounds));
    EXPECT_EQ(countStartingWith(trace, "row6 MenuManager.execute.updateReplayButtons([1, 28.57143, -1, 42.333336, true, false])", ""),
              size_t(kRounds));
    EXPECT_EQ(trace.size(), size_t(kRounds) * 4);
}

} // namespace
