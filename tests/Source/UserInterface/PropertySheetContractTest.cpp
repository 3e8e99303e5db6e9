/*
 * Drives the editor's selection, object picker, help bar, mini map and favourite saving, and
 * compares the text of the calls that reach the menus with the expected text. The first test calls
 * the movie directly, so its line starts with "now"; the EditorSheets tests send through
 * FlashCallBacks and run the menu row before reading, so theirs start with "row6". The favourite
 * tests save a selection under a category, check the outcome message and count what is then
 * stored. The calls collect in m_trace, which must be emptied before the step under test, or
 * earlier traffic joins the comparison.
 */
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/gameplay/Editor/tButtonInfo.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/UserInterface/PropertySheetContract.h"
#include "tests/Source/content/ScratchUserTrackStore.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace property_sheet_contract_test {

// The sheet of a selected crate, exported and handed to the menus as the sheet's menu call hands
// it: the recorder's line shows every widget as the menus see it.
TEST_F(PropertySheetContract, TheCratesSheetAsTheMenusSeeIt)
{
    ObjectPropertyRegistry::registerAll();
    m_editor->setEditorKind(1, false);
    kz::BaseObject* made = variedCrate();
    ObjectGroupSelection& selection = m_editor->getSelection();
    select(selection, {made});
    // This is a reference, not a copy, so the selection stays filled until the export loop has
    // read the list and is cleared only after the call.
    const ObjectGroup::WidgetList& sheet = selection.buildPropertySheet();
    ASSERT_GT(sheet.getCount(), 0);
    {
        // The lock's scope takes in the creation of the array and the message, the export of the
        // widgets and the call itself.
        const MenuHeapLock heap;
        gameswf::as_array* widgets = newMenuArray();
        ASSERT_NE(widgets, nullptr);
        // Until set_member stores it in the message, keep is the one value that refers to the
        // array while the exports run.
        const gameswf::as_value keep(widgets);
        for (const ObjectProperty* widget : sheet)
            widgets->push(widget->exportToFlash());
        gameswf::as_object* message = newMenuObject();
        ASSERT_NE(message, nullptr);
        message->set_member("data", keep);
        // The message carries nothing but "data", which is why the expected head below goes
        // straight from the opening brace to the widget list.
        m_game->game->m_pMenuMovie->callFunction("MenuManager.execute.showObjectProperties",
                                                 gameswf::as_value(message));
    }
    selection.clear();
    ASSERT_EQ(m_trace.size(), 1u);
    // One golden line per widget, split at the recorder's list of them.
    const std::string& line = m_trace.front();
    // The head ends just behind the list's opening bracket, so depth 0 in the loop below means
    // "between two widgets".
    const std::string head = "now MenuManager.execute.showObjectProperties({data: [";
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    std::vector<std::string> lines = {head};
    // The splitter counts open braces and brackets outside quoted text. For {a: [1]}, {b: "}"} the
    // depth runs 1, 2, 1, 0 and the first widget is stored; the comma and space are dropped; the
    // quoted brace is not counted, so the second widget ends at its real one.
    int depth = 0;
    bool quoted = false;
    std::string current;
    for (size_t i = head.size(); i < line.size(); ++i) {
        const char c = line[i];
        if (depth == 0 && (c == ',' || c == ' ') && current.empty())
            continue;
        current += c;
        if (quoted) {
            // An escaped character is taken together with its backslash, so \" inside a text does
            // not end the quoting.
            if (c == '\\' && i + 1 < line.size())
                current += line[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Depth 0 completes a widget. The list's own closing bracket takes the depth to -1 and
            // ends the loop, and the fixed tail is added after it.
            if (--depth == 0) {
                lines.push_back("  " + current);
                current.clear();
            } else if (depth < 0) {
                break;
            }
        }
    }
    lines.push_back("]})");
    zvtest::expectGolden("crateSheet", lines);
}

// The editor's sheets as FlashCallBacks sends them, queued for the Menu row.
class EditorSheets : public PropertySheetContract {
protected:
    void SetUp() override
    {
        PropertySheetContract::SetUp();
        ObjectPropertyRegistry::registerAll();
        m_editor->setEditorKind(1, false);
        // The trace is cleared after this call, so that set-up traffic does not appear in the
        // first result of menuCalls.
        m_game->game->m_pMenuMovie->callFunction("Contract.ready");
        m_trace.clear();
    }
    void TearDown() override
    {
        // Done here as well as in the tests, because a failed ASSERT leaves a test before its own
        // clear.
        m_editor->getSelection().clear();
        PropertySheetContract::TearDown();
    }
    std::vector<std::string> menuCalls()
    {
        // Nothing sent through FlashCallBacks is in the trace until its row has run. The exchange
        // then hands the lines over and leaves m_trace empty, so two calls in a row never report
        // the same line twice.
        queue().processRow(GameBase::kFirstMenuRow);
        return std::exchange(m_trace, {});
    }
    // The sheet's members before "data", and the number of widgets in it.
    static std::string sheetHead(const std::string& call, int& widgets)
    {
        // Cuts out everything from "data: [" to the last closing bracket. With name: "A", data:
        // [...], disallowedInSupercross: false the two ends join as name: "A", ,
        // disallowedInSupercross: false, which is where the doubled comma in the expected heads
        // comes from.
        const size_t data = call.find("data: [");
        widgets = 0;
        // Counts the places where an object starts with an id. The test asks only whether the
        // count is above zero, so it does not depend on how many widgets a crate has.
        for (size_t at = call.find("{id: \"", data); at != std::string::npos; at = call.find("{id: \"", at + 1))
            ++widgets;
        return call.substr(0, data) + call.substr(call.rfind(']') + 1);
    }
};

TEST_F(EditorSheets, TheSheetNamesTheSelectionAndLeavesItsWidgetsOutWhereSupercrossForbidsThem)
{
    ObjectGroupSelection& selection = m_editor->getSelection();
    kz::BaseObject* crateA = variedCrate();
    kz::BaseObject* crateB = variedCrate();
    kz::BaseObject* forbidden = kind(kTypeCrate, {{"gameProEditor", "1"}});
    // The two crates are of one kind and share this key, so the "two crates" case expects it,
    // while the mixed selection expects MULTIPLE_OBJECTS_NAME.
    const std::string crateName = ObjectProperty::getObjectNameKey(crateA).getData();
    struct Case {
        const char* what;
        std::vector<kz::BaseObject*> members;
        int32_t gameMode;
        std::string head;
        bool widgets;
    };
    const std::string one = "row6 MenuManager.execute.showObjectProperties({multiselection: false, name: ";
    const std::string many = "row6 MenuManager.execute.showObjectProperties({multiselection: true, name: ";
    // The last two cases use the same forbidden crate and differ in the mode: in supercross it
    // empties the sheet even with an ordinary crate beside it, elsewhere its widgets are sent. In
    // the refused sheet the flag stands before "data", so its head ends in ", })" instead of
    // holding a doubled comma.
    const Case cases[] = {
        {"one crate", {crateA}, 0, one + zvtest::jsonText(crateName) + ", , disallowedInSupercross: false})", true},
        {"two crates",
         {crateA, crateB},
         0,
         many + zvtest::jsonText(crateName) + ", , disallowedInSupercross: false})",
         true},
        {"a crate and a glue object",
         {crateA, glueBox()},
         0,
         many + "\"MULTIPLE_OBJECTS_NAME\", , disallowedInSupercross: false})",
         true},
        {"forbidden first, in supercross",
         {forbidden, crateA},
         Track::kGameModeSupercross,
         many + zvtest::jsonText(ObjectProperty::getObjectNameKey(forbidden).getData()) +
             ", disallowedInSupercross: true, })",
         false},
        {"forbidden, elsewhere",
         {forbidden},
         0,
         one + zvtest::jsonText(ObjectProperty::getObjectNameKey(forbidden).getData()) +
             ", , disallowedInSupercross: false})",
         true},
    };
    for (const Case& c : cases) {
        // The mode is set before the sheet is sent, since the forbidden cases turn on it.
        m_track->setGameMode(c.gameMode);
        selection.clear();
        for (kz::BaseObject* member : c.members)
            selection.addObject(member);
        FlashCallBacks::showObjectProperties();
        const std::vector<std::string> calls = menuCalls();
        // An ASSERT, because calls[0] is read next.
        ASSERT_EQ(calls.size(), 1u) << c.what;
        int widgets = 0;
        EXPECT_EQ(sheetHead(calls[0], widgets), c.head) << c.what << "\n" << calls[0];
        EXPECT_EQ(widgets > 0, c.widgets) << c.what << "\n" << calls[0];
        selection.clear();
    }
    m_track->setGameMode(0);
}

TEST_F(EditorSheets, ThePickerNamesItsObjectsByHandleAndTheHelpBarNumbersTheControlsFromTheTop)
{
    ObjectGroup picked;
    kz::BaseObject* first = crate();
    kz::BaseObject* second = crate();
    picked.addObject(first);
    picked.addObject(second);
    FlashCallBacks::updateObjectPickerObjects(picked);
    // The expected text is built from the track's own handle table, in the order in which the
    // objects were added to the group.
    const std::string handleA = m_track->getObjectHandles().handleText(first);
    const std::string handleB = m_track->getObjectHandles().handleText(second);
    EXPECT_EQ(menuCalls(),
              std::vector<std::string>{"row6 MenuManager.execute.updateObjectPickerObjects([{objectPointer: \"" +
                                       handleA + "\"}, {objectPointer: \"" + handleB + "\"}])"});
    EXPECT_NE(handleA, handleB);
    // The way back: the text the menus were given resolves to the very object it was made from.
    EXPECT_EQ(m_track->getObjectHandles().resolveText(handleA.c_str()), first);

    // The main state's page: every shown action with its controls as 255 - id.
    m_editor->showHelpPage(0);
    // The comma operator runs setButtonInfo to its end before menuCalls reads the trace.
    const std::vector<std::string> calls = (FlashCallBacks::setButtonInfo(*m_editor), menuCalls());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("row6 MenuManager.execute.setButtonInfo([", 0), 0u) << calls[0];
    int entries = 0;
    for (const ButtonInfo* info : m_editor->getShownButtonInfos()) {
        std::string ids;
        // Controls 3 and 10, for example, become "252, 245", in the order in which the action
        // lists them.
        for (const int32_t id : info->controls)
            ids += (ids.empty() ? "" : ", ") + std::to_string(255 - id);
        // Each entry is searched for anywhere in the call, so the order of the entries is not part
        // of this check.
        EXPECT_NE(
            calls[0].find("{buttonIds: [" + ids + "], buttonInfo: " + zvtest::jsonText(info->label.getData()) + "}"),
            std::string::npos)
            << ids << "\n"
            << calls[0];
        ++entries;
    }
    // Without this, a page with no shown actions would pass, as the loop would compare nothing.
    EXPECT_GT(entries, 0);
}

