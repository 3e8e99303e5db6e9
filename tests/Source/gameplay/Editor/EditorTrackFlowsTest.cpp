// The editor's whole-track flows on the packed sample data: the track ids and the files they name,
// loads through the Menu state with the next step and the menus' messages, the saves that fail
// before a job starts, the save messages, and the object browser's preview area.
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/States/tEditorStateMenu.h"
#include "Source/gameplay/Editor/States/tEditorStateObjectSelector.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace editor_track_flows_test {

class EditorTrackFlows : public zvtest::SampleTrackEditor {
protected:
    void SetUp() override
    {
        createEditorStates();
        zvtest::SampleTrackEditor::SetUp();
        m_editor->setStorageSpaceSource([] { return int64_t{1} << 40; });
    }
    void TearDown() override
    {
        if (editorStates[EditorState::TypeMenu] != nullptr)
            editorStates[EditorState::TypeMenu]->onExit();
        zvtest::SampleTrackEditor::TearDown();
    }
    // The menu calls queued since the last call, as "path(arg, ...)".
    std::vector<std::string> takeMenuCalls()
    {
        std::vector<std::string> calls;
        DelayedOperationQueue& rows = m_game->queue();
        for (uint32_t i = m_seen; i < rows.getCount(FlashCallBacks::kMainRow); ++i) {
            const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(FlashCallBacks::kMainRow, i));
            if (call == nullptr)
                continue;
            std::string text = call->m_path.getData();
            text += "(";
            for (size_t a = 0; a < call->m_arguments.size(); ++a)
                text += (a > 0 ? ", " : "") + std::string(call->m_arguments.at(a).to_string().c_str());
            calls.push_back(text + ")");
        }
        m_seen = rows.getCount(FlashCallBacks::kMainRow);
        return calls;
    }
    uint32_t m_seen = 0;
};

