#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/UserInterface/tFeedIcons.h"
#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "Source/UserInterface/tMenuFunctionStandIns.h"
#include "Source/UserInterface/tMenuRecords.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"

#include "Source/metagame/tOptionsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/gameplay/Editor/EditorTestAccess.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScratchFolder.h"

#include <map>
#include <memory>
#include <set>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using zvtest::ContractMovie;

// The editor's table as the menus know it: every name once, 25 direct natives, 40 delayed calls on
// row 0 and 11 on row 5; after start-up each name is bound as its row says.
TEST_F(ContractMovie, TheEditorsTableIsBoundByRowAfterStartUp)
{
    ASSERT_EQ(kEditorMenuFunctionCount, 76u);
    std::map<int32_t, uint32_t> perRow;
    std::set<std::string> names;
    for (uint32_t i = 0; i < kEditorMenuFunctionCount; ++i) {
        const EditorMenuFunction& row = kEditorMenuFunctions[i];
        names.insert(row.name);
        ++perRow[row.row];
        const gameswf::as_c_function_ptr native = gameswf::native_table::find(row.name);
        ASSERT_NE(native, nullptr) << row.name;
        const MenuFunctionEntry* entry = getMenuFunctionRegistry().findEntry(kz::String(row.name));
        if (row.row == kEditorDirectCall) {
            EXPECT_NE(native, menuCallTrampoline) << row.name;
        } else {
            EXPECT_EQ(native, menuCallTrampoline) << row.name;
            ASSERT_NE(entry, nullptr) << row.name;
            EXPECT_EQ(entry->row, row.row) << row.name;
        }
    }
    EXPECT_EQ(names.size(), 76u);
    EXPECT_EQ(perRow[kEditorDirectCall], 25u);
    EXPECT_EQ(perRow[kEditorSettingsRow], 40u);
    EXPECT_EQ(perRow[kEditorTrackRow], 11u);
    // The first and the last rows, and the two functions that start the editor's work.
    EXPECT_STREQ(kEditorMenuFunctions[0].name, "setEditorMode");
    EXPECT_STREQ(kEditorMenuFunctions[75].name, "setToolbarFocused");
    EXPECT_EQ(getMenuFunctionRegistry().findEntry(kz::String("TestCustomTrack"))->row, kEditorTrackRow);
    EXPECT_EQ(getMenuFunctionRegistry().findEntry(kz::String("setEditorMode"))->row, kEditorSettingsRow);
}

std::vector<std::string>* g_editorCalls = nullptr;

// The call's arguments as the editor's handlers read them: the last first, then undefined.
void recordEditorCall(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    std::string line =
        std::string(call.name.getData()) + " row " + std::to_string(DelayedOperationQueue::getRunningRow()) + ":";
    const uint32_t count = call.count;
    for (uint32_t i = 0; i <= count; ++i)
        line += " " + zvtest::menuValueText(arguments.pop());
    g_editorCalls->push_back(line);
}

// A row-5 call queued before a row-0 call runs after it in the same pass; each handler reads its
// arguments from the last to the first, undefined once they are used up.
TEST_F(ContractMovie, TrackCallsRunAfterTheSettingsCallsOfTheirPass)
{
    std::vector<std::string> calls;
    g_editorCalls = &calls;
    registerDelayedMenuFunction(m_game->m_pMenuManager, "LoadExampleTrack", recordEditorCall, kEditorTrackRow);
    registerDelayedMenuFunction(m_game->m_pMenuManager, "pauseEditor", recordEditorCall, kEditorSettingsRow);
    m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("LoadExampleTrack"), gameswf::as_value(1000),
                                       gameswf::as_value("second"));
    m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("pauseEditor"));
    mainPass();
    EXPECT_EQ(calls, (std::vector<std::string>{"pauseEditor row 0: undefined",
                                               "LoadExampleTrack row 5: \"second\" 1000 undefined"}));
    g_editorCalls = nullptr;
    // The table's own handlers again.
    registerEditorUiBindings(m_game->m_pMenuManager);
    EXPECT_NE(getMenuFunctionRegistry().findEntry(kz::String("pauseEditor"))->handler, &recordEditorCall);
}

// "TestCustomTrack" starts the whole run with true and the run from the chosen checkpoint with
// false or with no argument at all (undefined reads as false).
TEST_F(ContractMovie, TestCustomTrackChoosesTheWholeRunByItsArgument)
{
    createEditorStates();
    auto* testDrive = dynamic_cast<EditorStateTestDrive*>(editorStates[EditorState::TypeTestDrive]);
    ASSERT_NE(testDrive, nullptr);
    struct Case {
        std::vector<gameswf::as_value> arguments;
        bool fullRun;
    };
    const Case cases[] = {
        {{gameswf::as_value(true)}, true},
        {{gameswf::as_value(false)}, false},
        {{gameswf::as_value(true)}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        if (c.arguments.empty())
            m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("TestCustomTrack"));
        else
            m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("TestCustomTrack"), c.arguments[0]);
        mainPass();
        EXPECT_EQ(testDrive->isFullRun(), c.fullRun) << c.arguments.size() << " arguments";
    }
    testDrive->setFullRun(false);
}

// The sort of the object lists by name, without regard to letter case, over lists short enough for
// the insertion sort, long enough to partition, and deep enough to fall back to the heap sort; a
// range outside the array sorts nothing.
TEST_F(ContractMovie, ObjectEntriesSortByNameIgnoringCase)
{
    struct Case {
        int32_t count;
        int32_t depth;
    };
    for (const Case& c : {Case{5, 0}, Case{40, 0}, Case{200, 0}, Case{60, 41}}) {
        gameswf::as_array* array = newMenuArray();
        const gameswf::as_value held(array);
        std::vector<std::string> expected;
        for (int32_t i = 0; i < c.count; ++i) {
            gameswf::as_object* entry = newMenuObject();
            const gameswf::as_value heldEntry(entry);
            // Names in a scrambled order, every third in capitals.
            const int32_t key = (i * 37 + 11) % c.count;
            char name[32];
            std::snprintf(name, sizeof(name), i % 3 == 0 ? "OBJ%04d" : "obj%04d", key);
            entry->set_member("name", gameswf::as_value(std::string(name)));
            array->push(heldEntry);
            std::string folded(name);
            for (char& ch : folded)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            expected.push_back(folded);
        }
        std::sort(expected.begin(), expected.end());
        sortObjectEntriesByName(*array, 0, c.count - 1, c.depth);
        for (int32_t i = 0; i < c.count; ++i) {
            gameswf::as_value name;
            array->at(i).to_object()->get_member("name", &name);
            std::string folded = name.to_string();
            for (char& ch : folded)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(folded, expected[static_cast<size_t>(i)]) << c.count << " entries, at " << i;
        }
        sortObjectEntriesByName(*array, -1, c.count, 0);
        sortObjectEntriesByName(*array, 0, c.count, 0);
    }
}

// The records of the settings pages, as the menus send them back.
TEST_F(ContractMovie, SettingsRecordsGiveBackTheirChoice)
{
    const gameswf::as_value range = makeMenuRange(130, 0, 100, 5, 0, false);
    EXPECT_EQ(getMenuRangeValue(range), 100);
    EXPECT_EQ(getMenuRangeValue(makeMenuRange(-3, 0, 100, 5, 0, true)), 0);
    const gameswf::as_value list =
        makeMenuOptionList({{0, kz::String("off")}, {4, kz::String("four")}, {9, kz::String("nine")}}, 9, false, false);
    int32_t key = -1;
    ASSERT_TRUE(getSelectedOptionId(list, key));
    EXPECT_EQ(key, 9);
    // No entry with the key: the first is selected.
    ASSERT_TRUE(getSelectedOptionId(makeMenuOptionList({{3, kz::String("a")}}, 7, false, false), key));
    EXPECT_EQ(key, 3);
    // A selection that names no item leaves the key.
    list.to_object()->set_member("selectedItem", gameswf::as_value(7));
    key = 42;
    EXPECT_FALSE(getSelectedOptionId(list, key));
    EXPECT_EQ(key, 42);
    EXPECT_FALSE(getSelectedOptionId(gameswf::as_value(5), key));
}