TEST_F(EditorSheets, TheMiniMapPlacesTheCameraOnTheTracksAreaWithItsHeading)
{
    // The area is 800 wide in x and 400 deep in z; the height is not sent.
    const float low[3] = {-200.0f, -50.0f, 100.0f};
    const float high[3] = {600.0f, 50.0f, 500.0f};
    TrackTestAccess::setWorldBounds(*m_track, low, high);
    const kz::Vector3<float> lowCorner(low[0], low[1], low[2]);
    const kz::Vector3<float> highCorner(high[0], high[1], high[2]);
    struct Case {
        kz::Vector3<float> position;
        kz::Vector3<float> direction;
        const char* sent;
    };
    // Position is the share of the area: x 0 gives (0 + 200) / 800 = 0.25 and z 400 gives (400 -
    // 100) / 400 = 0.75. The heading is the angle of (x, z) in degrees, counted from +x towards +z
    // and kept from 0 up to 360: (-1, -1) gives -135, sent as 225. The directions need not have
    // length 1.
    const Case cases[] = {
        {lowCorner, kz::Vector3<float>(0, 0, -1), "0, 0, 270"},
        {highCorner, kz::Vector3<float>(1, 0, 0), "1, 1, 0"},
        {lowCorner, kz::Vector3<float>(-1, 0, 0), "0, 0, 180"},
        {lowCorner, kz::Vector3<float>(0, 0, 1), "0, 0, 90"},
        {lowCorner, kz::Vector3<float>(1, 0, -1), "0, 0, 315"},
        {kz::Vector3<float>(0.0f, 0.0f, 400.0f), kz::Vector3<float>(-1, 0, -1), "0.25, 0.75, 225"},
    };
    for (const Case& c : cases) {
        FlashCallBacks::showMiniMap(c.position, c.direction);
        EXPECT_EQ(menuCalls(),
                  std::vector<std::string>{std::string("row6 MenuManager.execute.showMiniMap(") + c.sent + ")"})
            << c.sent;
    }
}