TEST(EditorTrackIds, EachIdNamesItsFileAndExamplesTheirDescriptionKey)
{
    struct Case {
        uint16_t id;
        bool example;
        const char* path;
        const char* key;
    } const cases[] = {
        {0xFFFF, false, "tracks/track_empty.trk", "TRACK_LONG_DESCRIPTION_65535"},
        // Never the user track 64870.
        {0xFD66, false, "tracks/lastUndo.trk", "TRACK_LONG_DESCRIPTION_64870"},
        {1, true, "tracks/track1.trk", "TRACK_LONG_DESCRIPTION_01"},
        {7, true, "tracks/track7.trk", "TRACK_LONG_DESCRIPTION_07"},
        {12, true, "tracks/track12.trk", "TRACK_LONG_DESCRIPTION_12"},
        // A user track is read by the store, not from a file.
        {42, false, "", "TRACK_LONG_DESCRIPTION_42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(std::string(Editor::trackFilePath(c.id, c.example).getData()), c.path);
        EXPECT_EQ(std::string(Editor::exampleDescriptionKey(c.id).getData()), c.key);
    }
}

TEST(EditorSaveMessages, EachResultPicksItsTitleAndText)
{
    const std::string fail = "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TITLE";
    struct Case {
        int32_t result;
        std::string title;
        std::string text;
    } const cases[] = {
        {0, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS_TITLE", "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS"},
        {1, fail, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TRACK_TOO_LARGE"},
        // Without a chosen storage device the disk-full cases read as a removed device.
        {2, fail, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED"},
        {3, fail, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED"},
        {4, fail, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED"},
        {5, fail, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TOO_MANY_TRACKS"},
        {6, fail, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL"},
        {-3, fail, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const EditorStateMenu::SaveMessage message = EditorStateMenu::saveMessage(c.result);
        EXPECT_EQ(message.title, c.title);
        EXPECT_EQ(message.text, c.text);
    }
}

// The press arms the drag only inside the preview area, whose ends belong to it, at any display
// size.
TEST(EditorObjectSelector, ThePreviewAreaScalesWithTheDisplay)
{
    struct Case {
        float width;
        float height;
        int32_t x;
        int32_t y;
        bool inside;
    } const cases[] = {
        {1280, 720, 570, 220, true},   {1280, 720, 569, 220, false},  {1280, 720, 970, 500, true},
        {1280, 720, 971, 500, false},  {1280, 720, 570, 219, false},  {1920, 1080, 855, 330, true},
        {1920, 1080, 854, 330, false}, {1920, 1080, 1455, 750, true}, {1920, 1080, 1456, 750, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " at " + std::to_string(c.width));
        EXPECT_EQ(EditorStateObjectSelector::isInPreviewArea(c.x, c.y, c.width, c.height), c.inside);
    }
}

// Entering the editor loads the empty track and goes straight to the new-track start without a
// load message; an example track is then worked on with one snapshot and counts as not saved; a
// missing file changes nothing and tells the menus the load failed.
TEST_F(EditorTrackFlows, LoadsGoOnToTheirNextStepAndTellTheMenus)
{
    zvtest::LogCapture quiet;
    m_editor->enterEditor();
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMain);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeNewTrackStart);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), -1);
    EXPECT_EQ(m_editor->getSnapshotCount(), 0);
    EXPECT_FALSE(m_editor->isFirstEntry());
    EXPECT_TRUE(m_track->hasEditorTrack());
    EXPECT_EQ(m_track->getEditorTrackId(), Editor::kEmptyTrackId);
    for (const std::string& call : takeMenuCalls())
        EXPECT_EQ(call.find("sendTrackLoadResult"), std::string::npos) << call;

    m_editor->setState(editorStates[EditorState::TypeMenu]);
    m_editor->loadTrack(1, true);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), 1);
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMenu);
    EXPECT_EQ(m_editor->getSnapshotCount(), 1);
    EXPECT_TRUE(m_editor->isExampleTrack());
    EXPECT_TRUE(m_editor->isModified());
    EXPECT_EQ(m_track->getEditorTrackId(), 1);
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackLoadResult(true)"});

    // Example 7 is not in the sample data: the file is never read.
    m_editor->loadTrack(7, true);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), 1);
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMenu);
    EXPECT_EQ(m_editor->getSnapshotCount(), 1);
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackLoadResult(false)"});
}

// Saves refused before a job starts report their result at once, leave the loaded slot and the
// history, and keep the unsaved mark: the storage without room (2) and the missing store (6).
TEST_F(EditorTrackFlows, SavesThatFailBeforeTheJobReportAtOnceAndLoseNothing)
{
    zvtest::LogCapture quiet;
    m_editor->enterEditor();
    m_editor->setState(editorStates[EditorState::TypeMenu]);
    m_editor->loadTrack(1, true);
    takeMenuCalls();
    struct Case {
        const char* name;
        int64_t room;
        bool overwrite;
        std::string text;
    } const cases[] = {
        {"no room, new", 100, false, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED"},
        {"no room, overwrite", 100, true, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED"},
        {"no store, new", int64_t{1} << 40, false, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL"},
        {"no store, overwrite", int64_t{1} << 40, true, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->setStorageSpaceSource([&c] { return c.room; });
        if (c.overwrite)
            m_editor->initSaveTrackOverwrite(3);
        else
            m_editor->initSaveTrackNew(kz::String("edited"));
        EXPECT_EQ(m_editor->getLoadedTrackSlot(), 1);
        EXPECT_EQ(m_editor->getSnapshotCount(), 1);
        EXPECT_TRUE(m_editor->isModified());
        const std::vector<std::string> calls = takeMenuCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], "MenuManager.execute.sendTrackSaveResult(false, "
                            "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TITLE, " +
                                c.text + ")");
    }
    // A finished job's success commits the pending slot and clears the unsaved mark.
    m_editor->onTrackSaveFinished(true, 0, 9);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), 9);
    EXPECT_FALSE(m_editor->isModified());
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackSaveResult(true, "
                                                        "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS_TITLE, "
                                                        "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS)"});
}

} // namespace editor_track_flows_test