// The save's limit on the track's size, read from the snapshot the undo history published.
TEST_F(ContractMovie, ASaveIsPossibleUpToTheSaveBuffersSize)
{
    auto editor = std::make_unique<Editor>();
    m_game->m_pEditor = editor.get();
    struct Case {
        int size;
        bool possible;
    };
    for (const Case& c : {Case{80000, true}, Case{80001, false}}) {
        EditorTestAccess::pushSnapshotOfSize(*editor, c.size);
        const gameswf::as_value verdict =
            zvtest::callNative(kEditorTrackNatives, kEditorTrackNativeCount, "isSaveTrackPossible", {});
        gameswf::as_value result, reason;
        ASSERT_NE(verdict.to_object(), nullptr) << c.size;
        verdict.to_object()->get_member("result", &result);
        verdict.to_object()->get_member("reason", &reason);
        EXPECT_EQ(result.to_bool(), c.possible) << c.size;
        EXPECT_EQ(reason.to_string().empty(), c.possible) << c.size << ": " << reason.to_string();
    }
    m_game->m_pEditor = nullptr;
}

// A test drive needs a placed track and usable, smooth driving lines; each refusal names its
// reason, and a refusal for the track comes before any for its lines.
TEST_F(ContractMovie, ATestDriveIsPossibleOnlyOnAPlacedTrackWithUsableLines)
{
    auto editor = std::make_unique<Editor>();
    m_game->m_pEditor = editor.get();
    struct Case {
        int32_t mode;
        int32_t status;
        bool smooth;
        const char* reason; // null: possible
    };
    const Case cases[] = {
        {Editor::ModeNewTrackStart, DrivingLine::StatusTooLong, false, "EDITOR_ERROR_TRACK_NOT_PLACED"},
        {Editor::ModeFree, DrivingLine::StatusTooLong, true, "EDITOR_ERROR_DRIVING_LINE_TOO_LONG"},
        {Editor::ModeFree, DrivingLine::StatusTooShort, true, "EDITOR_ERROR_DRIVING_LINE_TOO_SHORT"},
        {Editor::ModeFree, DrivingLine::StatusUsable, false, "EDITOR_ERROR_DRIVING_LINE_TOO_CURVED"},
        {Editor::ModeFree, DrivingLine::StatusUsable, true, nullptr},
    };
    for (const Case& c : cases) {
        editor->setMode(c.mode);
        EditorTestAccess::publishLines(*editor, c.status, c.smooth);
        const gameswf::as_value verdict =
            zvtest::callNative(kEditorTrackNatives, kEditorTrackNativeCount, "isTestDrivePossible", {});
        ASSERT_NE(verdict.to_object(), nullptr) << c.mode << " " << c.status;
        gameswf::as_value result, reason;
        verdict.to_object()->get_member("result", &result);
        verdict.to_object()->get_member("reason", &reason);
        EXPECT_EQ(result.to_bool(), c.reason == nullptr) << c.mode << " " << c.status << " " << c.smooth;
        if (c.reason == nullptr)
            EXPECT_TRUE(reason.to_string().empty()) << reason.to_string();
        else
            EXPECT_NE(reason.to_string().find(c.reason), std::string::npos) << c.reason << ": " << reason.to_string();
    }
    m_game->m_pEditor = nullptr;
}

// The example tracks are the packs' tracks 1000 to 1099, named by their key; the numbered examples
// (60001 to 61000) need a player the developer list marks (none is signed in here), and other
// tracks are not examples. Without a loaded track none is current.
TEST_F(ContractMovie, ExampleTracksAreThePacksExampleIdsOnly)
{
    m_scratch.write("tracks.xml", "<Tracks>\n<Track id=\"60005\" mode=\"zorvan\"/>\n<Track id=\"1003\" mode=\"zorvan\" "
                                  "difficulty=\"2\"/>\n<Track id=\"2000\" mode=\"zorvan\"/>\n</Tracks>\n");
    ASSERT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, "tracks.xml"));
    const gameswf::as_value list =
        zvtest::callNative(kEditorTrackNatives, kEditorTrackNativeCount, "getExampleTracks", {});
    ASSERT_NE(list.to_object(), nullptr);
    gameswf::as_value tracks, current;
    list.to_object()->get_member("tracks", &tracks);
    list.to_object()->get_member("currentTrackIndex", &current);
    EXPECT_EQ(current.to_number(), -1);
    auto* array = dynamic_cast<gameswf::as_array*>(tracks.to_object());
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->size(), 1);
    gameswf::as_value id, name, difficulty, mine;
    gameswf::as_object* entry = array->at(0).to_object();
    ASSERT_NE(entry, nullptr);
    entry->get_member("id", &id);
    entry->get_member("name", &name);
    entry->get_member("difficulty", &difficulty);
    entry->get_member("mytrack", &mine);
    EXPECT_EQ(id.to_number(), 1003);
    EXPECT_NE(name.to_string().find("TRACK_NAME_XLAST_1003"), std::string::npos) << name.to_string();
    // The description's difficulty as the game keeps it, counted from 0.
    EXPECT_EQ(difficulty.to_number(), 1);
    EXPECT_FALSE(mine.to_bool());
}

// The recent feeds list their tracks by the online id's place in the profile's list, the most
// recent first, whatever the order of the tracks; a track of type 1 joins no type feed; the
// player's own join feed 3.
TEST_F(ContractMovie, TheRecentFeedsFollowTheProfilesListsAndTypeOneIsInNoTypeFeed)
{
    FeedSources sources;
    sources.latestDownloads = {503, 501, 502};
    sources.lastPlayed = {502, 999};
    sources.playerId = 77;
    struct Track {
        uint64_t onlineId;
        uint8_t type;
        uint64_t creator;
    };
    const Track tracks[] = {{501, 1, 77}, {502, 2, 5}, {503, 0, 77}, {504, 1, 5}};
    FeedTrackLists lists;
    for (uint16_t i = 0; i < std::size(tracks); ++i) {
        UserTrackInfo info;
        info.onlineId = tracks[i].onlineId;
        info.type = tracks[i].type;
        info.creatorId = tracks[i].creator;
        info.difficulty = 9; // past the difficulty feeds
        addTrackToFeeds(info, lists, i, sources);
    }
    gameswf::as_array* feeds = newMenuArray();
    ASSERT_NE(feeds, nullptr);
    const gameswf::as_value held(feeds);
    buildFeeds(*feeds, lists);
    ASSERT_EQ(feeds->size(), kFeedCount);
    const std::map<int32_t, std::string> expected = {
        {0, "[2, 0, 1]"}, {1, "[1]"}, {3, "[0, 2]"}, {9, "[2]"}, {10, "[1]"}, {11, "[]"},
    };
    for (int32_t feed = 0; feed < kFeedCount; ++feed) {
        gameswf::as_value members;
        feeds->at(feed).to_object()->get_member("tracks", &members);
        const auto found = expected.find(feed);
        EXPECT_EQ(zvtest::menuValueText(members), found != expected.end() ? found->second : "[]") << "feed " << feed;
    }
}