// Favourites: the editor's selection saved through a user-track manager over a scratch store
// (one worker), on the desktop storage device, with the menus' messages recorded.
const char* const kSavedLine =
    "row0 MenuManager.AddMessageA(\"FAVORITE_SAVED_SUCCESS_TITLE\", \"FAVORITE_SAVED_SUCCESS_DESC\")";

// Nineteen favourites in category 3 (and others elsewhere): the twentieth saves; then the
// category is full and the next save is refused with the group-full message, starting no job.
TEST_F(FavouriteSave, TwentyPerCategory)
{
    // storeFavourites and saveAndReport take the category byte, favouritesOf the full id, so 3
    // here is 11003 below.
    storeFavourites(3, 19);
    storeFavourites(4, 2);
    EXPECT_EQ(favouritesOf(11003), 19);
    EXPECT_EQ(saveAndReport(3, "Twentieth"), std::vector<std::string>{kSavedLine});
    EXPECT_TRUE(logged("Save sizes 5000 estimated 5000"));
    EXPECT_EQ(favouritesOf(11003), 20);
    EXPECT_EQ(saveAndReport(3, "Refused"),
              std::vector<std::string>{"row0 MenuManager.AddMessageA(\"FAVORITE_SAVE_FAILED_TITLE\", "
                                       "\"FAVORITE_SAVE_FAILED_GROUP_FULL_DESC\")"});
    // The count is read again to show that the refused save stored nothing.
    EXPECT_EQ(favouritesOf(11003), 20);
    // Category 4 still has room.
    EXPECT_EQ(saveAndReport(4, "Other"), std::vector<std::string>{kSavedLine});
}

