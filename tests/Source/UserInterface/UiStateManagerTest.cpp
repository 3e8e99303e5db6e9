#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUiStateManager.h"

#include "tests/Source/UserInterface/ContractMovie.h"

namespace {

using zvtest::ContractMovie;

gameswf::as_value menuNames(const std::vector<std::string>& names)
{
    gameswf::as_array* array = newMenuArray();
    for (const std::string& name : names)
        array->push(gameswf::as_value(name));
    return gameswf::as_value(array);
}

// The menus' state across a re-initialisation, as one flow: the back stack saved, the
// re-initialisation waiting for menu work, the states saved from the movie, the reload holding
// the keys, and the new movie asking for its back stack and states twice.
TEST_F(ContractMovie, MenuStateSurvivesTheReinitialisation)
{
    ready();
    zvtest::g_contractLogInTrace = true;
    UiStateManager::saveBackStack(menuNames({"MainMenu", "Garage"}));
    m_game->m_pMenuMovie->setKeyState(13, true, 0);
    m_game->requestReinitMenus();
    // Menu work still waiting holds the re-initialisation back a frame.
    FlashCallBacks::queueOperation(new DOFlashCallBack("MenuManager.execute.showCrashInfo"), 6, 1);
    kz::FlashMovie* before = m_game->m_pMenuMovie;
    m_game->prepareTick(false);
    EXPECT_EQ(m_game->m_pMenuMovie, before);
    m_game->prepareTick(false);
    EXPECT_NE(m_game->m_pMenuMovie, nullptr);
    EXPECT_FALSE(m_game->isReinitMenusRequested());
    EXPECT_FALSE(m_game->isMenuManagerReady());
    // The key held across the reload is down in the new movie already: no new press.
    EXPECT_TRUE(m_game->m_pMenuMovie->getKeyStates().isDown(0, 13));
    EXPECT_FALSE(m_game->m_pMenuMovie->isBackgroundOpaque());
    FlashCallBacks::storageDeviceLost();
    ready();
    for (int i = 0; i < 2; ++i) {
        m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("getMenuBackStack"));
        m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("getMenuStates"));
    }
    std::vector<std::string> lines;
    for (std::string& line : takeTrace())
        if (line.rfind("log Set MenuManager Ready", 0) != 0)
            lines.push_back(std::move(line));
    zvtest::expectGolden("reinit", lines);
}

// Lists longer than 255 entries are kept whole; what is not a list saves nothing.
TEST_F(ContractMovie, LongListsAreKeptWholeAndOtherValuesSaveNothing)
{
    ready();
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("Menu" + std::to_string(i));
    UiStateManager::saveBackStack(menuNames(names));
    ASSERT_EQ(UiStateManager::getBackStack().size(), 300u);
    const gameswf::as_value loaded = UiStateManager::loadBackStack();
    gameswf::as_value stack;
    loaded.to_object()->get_member("backStack", &stack);
    EXPECT_EQ(static_cast<gameswf::as_array*>(stack.to_object())->size(), 300);
    EXPECT_EQ(zvtest::menuValueText(static_cast<gameswf::as_array*>(stack.to_object())->at(299)), "\"Menu299\"");

    m_log.clear();
    UiStateManager::saveBackStack(gameswf::as_value("MainMenu"));
    EXPECT_TRUE(UiStateManager::getBackStack().empty());
    UiStateManager::saveMenuState(gameswf::as_value(5));
    UiStateManager::saveMenuState(menuNames({"not an object"}));
    EXPECT_TRUE(UiStateManager::getMenuStates().empty());
    EXPECT_EQ(m_log.size(), 4u);
    EXPECT_TRUE(UiStateManager::loadMenuStates().is_undefined());
}

} // namespace
