// Saving and leaving ask, in the whole game with its real menus, every step a key through the
// game's event manager: the first example track loaded from the editor's menu is not saved, so
// Exit editor asks first (Stay keeps the editor); Save asks for the track's name, proposing one;
// a name of blanks is refused on the spot; a typed name saves the track under it in the player's
// store (the name names the track only: the store chose its folder); a load over the saved track
// asks nothing; the example loaded again asks once more and Don't save leaves for the main menu.

#include "tests/Source/gameplay/Editor/EditorInGame.h"

#include "Source/content/tUserTrackManager.h"

namespace editor_save_asks_test {

using namespace editor_main_state_fixture;
using namespace editor_main_in_game;

class EditorSaveAsks : public EditorThroughMenus {
protected:
    // The menus' members and the player's store are looked at, no picture.
    bool drawsPictures() const override { return false; }
    // A letter, a digit or the space by its virtual-key code, which the menus' text field types.
    void type(const std::string& text)
    {
        for (char c : text)
            pressMenuKey(0, static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c))));
    }
    void clearName()
    {
        for (int i = 0; i < 24; ++i)
            pressMenuKey(kKeyBackspaceCode, kVirtualBackspace);
    }
    // The dialog's buttons from the first: Save, Don't save, Stay.
    void answer(int button)
    {
        ASSERT_EQ(menuMember("dialogOpen"), "true");
        for (int i = 0; i < button; ++i)
            pressMenuKey(kKeyRightCode, kVirtualRight);
        pressMenuKey(kKeyEnterCode, kVirtualEnter);
        ASSERT_EQ(menuMember("dialogOpen"), "false");
    }
    static std::vector<std::string> savedNames()
    {
        std::vector<std::string> names;
        UserTrackManager* store = game().m_pUserTrackManager;
        for (int i = 0; store != nullptr && i < store->getUserTrackCount(); ++i)
            if (const UserTrackInfo* info = store->getUserTrackInfoAt(i))
                names.push_back(info->getDisplayName().getData());
        return names;
    }
};

TEST_F(EditorSaveAsks, SaveAsksForANameAndLeavingAnUnsavedTrackAsksFirst)
{
    openExampleFromTheMenus();
    if (HasFatalFailure())
        return;
    pressMenuKey(kKeyEsc, kVirtualEscape);
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorMenu"));

    // Leaving an example track that was never saved asks; Stay keeps the editor.
    ASSERT_TRUE(choose("focusedItem", "ExitEditor"));
    answer(2);
    runFrames(kSettleFrames);
    EXPECT_EQ(menuMember("currentMenuName"), "EditorMenu");
    EXPECT_EQ(gameStateType(), GameState::TypeEditor);

    // Save on a track that is no user track asks for its name, with one proposed.
    for (int i = 0; i < 16 && menuMember("focusedItem") != "Save"; ++i)
        pressMenuKey(kKeyUpCode, kVirtualUp);
    ASSERT_EQ(menuMember("focusedItem"), "Save");
    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorTrackName"));
    EXPECT_EQ(menuMember("typedName"), "My track 1");
    EXPECT_EQ(menuMember("editorBusy"), "false") << "nothing is saved before the name";

    // Blanks are no name: the screen stays and nothing is saved.
    clearName();
    type("   ");
    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    runFrames(kSettleFrames);
    EXPECT_EQ(menuMember("currentMenuName"), "EditorTrackName");
    EXPECT_EQ(menuMember("typedName"), "");
    EXPECT_TRUE(savedNames().empty());

    clearName();
    type("dune 7");
    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    ASSERT_TRUE(waitForMenu("editorSaveResult", "saved"));
    EXPECT_EQ(menuMember("currentMenuName"), "EditorMenu");
    EXPECT_EQ(savedNames(), std::vector<std::string>{"dune 7"});

    // Saved, the track asks nothing on a load; the example loaded again asks once more.
    runFrames(kSettleFrames);
    ASSERT_TRUE(choose("focusedItem", "ExampleTracks"));
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorTracks"));
    ASSERT_TRUE(choose("focusedTrackId", "1000"));
    EXPECT_EQ(menuMember("dialogOpen"), "false") << "a saved track is left without a question";
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorMenu"));
    ASSERT_TRUE(waitForMenu("editorBusy", "false"));
    ASSERT_TRUE(choose("focusedItem", "ExitEditor"));
    answer(1);
    ASSERT_TRUE(waitForMenu("currentMenuName", "Main")) << "Don't save leaves the editor";
    EXPECT_EQ(savedNames(), std::vector<std::string>{"dune 7"});
}

// The rule of a track's name, where the game takes the name from the menus.
TEST(EditorTrackName, ANameFromThePlayerLosesControlsAndEndBlanksAndStopsAtTwentyCharacters)
{
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"dune 7", "dune 7"},
        {"  dune 7  ", "dune 7"},
        {"du\tne\n7\x7f", "dune7"},
        {"", ""},
        {" \t  ", ""},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst"},
        // Twenty characters of two bytes each are kept whole, the twenty-first goes.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"../../etc/passwd", "../../etc/passwd"},
    };
    for (const auto& each : cases)
        EXPECT_STREQ(Editor::trackNameOf(kz::String(each.typed)).getData(), each.kept) << each.typed;
}

} // namespace editor_save_asks_test