// The category byte files the favourite under 11000 + the byte; ids outside 11000..11999 match
// nothing. Byte 255 looks at 11255: while that category is empty (its neighbour 11254 full) its
// save is not refused as full; once it holds twenty, it is.
TEST_F(FavouriteSave, CategoryIdsAreElevenThousandAndTheByte)
{
    storeFavourites(0, 1);
    storeFavourites(9, 2);
    EXPECT_EQ(favouritesOf(11000), 1);
    EXPECT_EQ(favouritesOf(11009), 2);
    EXPECT_EQ(favouritesOf(11255), 0);
    // 10999 and 12000 lie just outside the range. 9 and 11265 would both find the two favourites
    // of category 9 if the id were cut down to its low part: 11265 - 11000 = 265, which is 9 in a
    // byte.
    for (const uint32_t outside : {0u, 9u, 10999u, 12000u, 11000u + 256u + 9u})
        EXPECT_EQ(favouritesOf(outside), 0) << outside;
    // This store saves only one-digit categories (the only names its enumeration finds again), so
    // the records of bytes 254 and 255 are put into its list directly.
    const auto listFavourites = [this](int byte, int count) {
        // The counter i + 1 gives each record of a category its own name, and the byte at the end
        // keeps the two categories apart. A failed ASSERT leaves only this lambda, so the counts
        // after each call are what confirm the list.
        for (int i = 0; i < count; ++i) {
            char name[40];
            std::snprintf(name, sizeof(name), "%016x%08x-%d.o", i + 1, 5, byte);
            ASSERT_TRUE(m_store->addObjectGroup(
                kz::file::g_fileManager->createFileDevice(kz::String(name), kz::String("g"), 0, 0, 0, nullptr, 0), 0));
        }
    };
    listFavourites(254, 20);
    EXPECT_EQ(favouritesOf(11254), 20);
    EXPECT_EQ(favouritesOf(11255), 0);
    const std::vector<std::string> lines = saveAndReport(255, "Last");
    ASSERT_EQ(lines.size(), 1u);
    // What this save reports is left open apart from the one message it must not show.
    EXPECT_EQ(lines[0].find("GROUP_FULL"), std::string::npos) << lines[0];
    listFavourites(255, 20);
    EXPECT_EQ(favouritesOf(11255), 20);
    EXPECT_EQ(saveAndReport(255, "Full"),
              std::vector<std::string>{"row0 MenuManager.AddMessageA(\"FAVORITE_SAVE_FAILED_TITLE\", "
                                       "\"FAVORITE_SAVE_FAILED_GROUP_FULL_DESC\")"});
}