TEST(FeedIcons, EachFeedHasItsIconAndOthersTheGeneralOne)
{
    const std::vector<std::pair<int32_t, const char*>> cases = {
        {0, "current_new"},         {2, "friend_created"},      {3, "my_created"},
        {4, "difficulty_beginner"}, {8, "difficulty_extreme"},  {9, "zorvan"},
        {11, "skillgame"},          {12, "general_unspecific"}, {-1, "general_unspecific"},
    };
    for (const auto& [feed, icon] : cases)
        EXPECT_STREQ(feedIconName(feed), icon) << feed;
    EXPECT_STREQ(onlineFeedIconName(0), "fenward_picks");
    EXPECT_STREQ(onlineFeedIconName(16), "general_unspecific");
}

// The contract movie with a signed-in player whose profile the game holds.
class EditorSettingsPage : public ContractMovie {
protected:
    void SetUp() override
    {
        // The profile system's logger first: the contract movie's sink comes after it.
        m_profile = std::make_unique<profiletest::ProfileWorld>(m_profileFolder);
        ContractMovie::SetUp();
        m_profile->signIn();
        m_game->m_pProfile = &m_profile->profile;
    }
    void TearDown() override
    {
        m_game->m_pProfile = nullptr;
        ContractMovie::TearDown();
        m_profile.reset();
    }
    OptionsHandler& options() { return *PlayerProfileData::gameOptions(); }
    gameswf::as_value page()
    {
        return zvtest::callNative(kEditorModeNatives, kEditorModeNativeCount, "getEditorSettings", {});
    }
    static gameswf::as_value field(const gameswf::as_value& object, const char* name)
    {
        gameswf::as_value value;
        if (gameswf::as_object* target = object.to_object())
            target->get_member(name, &value);
        return value;
    }

    zvtest::ScratchFolder m_profileFolder{"editor-settings-page"};
    std::unique_ptr<profiletest::ProfileWorld> m_profile;
};

// From the profile to the page: the music byte as a percentage (128 is 50), a stored rotation that
// is no step selects the first step (2 degrees), the snapping bits each on their own, the alpha as
// 100 less the stored byte.
TEST_F(EditorSettingsPage, TheProfilesSettingsBecomeThePage)
{
    struct Case {
        uint8_t musicByte;
        uint32_t rotate, snapping, hundredMinusAlpha;
        int musicPercent, rotateKey, x, y, z, alpha;
    };
    const Case cases[] = {
        {128, 7, 5, 70, 50, 2, 1, 0, 4, 30},
        {255, 45, 2, 0, 100, 45, 0, 2, 0, 100},
        {0, 180, 0, 100, 0, 180, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.musicByte);
        options().m_editorMusicVolume = c.musicByte;
        m_profile->writeInt("editorRotateDegrees", c.rotate);
        m_profile->writeInt("editorSnapping", c.snapping);
        m_profile->writeInt("editorDrivingLineHundredMinusAlpha", c.hundredMinusAlpha);
        const gameswf::as_value shown = page();
        ASSERT_NE(shown.to_object(), nullptr);
        EXPECT_EQ(getMenuRangeValue(field(shown, "musicVol")), c.musicPercent);
        int32_t key = -1;
        ASSERT_TRUE(getSelectedOptionId(field(shown, "rotateDegrees"), key));
        EXPECT_EQ(key, c.rotateKey);
        EXPECT_EQ(static_cast<int>(field(shown, "snappingX").to_number()), c.x);
        EXPECT_EQ(static_cast<int>(field(shown, "snappingY").to_number()), c.y);
        EXPECT_EQ(static_cast<int>(field(shown, "snappingZ").to_number()), c.z);
        EXPECT_EQ(getMenuRangeValue(field(shown, "drivingLineAlpha")), c.alpha);
    }
    // The 22 steps, 2 to 180 degrees.
    gameswf::as_value items = field(field(page(), "rotateDegrees"), "items");
    auto* steps = dynamic_cast<gameswf::as_array*>(items.to_object());
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->size(), 22);
}

// From the page back to the profile, as the menus send it: the percentage to the music byte (0, 50
// and 100 to 0, 128 and 255), the chosen rotation step, the snapping checkboxes to their bits, the
// alpha stored as 100 less it. The page read again shows what was sent.
TEST_F(EditorSettingsPage, ThePageSentBackIsStoredInTheProfile)
{
    struct Case {
        int musicPercent;
        int32_t rotateIndex;
        bool x, y, z;
        int alpha;
        uint8_t musicByte;
        uint32_t rotate, snapping, hundredMinusAlpha;
    };
    const Case cases[] = {
        {0, 0, true, false, false, 30, 0, 2, 1, 70},
        {50, 3, false, true, true, 100, 128, 5, 6, 0},
        {100, 21, true, true, true, 0, 255, 180, 7, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.musicPercent);
        const gameswf::as_value sent = page();
        ASSERT_NE(sent.to_object(), nullptr);
        field(sent, "musicVol").to_object()->set_member("value", gameswf::as_value(c.musicPercent));
        field(sent, "rotateDegrees").to_object()->set_member("selectedItem", gameswf::as_value(c.rotateIndex));
        sent.to_object()->set_member("snappingX", gameswf::as_value(c.x));
        sent.to_object()->set_member("snappingY", gameswf::as_value(c.y));
        sent.to_object()->set_member("snappingZ", gameswf::as_value(c.z));
        field(sent, "drivingLineAlpha").to_object()->set_member("value", gameswf::as_value(c.alpha));
        m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("setEditorSettings"), sent);
        mainPass();
        EXPECT_EQ(options().m_editorMusicVolume, c.musicByte);
        EXPECT_EQ(m_profile->readInt("editorRotateDegrees"), c.rotate);
        EXPECT_EQ(m_profile->readInt("editorSnapping"), c.snapping);
        EXPECT_EQ(m_profile->readInt("editorDrivingLineHundredMinusAlpha"), c.hundredMinusAlpha);
        const gameswf::as_value again = page();
        EXPECT_EQ(getMenuRangeValue(field(again, "musicVol")), c.musicPercent);
        EXPECT_EQ(getMenuRangeValue(field(again, "drivingLineAlpha")), c.alpha);
        EXPECT_EQ(field(again, "snappingY").to_bool(), c.y);
    }
}

