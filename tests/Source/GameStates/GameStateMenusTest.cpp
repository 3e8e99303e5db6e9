/*
 * Tests how the menus state follows the menu that its movie shows. The static decision, which
 * music change a move from one menu name to another calls for, is checked from a table. The watch
 * inside prepareTick is checked through a subclass that feeds it menu names and collects the text
 * results. The first-music flag is static and so outlives a state, which is why the fixture saves
 * it and puts it back.
 */
#include "Source/GameStates/tGameStateMenus.h"
#include "Source/GameStates/tStateMusic.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/tGameBase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace game_state_menus_test {

using Change = GameStateMenus::MusicChange;

const char* const kVox = StateMusic::kMenuMusicFirst;
const char* const kMain = StateMusic::kMenuMusic;

TEST(GameStateMenusMusic, MenuChangesStartTheMenuMusicOnlyWhereTheyShould)
{
    const struct {
        const char* m_last;
        const char* m_name;
        const char* m_music;
        // True as long as the run has not started its menu music: the same silent move to
        // TrackMenu gives StartFirst with true and Start with false.
        bool m_first;
        Change m_expected;
    } cases[] = {
        // The track menu starts the menu music only from silence.
        {"MainMenu", "TrackMenu", "", true, Change::StartFirst},
        {"MainMenu", "TrackMenu", "", false, Change::Start},
        {"MainMenu", "TrackMenu", "ZorvanKVQ/Music/Track3", false, Change::None},
        // Other menus replace any other music, but the menu music keeps playing.
        {"ResultsSingleRaceMenu", "MainMenu", "ZorvanKVQ/Music/Track3", false, Change::Start},
        {"ResultsSingleRaceMenu", "MainMenu", kMain, false, Change::None},
        {"ResultsSingleRaceMenu", "MainMenu", kVox, true, Change::None},
        {"", "MainMenu", "", true, Change::StartFirst},
        // These menus keep whatever plays, silence included.
        {"MainMenu", "CreditsMenu", "", true, Change::None},
        {"MainMenu", "InGame", "", false, Change::None},
        {"InGame", "ResultsSingleRaceMenu", "", false, Change::None},
        {"MainMenu", "MultiplayerLocalPrivateLobby", "", false, Change::None},
        {"MainMenu", "MultiplayerPublicLobby", "", false, Change::None},
        {"InGame", "ResultsMultiplayerMenu", "", false, Change::None},
        {"InGame", "ResultsMultiplayerSupercrossMenu", "", false, Change::None},
        // An unchanged name does nothing.
        {"MainMenu", "MainMenu", "", true, Change::None},
        {"TrackMenu", "TrackMenu", "", false, Change::None},
    };
    for (const auto& c : cases) {
        // The message names the move and the music, because a failure inside the loop would not
        // show which row it came from.
        EXPECT_EQ(GameStateMenus::decideMusic(kz::String(c.m_last), kz::String(c.m_name), kz::String(c.m_music), c.m_first),
                  c.m_expected)
            << c.m_last << " -> " << c.m_name << " with '" << c.m_music << "'";
    }
}

// A menus state whose menu movie shows the names the test sets, recording the text results.
class WatchedMenus : public GameStateMenus {
public:
    std::optional<std::string> m_menu;
    std::vector<std::string> m_results;

protected:
    bool readCurrentMenuName(kz::String& name) override
    {
        // An unset m_menu plays the movie that has no menu name to give; the caller's string is
        // then left untouched.
        if (!m_menu)
            return false;
        name = kz::String(m_menu->c_str());
        return true;
    }
    void sendVirtualKeyboardResult(const kz::String& text) override
    {
        // The base is not called, so the text ends up in this list and a test can count how often
        // it was sent.
        m_results.push_back(std::string(text.getData(), text.getLength()));
    }
};

class GameStateMenusWatch : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedFirst = GameStateMenus::isFirstMenuMusic();
        // Begin as a fresh run does, whatever an earlier test left in the static flag.
        GameStateMenus::setFirstMenuMusic(true);
        m_game.m_pVirtualKeyboard = &m_request;
        GameBase::setInstance(&m_game);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp. The request is a fixture member lent to the game,
        // so its pointer is taken back before the members are destroyed.
        GameBase::setInstance(nullptr);
        m_game.m_pVirtualKeyboard = nullptr;
        GameStateMenus::setFirstMenuMusic(m_savedFirst);
    }
    std::string lastName() const { return std::string(m_menus.getLastMenuName().getData(), m_menus.getLastMenuName().getLength()); }

    bool m_savedFirst = true;
    // A source that returns 17 each time makes the number in a completed text predictable.
    TextEntryRequest m_request{[] { return 17; }};
    GameBase m_game;
    WatchedMenus m_menus;
};

TEST_F(GameStateMenusWatch, TheWatchKeepsTheLastMenuAndClearsTheFirstMusicFlagOnce)
{
    EXPECT_EQ(m_menus.getTypeId(), static_cast<uint32_t>(GameState::TypeMenus));
    m_menus.m_menu = "CreditsMenu";
    m_menus.prepareTick(false);
    EXPECT_EQ(lastName(), "CreditsMenu");
    EXPECT_TRUE(GameStateMenus::isFirstMenuMusic()) << "the credits start no music";

    // Without a "MenuManager" object the last seen name stays.
    m_menus.m_menu.reset();
    m_menus.prepareTick(false);
    EXPECT_EQ(lastName(), "CreditsMenu");

    m_menus.m_menu = "MainMenu";
    m_menus.prepareTick(false);
    EXPECT_EQ(lastName(), "MainMenu");
    // The move from CreditsMenu to MainMenu starts the music, and that start uses up the flag.
    EXPECT_FALSE(GameStateMenus::isFirstMenuMusic());
    // From now on every start is the plain menu music, in any menus state of the run.
    EXPECT_EQ(GameStateMenus::decideMusic(kz::String("InGame"), kz::String("MainMenu"), kz::String(), false), Change::Start);
}

TEST_F(GameStateMenusWatch, APendingTextEntryCompletesAtTheNextWatchWithTheTrimmedText)
{
    // begin leaves the request open; the result arrives with the next prepareTick, not from this
    // call.
    m_request.begin(&m_menus, 32, kz::String("  Group "), kz::String("Title"), kz::String("Description"));
    EXPECT_TRUE(m_menus.m_results.empty());
    m_menus.prepareTick(false);
    EXPECT_FALSE(m_request.isOpen());
    ASSERT_EQ(m_menus.m_results.size(), 1u);
    // The text "  Group " and the 17 from the source give "Group 17": the leading blanks are gone
    // and one blank stands before the number.
    EXPECT_EQ(m_menus.m_results[0], "Group 17");
    m_menus.prepareTick(false);
    EXPECT_EQ(m_menus.m_results.size(), 1u) << "a completed request is not sent again";
}

} // namespace game_state_menus_test