// A selection whose blob does not fit into the 5000-byte buffer shows the too-large message and
// starts no job.
TEST_F(FavouriteSave, ASelectionTooLargeStartsNoJob)
{
    ObjectGroupSelection& selection = m_editor->getSelection();
    // A fixed seed gives the same 600 positions on every run. The arithmetic is unsigned, so its
    // overflow wraps in a defined way, and the height i keeps any two crates apart even if x and z
    // repeat.
    uint32_t seed = 12345;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float x = static_cast<float>(seed % 100000u) * 0.37f;
        seed = seed * 1103515245u + 12345u;
        const float z = static_cast<float>(seed % 100000u) * 0.53f;
        selection.addObject(crate(Vec3(x, static_cast<float>(i), z)));
    }
    m_trace.clear();
    selection.save(kz::String("Huge"));
    // Checked before the queue runs: the refusal is decided inside save, and only its message
    // waits for processAll.
    EXPECT_EQ(m_store->getOperation(), UserTrackManager::OperationNone);
    queue().processAll();
    EXPECT_EQ(m_trace, std::vector<std::string>{"row0 MenuManager.AddMessageA(\"FAVORITE_SAVE_FAILED_TITLE\", "
                                                "\"EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL_TRACK_TOO_LARGE\")"});
    EXPECT_EQ(favouritesOf(11000), 0);
}

// While the manager runs another job the save is refused, and the player is told (code 6).
TEST_F(FavouriteSave, ABusyManagerShowsTheFailure)
{
    // With its worker paused the first job cannot finish, so the manager is still busy when the
    // second save arrives.
    m_pool->setWorkerPaused(0, true);
    m_editor->getSelection().save(kz::String("First"));
    ASSERT_EQ(m_store->getOperation(), UserTrackManager::OperationSaveNewObjectGroup);
    m_trace.clear();
    m_editor->getSelection().save(kz::String("Second"));
    queue().processAll();
    EXPECT_EQ(m_trace, std::vector<std::string>{"row0 MenuManager.AddMessageA(\"FAVORITE_SAVE_FAILED_TITLE\", "
                                                "\"EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL\")"});
    // The worker is released and has gone idle before update is called and the favourites are
    // counted. The one found is "First", filed under 11000 because no category was chosen.
    m_pool->setWorkerPaused(0, false);
    m_pool->waitUntilIdle();
    m_store->update();
    EXPECT_EQ(favouritesOf(11000), 1);
}

// A saved favourite read back through the manager gives the same members.
TEST_F(FavouriteSave, ASavedFavouriteReadsBack)
{
    ObjectGroupSelection& selection = m_editor->getSelection();
    kz::BaseObject* second = crate(Vec3(4.0f, 0.0f, 2.0f));
    selection.addObject(second);
    EXPECT_EQ(saveAndReport(7, "Pair"), std::vector<std::string>{kSavedLine});
    std::vector<UserObjectGroupInfo> stored;
    m_track->collectFavouriteGroups(11007, stored);
    ASSERT_EQ(stored.size(), 1u);
    // Copied before the load, because the loaded blob is read from the same loader buffer and
    // would otherwise be compared with itself. The explicit length keeps zero bytes in the text.
    const std::string written(reinterpret_cast<const char*>(m_loader->getObjectGroupBuffer()),
                              static_cast<size_t>(m_loader->getObjectGroupBufferLength()));
    ObjectGroup loaded;
    m_store->loadObjectGroup(&loaded, stored[0].id);
    const std::string read(reinterpret_cast<const char*>(m_loader->getObjectGroupBuffer()),
                           static_cast<size_t>(m_loader->getObjectGroupBufferLength()));
    // The same blob: the same members, positions and settings.
    EXPECT_EQ(read, written);
    // Two empty blobs would also be equal, so the comparison counts only with this.
    EXPECT_FALSE(written.empty());
}

} // namespace property_sheet_contract_test