// The numbered examples (60001 to 61000) are offered to a player the title-managed developer list
// gives the icon 1, named "Track" and their id and never current; another icon lists none of them.
TEST_F(EditorSettingsPage, TheNumberedExamplesAreForThePlayersTheDeveloperListMarksWithIconOne)
{
    m_scratch.write("tracks.xml", "<Tracks>\n<Track id=\"60005\" mode=\"zorvan\"/>\n<Track id=\"1003\" "
                                  "mode=\"zorvan\"/>\n</Tracks>\n");
    ASSERT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, "tracks.xml"));
    const uint64_t player = m_profile->current()->getId();
    ASSERT_NE(player, 0u);
    struct Case {
        int32_t icon;
        std::vector<std::string> names;
    };
    const Case cases[] = {{1, {"TRACK_NAME_XLAST_1003", "Track60005"}}, {3, {"TRACK_NAME_XLAST_1003"}}};
    for (const Case& c : cases) {
        std::string devs =
            "<devs><dev uid=\"" + std::to_string(player) + "\" type=\"" + std::to_string(c.icon) + "\"/></devs>";
        const kz::String devsPath = kz::file::registerMemoryBlock(devs.data(), static_cast<int>(devs.size()));
        TMSHandler titleStorage;
        titleStorage.loadDevelopers(devsPath.getData());
        kz::file::unregisterMemoryBlock(devsPath);
        m_game->m_pTMSHandler = &titleStorage;
        const gameswf::as_value list =
            zvtest::callNative(kEditorTrackNatives, kEditorTrackNativeCount, "getExampleTracks", {});
        m_game->m_pTMSHandler = nullptr;
        gameswf::as_value tracks, current;
        ASSERT_NE(list.to_object(), nullptr);
        list.to_object()->get_member("tracks", &tracks);
        list.to_object()->get_member("currentTrackIndex", &current);
        EXPECT_EQ(current.to_number(), -1) << c.icon;
        auto* array = dynamic_cast<gameswf::as_array*>(tracks.to_object());
        ASSERT_NE(array, nullptr);
        std::vector<std::string> names;
        for (int32_t i = 0; i < array->size(); ++i) {
            gameswf::as_value name;
            array->at(i).to_object()->get_member("name", &name);
            names.push_back(name.to_string());
        }
        ASSERT_EQ(names.size(), c.names.size()) << c.icon;
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_NE(names[i].find(c.names[i]), std::string::npos) << c.icon << ": " << names[i];
    }
}

} // namespace

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_track_settings_test {

namespace fs = std::filesystem;

gameswf::as_value field(const gameswf::as_value& object, const char* name)
{
    return menuMember(object, name);
}

void setField(const gameswf::as_value& object, const char* name, const gameswf::as_value& value)
{
    ASSERT_NE(object.to_object(), nullptr) << name;
    object.to_object()->set_member(name, value);
}

std::vector<std::string> memberNames(const gameswf::as_value& value)
{
    std::vector<std::string> names;
    if (gameswf::as_object* object = value.to_object())
        for (int i = 0; i < object->member_count(); ++i)
            names.push_back(object->member_name(i));
    return names;
}

gameswf::as_array* arrayOf(const gameswf::as_value& value)
{
    gameswf::as_object* object = value.to_object();
    return object != nullptr && object->is_array() ? static_cast<gameswf::as_array*>(object) : nullptr;
}

// The sample track in the editor, with a menu host whose player makes the menus' values.
class EditorTrackSettings : public zvtest::SampleTrackEditor {
protected:
    void SetUp() override
    {
        SampleTrackEditor::SetUp();
        m_game->game->m_pMenuManager = new kz::FlashMenuHost();
        registerEditorUiBindings(nullptr);
    }

    TrackSettings& settings() { return m_track->getSettings(); }
    gameswf::as_value trackSettings()
    {
        return zvtest::callNative(kEditorEnvironmentNatives, kEditorEnvironmentNativeCount, "getTrackSettings", {});
    }
    gameswf::as_value environment() { return field(trackSettings(), "environment"); }
    static void call(const char* name, const gameswf::as_value& argument)
    {
        const MenuFunctionEntry* entry = getMenuFunctionRegistry().findEntry(kz::String(name));
        ASSERT_NE(entry, nullptr) << name;
        const kz::String called(name);
        entry->handler(MenuCallArguments{called, &argument, 1});
    }
};

// The page's members in the menus' order, and what a stored value outside its range shows.
TEST_F(EditorTrackSettings, ThePageHoldsEveryValueInTheMenusOrderClamped)
{
    const gameswf::as_value page = trackSettings();
    EXPECT_EQ(memberNames(page), (std::vector<std::string>{"gameMode", "environment", "playlist"}));
    const std::vector<std::string> environmentMembers = {"timeOfDay",
                                                         "longitude",
                                                         "weatherCondition",
                                                         "time",
                                                         "sunAngle",
                                                         "sunSize",
                                                         "sunColor",
                                                         "sunLightColor",
                                                         "sunIntensity",
                                                         "ambientColor",
                                                         "ambientSkyColor",
                                                         "skyHorizonColor",
                                                         "skyMidColor",
                                                         "skyZenithColor",
                                                         "skyGroundColor",
                                                         "skyHorizonRamp",
                                                         "skyHorizonHeight",
                                                         "skyHorizonLevel",
                                                         "starBrightness",
                                                         "fogColor",
                                                         "maxViewDistance",
                                                         "maxObjectViewDistance",
                                                         "fogFarDensity",
                                                         "fogSkyDensity",
                                                         "fogExp",
                                                         "fogStartDistance",
                                                         "windDirection",
                                                         "windMagnitude",
                                                         "highCloudSize",
                                                         "lowCloudSize",
                                                         "cloudAlpha",
                                                         "cloudShadowAlpha",
                                                         "cloudBrightness",
                                                         "waterReflection",
                                                         "waterWaveHeight",
                                                         "waterSubstanceAmount",
                                                         "waterSubstanceFade",
                                                         "waterColor",
                                                         "waterSubstanceColor"};
    EXPECT_EQ(memberNames(field(page, "environment")), environmentMembers);
    EXPECT_EQ(memberNames(field(page, "playlist")),
              (std::vector<std::string>{"fullList", "currentList", "musicOn", "shuffleOn", "playlistType"}));
    EXPECT_EQ(memberNames(field(field(page, "environment"), "sunSize")),
              (std::vector<std::string>{"value", "min", "max", "step", "unit", "looping"}));
    // The sample world's presets, by id and name, in the file's order.
    gameswf::as_array* presets = arrayOf(field(field(field(page, "environment"), "timeOfDay"), "items"));
    ASSERT_NE(presets, nullptr);
    ASSERT_GE(presets->size(), 2);
    EXPECT_EQ(field(presets->at(0), "id").to_string(), "1");
    EXPECT_EQ(field(presets->at(0), "name").to_string(), "TS_PRESET_DAY");

    settings().setSunSize(120);
    settings().setLongitude(400);
    settings().setMaxViewDistance(32.05f);
    settings().setDay(0);
    const gameswf::as_value shown = environment();
    EXPECT_EQ(getMenuRangeValue(field(shown, "sunSize")), 100);
    EXPECT_EQ(getMenuRangeValue(field(shown, "longitude")), 359);
    EXPECT_EQ(field(field(shown, "longitude"), "looping").to_number(), 1);
    EXPECT_EQ(getMenuRangeValue(field(shown, "maxViewDistance")), 320);
    EXPECT_EQ(field(field(shown, "maxViewDistance"), "unit").to_number(), 6);
    int32_t time = -1;
    ASSERT_TRUE(getSelectedOptionId(field(shown, "time"), time));
    EXPECT_EQ(time, 1);
}

// The custom pages back into the settings: a range keeps its low bits, tenths become the view
// distance in single precision, the night item clears the day flag, a short colour is skipped; a
// preset chosen afterwards applies its values with the custom flags kept; the renderer relights.
TEST_F(EditorTrackSettings, TheCustomPagesAndPresetsReachTheSettingsAndTheRenderer)
{
    TrackRenderer renderer(*m_track);
    TrackTestAccess::setRenderer(*m_track, &renderer);
    const uint8_t sunBefore[3] = {settings().getSunColor()[0], settings().getSunColor()[1],
                                  settings().getSunColor()[2]};
    gameswf::as_value page = environment();
    setField(field(page, "sunSize"), "value", gameswf::as_value(300));
    setField(field(page, "sunAngle"), "value", gameswf::as_value(65536 + 90));
    setField(field(page, "time"), "selectedItem", gameswf::as_value(1));
    arrayOf(field(page, "sunColor"))->resize(2);
    arrayOf(field(page, "ambientColor"))->set_at(0, gameswf::as_value(263));
    call("setEnvironmentCustomTimeSettings", page);
    EXPECT_EQ(settings().getSunSize(), 44);
    EXPECT_EQ(settings().getSunAngle(), 90);
    EXPECT_EQ(settings().isDay(), 0);
    EXPECT_EQ(settings().isTimeOfDayCustom(), 1);
    EXPECT_EQ(settings().getSunColor()[0], sunBefore[0]);
    EXPECT_EQ(settings().getAmbientColor()[0], 7);
    EXPECT_EQ(renderer.getRefreshAmount(), 1.0f);

    page = environment();
    setField(field(page, "maxViewDistance"), "value", gameswf::as_value(325));
    setField(field(page, "fogExp"), "value", gameswf::as_value("not a number"));
    call("setEnvironmentCustomWeatherSettings", page);
    EXPECT_EQ(settings().getMaxViewDistance(), 32.5f);
    EXPECT_EQ(settings().getFogExp(), 0);
    EXPECT_EQ(settings().isWeatherCustom(), 1);

    // Preset 2 (the sample world's dusk and overcast) over the custom values.
    for (const char* list : {"timeOfDay", "weatherCondition"}) {
        gameswf::as_value chosen = field(environment(), list);
        setField(chosen, "selectedItem", gameswf::as_value(1));
        call(list == std::string("timeOfDay") ? "setEnvironmentTimeOfDay" : "setEnvironmentWeatherCondition", chosen);
    }
    EXPECT_EQ(settings().getTimeOfDayPreset(), 2);
    EXPECT_EQ(settings().getWeatherPreset(), 2);
    EXPECT_EQ(settings().getSunAngle(), 8);
    EXPECT_EQ(settings().isDay(), 1);
    EXPECT_TRUE(field(field(environment(), "timeOfDay"), "custom").to_bool());
    EXPECT_TRUE(field(field(environment(), "weatherCondition"), "custom").to_bool());
    // A choice outside the list changes nothing.
    gameswf::as_value outside = field(environment(), "timeOfDay");
    setField(outside, "selectedItem", gameswf::as_value(-1));
    call("setEnvironmentTimeOfDay", outside);
    EXPECT_EQ(settings().getTimeOfDayPreset(), 2);

    gameswf::as_value longitude = field(environment(), "longitude");
    setField(longitude, "value", gameswf::as_value(200));
    call("setEnvironmentLongitude", longitude);
    EXPECT_EQ(settings().getLongitude(), 200);
    TrackTestAccess::setRenderer(*m_track, nullptr);
}

// The music page: the list sent back becomes the playlist in its order, a song twice stays twice,
// an id the collection lacks is left out, an empty list empties it; the flags and the type follow.
TEST_F(EditorTrackSettings, ThePlaylistPageReplacesThePlaylist)
{
    const gameswf::as_value page = field(trackSettings(), "playlist");
    gameswf::as_array* full = arrayOf(field(page, "fullList"));
    ASSERT_NE(full, nullptr);
    ASSERT_GE(full->size(), 1) << "the sample data has in-game music";
    const int songId = static_cast<int>(field(full->at(0), "id").to_number());
    struct Case {
        std::vector<int> ids;
        std::vector<int> stored;
    };
    const Case cases[] = {
        {{songId, 99999, songId}, {songId, songId}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        gameswf::as_value sent = field(trackSettings(), "playlist");
        gameswf::as_array* current = arrayOf(field(sent, "currentList"));
        ASSERT_NE(current, nullptr);
        current->resize(0);
        for (int id : c.ids) {
            gameswf::as_object* song = newMenuObject();
            song->set_member("id", gameswf::as_value(id));
            current->push(gameswf::as_value(song));
        }
        setField(sent, "musicOn", gameswf::as_value(false));
        setField(sent, "shuffleOn", gameswf::as_value(true));
        setField(field(sent, "playlistType"), "selectedItem", gameswf::as_value(2));
        call("setPlaylistSettings", sent);
        std::vector<int> stored;
        for (int i = 0; i < settings().getPlaylist().getCount(); ++i)
            stored.push_back(settings().getPlaylist()[i]->id);
        EXPECT_EQ(stored, c.stored) << c.ids.size();
        EXPECT_EQ(settings().getMusicOn(), 0);
        EXPECT_EQ(settings().getShuffleOn(), 1);
        EXPECT_EQ(settings().getPlaylistType(), 2);
    }
}

// What the pages changed is saved with the track and loaded back.
TEST_F(EditorTrackSettings, TheChangedSettingsSurviveASaveAndALoad)
{
    gameswf::as_value page = environment();
    setField(field(page, "sunSize"), "value", gameswf::as_value(33));
    setField(field(page, "time"), "selectedItem", gameswf::as_value(1));
    call("setEnvironmentCustomTimeSettings", page);
    page = environment();
    setField(field(page, "windMagnitude"), "value", gameswf::as_value(61));
    call("setEnvironmentCustomWeatherSettings", page);
    ASSERT_FALSE(m_loader->saveTrackToMemory());
    settings().setSunSize(1);
    settings().setDay(1);
    settings().setWindMagnitude(2);
    settings().setTimeOfDayCustom(0);
    zvtest::LogCapture quiet;
    m_track->clearTrack();
    ASSERT_EQ(m_loader->loadTrackFromBuffer(false), TrackLoader::kOk);
    EXPECT_EQ(settings().getSunSize(), 33);
    EXPECT_EQ(settings().isDay(), 0);
    EXPECT_EQ(settings().getWindMagnitude(), 61);
    EXPECT_EQ(settings().isTimeOfDayCustom(), 1);
    EXPECT_EQ(settings().isWeatherCustom(), 1);
}

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The export file read by independent readers: xmllint must accept it, then python's reader prints
// the root's tag and one line per element, its tag and its attributes in order ("name=value").
std::string readExport(const fs::path& file)
{
    return zvtest::runPython("import subprocess, sys\n"
                             "import xml.etree.ElementTree as ElementTree\n"
                             "path = '" +
                             file.string() +
                             "'\n"
                             "lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)\n"
                             "if lint.returncode != 0 or lint.stderr:\n"
                             "    print('xmllint:', lint.stderr)\n"
                             "    sys.exit(0)\n"
                             "root = ElementTree.parse(path).getroot()\n"
                             "print(root.tag)\n"
                             "for child in root:\n"
                             "    if len(child) or (child.text or '').strip():\n"
                             "        print('unexpected content in', child.tag)\n"
                             "    print(' '.join([child.tag] + ['%s=%s' % item for item in child.attrib.items()]))\n");
}

// The export holds "time" then "weathercondition", each attribute in its order; a second export
// replaces the first; a write that cannot finish keeps the earlier file.
TEST_F(EditorTrackSettings, TheExportHoldsTheTimeAndWeatherInTheirOrder)
{
    zvtest::ScratchFolder folder{"environment-export"};
    const fs::path file = fs::path(folder.path()) / "environmentSetting.xml";
    settings().setDay(0);
    settings().setSunAngle(180);
    settings().setWindDirection(359);
    const uint8_t white[3] = {255, 255, 255};
    settings().setFogColor(white);
    ASSERT_TRUE(writeEnvironmentSettings(settings(), kz::String(file.c_str())));
    const std::string night = readExport(file);
    const std::string timeLine =
        "time id=xxx name=xx:xx time=0 angle=180 sunSize=" + std::to_string(settings().getSunSize());
    EXPECT_EQ(night.rfind("environment\n" + timeLine, 0), 0u) << night;
    EXPECT_NE(night.find(" sunColorR="), std::string::npos);
    const std::vector<std::string> timeOrder = {
        " id=",          " name=",         " time=",          " angle=",         " sunSize=", " sunColorR=",
        " sunColorG=",   " sunColorB=",    " sunIntensity=",  " dirR=",          " dirG=",    " dirB=",
        " ambBottomR=",  " ambBottomG=",   " ambBottomB=",    " ambTopR=",       " ambTopG=", " ambTopB=",
        " horizonR=",    " horizonG=",     " horizonB=",      " midR=",          " midG=",    " midB=",
        " zenithR=",     " zenithG=",      " zenithB=",       " groundR=",       " groundG=", " groundB=",
        " horizonRamp=", " horizonLevel=", " horizonHeight=", " starBrightness="};
    const std::vector<std::string> weatherOrder = {" id=",
                                                   " name=",
                                                   " fogR=",
                                                   " fogG=",
                                                   " fogB=",
                                                   " fogFarDensity=",
                                                   " fogSkyDensity=",
                                                   " fogExp=",
                                                   " fogStartDistance=",
                                                   " windDirection=",
                                                   " windMagnitude=",
                                                   " lowCloudSize=",
                                                   " highCloudSize=",
                                                   " cloudAlpha=",
                                                   " cloudShadowAlpha=",
                                                   " cloudBrightness="};
    std::istringstream lines(night);
    std::string root, time, weather, extra;
    std::getline(lines, root);
    std::getline(lines, time);
    std::getline(lines, weather);
    EXPECT_FALSE(std::getline(lines, extra) && !extra.empty()) << extra;
    for (const auto& [line, order, name] :
         {std::tuple{time, timeOrder, "time"}, std::tuple{weather, weatherOrder, "weathercondition"}}) {
        EXPECT_EQ(line.rfind(name, 0), 0u) << line;
        std::string names;
        for (size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 1))
            names += line.substr(at, line.find('=', at) - at + 1);
        std::string want;
        for (const std::string& attribute : order)
            want += attribute;
        EXPECT_EQ(names, want) << name;
    }
    EXPECT_NE(weather.find(" fogR=255 fogG=255 fogB=255 "), std::string::npos) << weather;
    EXPECT_NE(weather.find(" windDirection=359 "), std::string::npos) << weather;

    settings().setDay(1);
    ASSERT_TRUE(writeEnvironmentSettings(settings(), kz::String(file.c_str())));
    const std::string day = readExport(file);
    EXPECT_NE(day.find("\ntime id=xxx name=xx:xx time=1 "), std::string::npos) << day;
    EXPECT_EQ(day.find(" time=0 "), std::string::npos) << day;

    // A folder where the replacement writes its temporary: the write fails and the day file stays.
    const std::string before = readWhole(file);
    fs::create_directory(fs::path(folder.path()) / "environmentSetting.xml.tmp");
    settings().setDay(0);
    zvtest::LogCapture refused;
    EXPECT_FALSE(writeEnvironmentSettings(settings(), kz::String(file.c_str())));
    EXPECT_EQ(readWhole(file), before);
}

// ---- The game-mode page ----

// The index of the item whose key is the id, -1 without one.
int itemIndexOf(const gameswf::as_value& list, const char* id)
{
    gameswf::as_array* items = arrayOf(field(list, "items"));
    for (int i = 0; items != nullptr && i < items->size(); ++i)
        if (field(items->at(i), "id").to_string() == id)
            return i;
    return -1;
}

std::vector<std::string> itemIds(const gameswf::as_value& list)
{
    std::vector<std::string> ids;
    gameswf::as_array* items = arrayOf(field(list, "items"));
    for (int i = 0; items != nullptr && i < items->size(); ++i)
        ids.push_back(field(items->at(i), "id").to_string());
    return ids;
}

// The skill game the page's scores belong to, and the sample track's game mode page.
class EditorGameModeSettings : public EditorTrackSettings {
protected:
    void SetUp() override
    {
        EditorTrackSettings::SetUp();
        m_editor->setEditorKind(1, false);
        // Made once the sample data is open: it reads the visualisation collection.
        m_skillGame = std::make_unique<GameModeSkillGame>();
        settings().setSkillGame(m_skillGame.get());
    }
    void TearDown() override
    {
        settings().setSkillGame(nullptr);
        m_skillGame.reset();
        EditorTrackSettings::TearDown();
    }
    gameswf::as_value gameMode() { return field(trackSettings(), "gameMode"); }
    // The page with the mode of the key chosen.
    gameswf::as_value choosing(const char* mode)
    {
        gameswf::as_value page = gameMode();
        const int index = itemIndexOf(page, mode);
        EXPECT_GE(index, 0) << mode;
        setField(page, "selectedItem", gameswf::as_value(index));
        return page;
    }
    gameswf::as_value score(const gameswf::as_value& page, int index)
    {
        return arrayOf(field(field(page, "skillgame"), "scores"))->at(index);
    }
    static void choose(const gameswf::as_value& list, const char* id)
    {
        const int index = itemIndexOf(list, id);
        ASSERT_GE(index, 0) << id;
        setField(list, "selectedItem", gameswf::as_value(index));
    }

    GameModeSkillGame& skill() { return *m_skillGame; }

    std::unique_ptr<GameModeSkillGame> m_skillGame;
};

// The modes by editor kind, the page's members in the menus' order and each score's lists.
TEST_F(EditorGameModeSettings, ThePageOffersTheModesOfTheEditorKind)
{
    struct Case {
        int32_t kind;
        int32_t mode;
        std::vector<std::string> ids;
        int selected;
    };
    for (const Case& c : {Case{0, 3, {"0"}, 0}, Case{1, 3, {"0", "3", "2"}, 1}, Case{1, 2, {"0", "3", "2"}, 2}}) {
        m_editor->setEditorKind(c.kind, false);
        settings().setGameMode(c.mode);
        const gameswf::as_value page = gameMode();
        EXPECT_EQ(itemIds(page), c.ids) << c.kind << " " << c.mode;
        EXPECT_EQ(field(page, "selectedItem").to_number(), c.selected) << c.kind << " " << c.mode;
    }
    const gameswf::as_value page = gameMode();
    EXPECT_EQ(memberNames(page), (std::vector<std::string>{"items", "selectedItem", "custom", "looping",
                                                           "gameCharacter", "zorvan", "supercross", "skillgame",
                                                           "medalTimes", "difficulty", "description", "allowedBikes"}));
    EXPECT_EQ(memberNames(field(field(page, "supercross"), "drivingLineGap")),
              (std::vector<std::string>{"value", "min", "max", "step", "unit"}));
    gameswf::as_array* scores = arrayOf(field(field(page, "skillgame"), "scores"));
    ASSERT_NE(scores, nullptr);
    ASSERT_EQ(scores->size(), 5);
    const gameswf::as_value first = scores->at(0);
    EXPECT_EQ(memberNames(first), (std::vector<std::string>{"type", "format", "placement", "label", "visualization",
                                                            "min", "max", "sortAscending", "target"}));
    // Score 0 always scores something somewhere; the others may not.
    EXPECT_EQ(itemIds(field(first, "type")), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(itemIds(field(scores->at(1), "type")), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(itemIds(field(first, "placement")).size(), 5u);
    EXPECT_EQ(itemIds(field(scores->at(1), "placement")).size(), 6u);
    EXPECT_EQ(itemIds(field(first, "label")).size(), 77u);
    // Score 0's groups start at placement 1: the sample collection's two top-left entries.
    gameswf::as_array* groups = arrayOf(field(field(first, "visualization"), "items"));
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), 5);
    ASSERT_NE(arrayOf(groups->at(0)), nullptr);
    ASSERT_EQ(arrayOf(groups->at(0))->size(), 2);
    EXPECT_EQ(field(arrayOf(groups->at(0))->at(1), "id").to_string(), "102");
    EXPECT_EQ(field(arrayOf(groups->at(0))->at(1), "filename").to_string(), "skillgame/bar_top_left.xml");
    ASSERT_NE(arrayOf(field(first, "target")), nullptr);
    EXPECT_EQ(arrayOf(field(first, "target"))->size(), 0);
}

// The sample track with what supercross turns off: a physics connection between two crates, a
// vibration object, a placed camera as the user default camera, and the crates' subcategory made
// a pro-editor one supercross does not allow.
class EditorSupercross : public EditorGameModeSettings {
protected:
    using Vec3 = kz::Vector3<float>;
    void SetUp() override
    {
        EditorGameModeSettings::SetUp();
        for (const auto& [entry, type] : {std::pair{m_connectionEntry.get(), librarytypes::kPhysicsConnection},
                                          std::pair{m_vibrationEntry.get(), librarytypes::kVibration},
                                          std::pair{m_cameraEntry.get(), librarytypes::kPlacedCamera}}) {
            entry->m_id = type;
            entry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(new kz::graphics::engine::DummyObject());
            m_data.library().registerEntry(entry);
        }
        const std::vector<kz::BaseObject*> all = crates();
        ASSERT_GE(all.size(), 2u);
        m_joint = place(librarytypes::kPhysicsConnection, all[0]->getPosition());
        ASSERT_NE(m_joint, nullptr);
        m_connection = m_track->getPhysicsConnectionManager()->findConnection(m_joint);
        ASSERT_NE(m_connection, nullptr);
        m_connection->setTarget(0, all[0], true);
        m_connection->setTarget(1, all[1], true);
        kz::BaseObject* rumble = place(librarytypes::kVibration, Vec3(0, 1, 0));
        ASSERT_NE(rumble, nullptr);
        m_vibration = m_track->getVibrationObjectManager()->findVibration(rumble);
        ASSERT_NE(m_vibration, nullptr);
        m_camera = place(librarytypes::kPlacedCamera, Vec3(5, 5, 5));
        ASSERT_NE(m_camera, nullptr);
        ASSERT_NE(m_track->getCameraObjectManager()->setUserDefaultCameraByObject(m_camera), nullptr);
        m_crates = m_track->getObjectSubcategory(TrackObjectData::of(all[0])->entry);
        ASSERT_NE(m_crates, nullptr);
    }
    void TearDown() override
    {
        m_track->clearTrack();
        EditorGameModeSettings::TearDown();
    }
    kz::BaseObject* place(uint32_t type, const Vec3& at)
    {
        kz::BaseObject* object = m_track->createObject(type, 1, false);
        if (object == nullptr)
            return nullptr;
        object->setPosition(at);
        object->updateTransformMatrix();
        EXPECT_TRUE(m_track->addAndActivateObject(object, nullptr, nullptr, true, false));
        return object;
    }
    // The editor's warning as the log shows it, the mode changed by the page.
    std::string entering(const char* mode)
    {
        zvtest::LogCapture capture;
        call("setGameModeSettings", choosing(mode));
        return capture.finish();
    }

    kz::BaseObject* m_joint = nullptr;
    kz::BaseObject* m_camera = nullptr;
    PhysicsConnection* m_connection = nullptr;
    VibrationObjectRecord* m_vibration = nullptr;
    TrackObjectCategory* m_crates = nullptr;
    // Outlive the library, which keeps pointers to them.
    std::unique_ptr<TrackObjectData::Entry> m_connectionEntry = std::make_unique<TrackObjectData::Entry>();
    std::unique_ptr<TrackObjectData::Entry> m_vibrationEntry = std::make_unique<TrackObjectData::Entry>();
    std::unique_ptr<TrackObjectData::Entry> m_cameraEntry = std::make_unique<TrackObjectData::Entry>();
};

// Entering supercross turns off the connections, the vibrations, the user default camera and every
// object's physics, and forgets the rider's object; objects it does not allow are warned of and
// stay in the track. The same gap again changes nothing; leaving gives the objects their physics
// back but leaves the connections, the vibrations and the camera as supercross left them.
TEST_F(EditorSupercross, EnteringAndLeavingSupercross)
{
    settings().setGameMode(0);
    const int32_t dynamicBefore = m_track->getDynamicObjects().getCount();
    ASSERT_GT(dynamicBefore, 0);
    const int32_t objectsBefore = m_track->getObjects().getCount();
    ASSERT_TRUE(m_connection->isEnabled());
    ASSERT_TRUE(m_vibration->isEnabled());
    m_track->setGameCharacterType(2);
    m_track->setGameCharacterObject(crates().front());
    const std::string warning =
        std::string("editorWarningMessage \"") +
        TrackSettings::localize("EDITOR_UI_WARNING_DISALLOWED_OBJECTS_IN_SUPERCROSS").getData() + "\" 3.0 s";

    // Allowed objects only: no warning.
    std::string log = entering("2");
    EXPECT_EQ(log.find("editorWarningMessage"), std::string::npos) << log;
    call("setGameModeSettings", choosing("0"));
    m_connection->setEnabled(true);
    m_vibration->setEnabled(true);
    ASSERT_NE(m_track->getCameraObjectManager()->setUserDefaultCameraByObject(m_camera), nullptr);
    m_track->setGameCharacterType(2);
    m_track->setGameCharacterObject(crates().front());

    // The crates' subcategory a pro-editor one supercross does not allow.
    m_crates->proEditor = true;
    m_crates->allowInSupercross = false;
    ASSERT_TRUE(m_editor->hasObjectsNotAllowedInSupercross());
    gameswf::as_value page = choosing("2");
    setField(field(field(page, "supercross"), "drivingLineGap"), "value", gameswf::as_value(250));
    {
        zvtest::LogCapture capture;
        call("setGameModeSettings", page);
        log = capture.finish();
    }
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(settings().getGameMode(), 2) << "the warning only informs";
    EXPECT_EQ(m_track->getObjects().getCount(), objectsBefore) << "the disallowed objects stay";
    EXPECT_EQ(m_track->getDrivingLines().getLineCount(), 4);
    EXPECT_EQ(m_track->getDrivingLines().getLineGap(), 2.5f);
    EXPECT_EQ(m_track->getGameCharacterType(), 0);
    EXPECT_EQ(m_track->getGameCharacterObject(), nullptr);
    EXPECT_EQ(m_track->getDynamicObjects().getCount(), 0);
    EXPECT_FALSE(m_connection->isEnabled());
    EXPECT_FALSE(m_vibration->isEnabled());
    EXPECT_EQ(m_track->getCameraObjectManager()->getUserDefaultCamera(), nullptr);

    // The same gap again: the character the player picks since stays, and no second warning.
    m_track->setGameCharacterType(1);
    log = entering("2");
    EXPECT_EQ(log.find("editorWarningMessage"), std::string::npos) << log;
    EXPECT_EQ(m_track->getGameCharacterType(), 1);
    EXPECT_EQ(m_track->getDrivingLines().getLineGap(), 2.5f);

    page = choosing("0");
    choose(field(page, "gameCharacter"), "1");
    call("setGameModeSettings", page);
    EXPECT_EQ(settings().getGameMode(), 0);
    EXPECT_EQ(m_track->getDrivingLines().getLineCount(), 1);
    EXPECT_EQ(m_track->getDynamicObjects().getCount(), dynamicBefore);
    EXPECT_EQ(m_track->getGameCharacterType(), 1);
    EXPECT_FALSE(m_connection->isEnabled());
    EXPECT_FALSE(m_vibration->isEnabled());
    EXPECT_EQ(m_track->getCameraObjectManager()->getUserDefaultCamera(), nullptr);
}

// validateMedalLimits through the page: faults may tie, times and skill scores must be better.
TEST_F(EditorGameModeSettings, TheMedalLimitsComeBackInOrder)
{
    struct Case {
        const char* mode;
        const char* scoreName;
        int32_t silver, gold, platinum;
        int32_t wantGold, wantPlatinum;
    };
    const Case cases[] = {{"0", "primaryScore", 10, 12, 12, 10, 10},
                          {"0", "secondaryScore", 60000, 60000, 70000, 59999, 59998},
                          // Score 0 of the skill game descending: higher is better.
                          {"3", "primaryScore", 100, 50, 80, 101, 102}};
    for (const Case& c : cases) {
        const std::string where = std::string(c.mode) + " " + c.scoreName;
        gameswf::as_value page = choosing(c.mode);
        const gameswf::as_value medals = field(page, "medalTimes");
        setField(field(medals, "silver"), c.scoreName, gameswf::as_value(c.silver));
        setField(field(medals, "gold"), c.scoreName, gameswf::as_value(c.gold));
        setField(field(medals, "platinum"), c.scoreName, gameswf::as_value(c.platinum));
        if (std::string(c.mode) == "3")
            choose(field(score(page, 0), "sortAscending"), "1");
        call("setGameModeSettings", page);
        const int32_t which = std::string(c.scoreName) == "primaryScore" ? 0 : 1;
        EXPECT_EQ(settings().getMedalLimit(1, which), c.silver) << where;
        EXPECT_EQ(settings().getMedalLimit(2, which), c.wantGold) << where;
        EXPECT_EQ(settings().getMedalLimit(3, which), c.wantPlatinum) << where;
    }
}

// A score's lists back into its configuration: the type fixes the format but for data sources,
// a choice past its group or a group the page lacks keeps the visualisation, a sixth page is
// left out.
TEST_F(EditorGameModeSettings, TheScorePagesComeBackIntoTheSkillGame)
{
    struct Case {
        const char* type;
        int32_t wantFormat;
    };
    for (const Case& c : {Case{"1", 1}, Case{"2", 0}, Case{"3", 2}}) {
        gameswf::as_value page = choosing("3");
        const gameswf::as_value second = score(page, 1);
        choose(field(second, "type"), c.type);
        choose(field(second, "format"), "2");
        call("setGameModeSettings", page);
        EXPECT_EQ(skill().getScoreConfig(1).type, std::stoi(c.type));
        EXPECT_EQ(skill().getScoreConfig(1).format, c.wantFormat) << c.type;
    }

    gameswf::as_value page = choosing("3");
    gameswf::as_value first = score(page, 0);
    choose(field(first, "placement"), "1");
    setField(field(first, "visualization"), "selectedItem", gameswf::as_value(1));
    setField(field(first, "min"), "value", gameswf::as_value(-20));
    setField(field(first, "max"), "value", gameswf::as_value("not a number"));
    choose(field(first, "sortAscending"), "0");
    setField(field(page, "skillgame"), "descriptionDetailed", gameswf::as_value("Reach the ring"));
    arrayOf(field(field(page, "skillgame"), "scores"))->push(first);
    call("setGameModeSettings", page);
    const ScoreValueConfig& config = skill().getScoreConfig(0);
    EXPECT_EQ(config.placement, 1);
    EXPECT_EQ(config.visualization, 102u);
    EXPECT_EQ(config.min, -20);
    EXPECT_EQ(config.max, 0);
    EXPECT_TRUE(config.sortAscending);
    EXPECT_STREQ(settings().getDetailedDescription().getData(), "Reach the ring");

    for (const int32_t selected : {2, -1}) {
        page = choosing("3");
        setField(field(score(page, 0), "visualization"), "selectedItem", gameswf::as_value(selected));
        call("setGameModeSettings", page);
        EXPECT_EQ(skill().getScoreConfig(0).visualization, 102u) << selected;
    }
    page = choosing("3");
    arrayOf(field(field(score(page, 0), "visualization"), "items"))->resize(0);
    call("setGameModeSettings", page);
    EXPECT_EQ(skill().getScoreConfig(0).visualization, 102u);
}

// A score's data source travels as the handle of the object it is bound to and comes back as the
// same source; a handle of a removed object, an address or a foreign number bring none.
TEST_F(EditorGameModeSettings, AScoreTargetTravelsAsAHandle)
{
    // A random data source's node, known to the game's trigger system.
    TrackObjectData::Entry entry;
    entry.m_id = librarytypes::kDataSourceRandom;
    entry.gameGroupFlags = 0x8;
    TrackObjectData data;
    data.entry = &entry;
    kz::BaseObject& node = *new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    node.setGameData(&data);
    struct Given {
        GameBase* game;
        kz::BaseObject* node;
        TriggerSystemManager* triggers;
        ~Given()
        {
            triggers->removeObject(node);
            game->m_pTriggerSystemManager = nullptr;
            delete triggers;
            node->setGameData(nullptr);
            node->release();
        }
    } given{m_game->game, &node, new TriggerSystemManager(*m_track)};
    TriggerSystemManager& triggers = *given.triggers;
    m_game->game->m_pTriggerSystemManager = &triggers;
    triggers.addObject(&node, nullptr);
    TriggerSystem::DataSource* source = triggers.findDataSource(&node);
    ASSERT_NE(source, nullptr);
    skill().getScoreConfig(0).dataSource = source;

    gameswf::as_value page = choosing("3");
    gameswf::as_array* target = arrayOf(field(score(page, 0), "target"));
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->size(), 1);
    const std::string handle = field(target->at(0), "objectPointer").to_string();
    EXPECT_EQ(handle, m_track->getObjectHandles().handleText(&node));
    skill().getScoreConfig(0).dataSource = nullptr;
    call("setGameModeSettings", page);
    EXPECT_EQ(skill().getScoreConfig(0).dataSource, source);

    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&node));
    for (const std::string& text : {address, std::string("-1"), std::string("")}) {
        skill().getScoreConfig(0).dataSource = source;
        setField(target->at(0), "objectPointer", gameswf::as_value(text));
        call("setGameModeSettings", page);
        EXPECT_EQ(skill().getScoreConfig(0).dataSource, nullptr) << text;
    }
    skill().getScoreConfig(0).dataSource = source;
    setField(target->at(0), "objectPointer", gameswf::as_value(handle));
    m_track->getObjectHandles().forget(&node);
    call("setGameModeSettings", page);
    EXPECT_EQ(skill().getScoreConfig(0).dataSource, nullptr);
    skill().getScoreConfig(0).dataSource = nullptr;
}

// The allowed bikes are the enabled entries' ids; none enabled is an empty list, no list keeps it;
// the difficulty and the description come back with them.
TEST_F(EditorGameModeSettings, TheAllowedBikesAreTheEnabledEntries)
{
    const auto bikes = [](std::initializer_list<std::pair<int32_t, bool>> entries) {
        gameswf::as_array* list = newMenuArray();
        const gameswf::as_value held(list);
        for (const auto& [id, enabled] : entries) {
            gameswf::as_object* bike = newMenuObject();
            bike->set_member("id", gameswf::as_value(id));
            bike->set_member("enabled", gameswf::as_value(enabled));
            list->push(gameswf::as_value(bike));
        }
        return held;
    };
    gameswf::as_value page = choosing("0");
    setField(page, "allowedBikes", bikes({{3, true}, {4, false}, {9, true}}));
    choose(field(page, "difficulty"), "3");
    setField(page, "description", gameswf::as_value("Up the hill"));
    call("setGameModeSettings", page);
    const kz::DynamicArray<int32_t> two = settings().getAllowedBikes();
    ASSERT_EQ(two.getCount(), 2);
    EXPECT_EQ(two[0], 3);
    EXPECT_EQ(two[1], 9);
    EXPECT_EQ(settings().getDifficulty(), 3);
    EXPECT_STREQ(settings().getDescription().getData(), "Up the hill");

    page = choosing("0");
    setField(page, "allowedBikes", gameswf::as_value());
    call("setGameModeSettings", page);
    EXPECT_EQ(settings().getAllowedBikes().getCount(), 2);
    setField(page, "allowedBikes", bikes({{3, false}, {4, false}}));
    call("setGameModeSettings", page);
    EXPECT_EQ(settings().getAllowedBikes().getCount(), 0);
}

} // namespace editor_track_settings_test
