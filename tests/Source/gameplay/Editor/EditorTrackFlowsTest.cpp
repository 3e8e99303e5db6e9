// The editor's whole-track flows on the packed sample data: the track ids and the files they name,
// loads through the Menu state with the next step and the menus' messages, the saves that fail
// before a job starts, the save messages, the object browser's preview area, and the editor's menu
// functions over the store's saved tracks with the calls the menus hear.
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/States/tEditorStateMenu.h"
#include "Source/gameplay/Editor/States/tEditorStateObjectSelector.h"
#include "Source/DelayedOperation/tDOUserTrackSaveFinished.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/GameStates/tTextInputListener.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEventManager.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzWin32StorageDeviceManager.h"
#include "tests/Source/content/ScratchUserTrackStore.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/ProcessStorageDevice.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace editor_track_flows_test {

// A storage device that is chosen and present, and never has room.
class FullStorageDevice : public kz::system::Win32StorageDeviceManager {
public:
    FullStorageDevice()
    {
        requestDeviceSelection(0, 0, 0, nullptr);
        update();
    }
    bool hasFreeSpace(uint64_t) override { return false; }
};

// Every line logged while it lives, in order, from any thread; nothing reaches standard error.
class RecordedLog {
public:
    RecordedLog() : m_previous(kz::setLogSink(&RecordedLog::sink)) { s_current = this; }
    ~RecordedLog()
    {
        kz::setLogSink(m_previous);
        s_current = nullptr;
    }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    // The lines since the last call.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> lines(m_lines.begin() + static_cast<long>(m_taken), m_lines.end());
        m_taken = m_lines.size();
        return lines;
    }

    // The lines so far that hold the text.
    size_t count(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        size_t found = 0;
        for (const std::string& line : m_lines)
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

private:
    static void sink(int, int, int, const char*, const char*, int, const char* format, va_list args)
    {
        char text[2048];
        std::vsnprintf(text, sizeof(text), format, args);
        if (RecordedLog* log = s_current) {
            std::lock_guard<std::mutex> hold(log->m_lock);
            log->m_lines.emplace_back(text);
        }
    }

    static inline RecordedLog* s_current = nullptr;
    kz::LogSink m_previous;
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    size_t m_taken = 0;
};

const std::string kSaveFailTitle = "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TITLE";

std::string failedSave(const std::string& text)
{
    return "MenuManager.execute.sendTrackSaveResult(false, " + kSaveFailTitle + ", " + text + ")";
}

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
        m_storage.install(m_storage.device());
        if (editorStates[EditorState::TypeMenu] != nullptr)
            editorStates[EditorState::TypeMenu]->onExit();
        m_game->game->m_pUserTrackManager = nullptr;
        m_userTracks.reset();
        zvtest::SampleTrackEditor::TearDown();
    }
    // The editor entered, then example track 1 loaded from the Menu state: one snapshot, loaded
    // slot 1, unsaved; the menu calls so far taken.
    void enterOnExample()
    {
        m_editor->enterEditor();
        m_editor->setState(editorStates[EditorState::TypeMenu]);
        m_editor->loadTrack(1, true);
        ASSERT_EQ(m_editor->getLoadedTrackSlot(), 1);
        takeMenuCalls();
    }
    // A failed save changed nothing: the loaded slot, the history, the unsaved mark and the crates.
    void expectUnchanged(size_t crateCount)
    {
        EXPECT_EQ(m_editor->getLoadedTrackSlot(), 1);
        EXPECT_EQ(m_editor->getSnapshotCount(), 1);
        EXPECT_TRUE(m_editor->isModified());
        EXPECT_EQ(crates().size(), crateCount);
    }
    // A load of read content that is no track.
    int reloadGarbage()
    {
        const char garbage[] = "not a track at all, only some bytes";
        kz::MemoryStream stream(64, true, kz::BaseStream::FLAG_BINARY);
        stream.write(garbage, static_cast<int>(sizeof(garbage)));
        return m_track->reloadFromStream(stream);
    }
    void save(bool overwrite)
    {
        if (overwrite)
            m_editor->initSaveTrackOverwrite(3);
        else
            m_editor->initSaveTrackNew(kz::String("edited"));
    }
    // The track flows' menu calls since the last call, as "path(arg, ...)": first those made at
    // once, which are lost without a menu movie and read from the log (the load result by its own
    // line), then those queued on the main and the menu rows. The editor's other calls (its
    // toolbar, cursor and status) are left out.
    std::vector<std::string> takeMenuCalls()
    {
        std::vector<std::string> calls = takeAllMenuCalls();
        const auto other = [](const std::string& call) {
            for (const char* flow : {"TrackLoadResult(", "TrackSaveResult(", "EditorSaving(", "AddMessageA("}) {
                if (call.find(flow) != std::string::npos)
                    return false;
            }
            return true;
        };
        calls.erase(std::remove_if(calls.begin(), calls.end(), other), calls.end());
        return calls;
    }
    std::vector<std::string> takeAllMenuCalls()
    {
        std::vector<std::string> calls;
        const std::string loadResult = "MenuManager.execute.sendTrackLoadResult";
        for (const std::string& line : m_log.take()) {
            if (line.rfind("sendTrackLoadResult: ", 0) == 0)
                calls.push_back(loadResult + (line.find(": 1") != std::string::npos ? "(true)" : "(false)"));
            else if (line.rfind("Lost MenuManager.", 0) == 0 && line.find(loadResult) == std::string::npos)
                calls.push_back(line.substr(5, line.find_last_not_of('\n') - 4) + "()");
        }
        DelayedOperationQueue& rows = m_game->queue();
        for (const int32_t row : {FlashCallBacks::kMainRow, FlashCallBacks::kMenuRow}) {
            uint32_t& seen = m_seen[row == FlashCallBacks::kMainRow ? 0 : 1];
            for (; seen < rows.getCount(row); ++seen) {
                const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(row, seen));
                if (call == nullptr)
                    continue;
                std::string text = call->m_path.getData();
                text += "(";
                for (size_t a = 0; a < call->m_arguments.size(); ++a)
                    text += (a > 0 ? ", " : "") + std::string(call->m_arguments.at(a).to_string().c_str());
                calls.push_back(text + ")");
            }
        }
        return calls;
    }
    // Before the fixture's set-up: the process's system must not come after its log sink.
    zvtest::ProcessStorageDevice m_storage;
    FullStorageDevice m_fullDevice;
    std::unique_ptr<UserTrackManager> m_userTracks;
    uint32_t m_seen[2] = {0, 0};
    RecordedLog m_log;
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

// The object browser's pointer as its frame reads it: the left button on the select control of
// player 0, the display of the case's size.
class EditorObjectSelectorPointer : public testing::Test {
protected:
    static constexpr uint32_t kSelectControl = 27;

    void SetUp() override
    {
        m_events.addDevice(&m_mouse);
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        GameUtils::setActivePlayerSource([] { return 0u; });
        m_mapper.bind(kSelectControl, m_mouse.getId(), kz::event::MouseEvent::ControlLeft);
    }
    void TearDown() override
    {
        GameUtils::setActivePlayerSource(nullptr);
        m_events.removeListener(&m_mapper);
        kz::unregisterService(kz::ServiceGameControlMapper);
    }
    // The pointer's event, then the browser's frame, then the flags cleared as the loop does.
    void frame(uint32_t action, int32_t x, int32_t y)
    {
        const uint32_t control =
            action == kz::event::MouseEvent::ActionMove ? 0u : uint32_t(kz::event::MouseEvent::ControlLeft);
        m_events.postEvent(kz::event::MouseEvent(&m_mouse, control, action, x, y, 0, 0, 0));
        m_selector.prepareTick();
        m_mapper.clearPressed();
        m_mapper.clearReleased();
    }

    kz::ServiceRegistry m_services;
    kz::event::EventManager m_events;
    kz::controls::GameControlMapper m_mapper;
    kz::event::DeviceInfo m_mouse{kz::event::DeviceInfo::ClassMouse, 0, 3};
    EditorStateObjectSelector m_selector;
};

// A press at the preview area's top-left corner (570, 220 in the menus' 1280 x 720) arms the drag;
// one a pixel to its left does not, at either display size. Moving with the button held then
// drags, and the release ends both.
TEST_F(EditorObjectSelectorPointer, APressArmsTheDragOnlyInsideThePreviewArea)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        int32_t x;
        int32_t y;
        bool armed;
    } const cases[] = {
        {1280, 720, 570, 220, true},
        {1280, 720, 569, 220, false},
        {1920, 1080, 855, 330, true},
        {1920, 1080, 854, 330, false},
    };
    using kz::event::MouseEvent;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " at " + std::to_string(c.width));
        zvtest::SizedDisplay display(c.width, c.height);
        kz::registerService(static_cast<kz::graphics::Display*>(&display), kz::ServiceDisplay);
        m_selector.reset();
        frame(MouseEvent::ActionMove, c.x, c.y);
        frame(MouseEvent::ActionPress, c.x, c.y);
        EXPECT_EQ(m_selector.isDragArmed(), c.armed);
        EXPECT_FALSE(m_selector.isDragging());
        frame(MouseEvent::ActionMove, c.x + 40, c.y + 10);
        EXPECT_EQ(m_selector.isDragging(), c.armed);
        frame(MouseEvent::ActionRelease, c.x + 40, c.y + 10);
        EXPECT_FALSE(m_selector.isDragArmed());
        EXPECT_FALSE(m_selector.isDragging());
        kz::unregisterService(kz::ServiceDisplay);
    }
}

// Entering the editor loads the empty track and goes straight to the new-track start without a
// load message; an example track is then worked on with one snapshot and counts as not saved; a
// missing file changes nothing and tells the menus the load failed.
TEST_F(EditorTrackFlows, LoadsGoOnToTheirNextStepAndTellTheMenus)
{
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

    // Example 97 is not in the sample data: the file is never read.
    const size_t crateCount = crates().size();
    m_editor->loadTrack(97, true);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), 1);
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMenu);
    EXPECT_EQ(m_editor->getSnapshotCount(), 1);
    EXPECT_EQ(crates().size(), crateCount);
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackLoadResult(false)"});

    // Work begun again on the loaded track starts one history afresh; a new track has none.
    m_editor->initTrack();
    m_editor->initTrack();
    EXPECT_EQ(m_editor->getSnapshotCount(), 1);
    m_editor->initNewTrack();
    EXPECT_EQ(m_editor->getSnapshotCount(), 0);
}

// A file that was read but whose content fails leaves a cleared track: the menus hear of the
// failure, the empty track takes its place, and the Menu state is current again.
TEST_F(EditorTrackFlows, ALoadWhoseContentFailsFallsBackToTheEmptyTrack)
{
    enterOnExample();
    ASSERT_FALSE(crates().empty());
    EXPECT_NE(reloadGarbage(), TrackLoader::kOk);
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackLoadResult(false)"});
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMenu);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), -1);
    EXPECT_EQ(m_track->getEditorTrackId(), Editor::kEmptyTrackId);
    EXPECT_FALSE(m_editor->isModified());
    EXPECT_EQ(m_editor->getSnapshotCount(), 0);
    EXPECT_TRUE(crates().empty());

    // The empty track's own failure is not answered by loading it again.
    const size_t newTracks = m_log.count("Editor::initNewTrack");
    EXPECT_NE(reloadGarbage(), TrackLoader::kOk);
    EXPECT_EQ(m_log.count("Editor::initNewTrack"), newTracks);
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackLoadResult(false)"});
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMenu);
}

// Saves refused before a job starts report their result at once, leave the loaded slot and the
// history, and keep the unsaved mark: the storage without room (2, read as a removed device while
// none is chosen; the disk-full text once one is) and the missing store (6).
TEST_F(EditorTrackFlows, SavesThatFailBeforeTheJobReportAtOnceAndLoseNothing)
{
    enterOnExample();
    const size_t crateCount = crates().size();
    struct Case {
        const char* name;
        int64_t room;
        bool deviceWithoutRoom;
        bool overwrite;
        std::string text;
    } const cases[] = {
        {"no room, new", 100, false, false, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED"},
        {"no room, overwrite", 100, false, true, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED"},
        {"device without room, new", int64_t{1} << 40, true, false,
         "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL"},
        {"device without room, overwrite", int64_t{1} << 40, true, true,
         "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL"},
        {"no store, new", int64_t{1} << 40, false, false, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL"},
        {"no store, overwrite", int64_t{1} << 40, false, true, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->setStorageSpaceSource([&c] { return c.room; });
        if (c.deviceWithoutRoom)
            m_storage.install(m_fullDevice);
        else
            m_storage.install(m_storage.device());
        save(c.overwrite);
        expectUnchanged(crateCount);
        EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{failedSave(c.text)});
    }
    m_storage.install(m_storage.device());
    // A finished job's success commits the pending slot and clears the unsaved mark.
    m_editor->onTrackSaveFinished(true, 0, 9);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), 9);
    EXPECT_FALSE(m_editor->isModified());
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackSaveResult(true, "
                                                        "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS_TITLE, "
                                                        "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS)"});
}

// The track count holds new saves only: at 999 tracks a new save goes on to the room check, at
// 1000 it is refused with 5; an overwrite never counts.
TEST_F(EditorTrackFlows, TheTrackLimitHoldsNewSavesOnly)
{
    enterOnExample();
    const size_t crateCount = crates().size();
    m_storage.install(m_fullDevice);
    m_userTracks = std::make_unique<UserTrackManager>(nullptr, nullptr, nullptr);
    m_game->game->m_pUserTrackManager = m_userTracks.get();
    struct Case {
        int tracks;
        bool overwrite;
        std::string text;
    } const cases[] = {
        {999, false, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL"},
        {1000, false, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TOO_MANY_TRACKS"},
        {1000, true, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tracks) + (c.overwrite ? " overwrite" : " new"));
        while (m_userTracks->getUserTrackCount() < c.tracks)
            ASSERT_NE(m_userTracks->insertCachedTrack(UserTrackInfo()), 0);
        save(c.overwrite);
        expectUnchanged(crateCount);
        EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{failedSave(c.text)});
    }
    m_storage.install(m_storage.device());
}

// A generated track whose full save does not fit the loader's buffer fails both saves with 1. The
// saved body is packed, so the crates stand at scattered places that do not pack away.
TEST_F(EditorTrackFlows, ATrackOverTheSaveBufferFailsBothSavesWithResultOne)
{
    enterOnExample();
    constexpr int kBatch = 100;
    constexpr int kMostCrates = 20000;
    uint32_t seed = 12345;
    const auto scattered = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 65536.0f;
    };
    for (int added = 0; !m_loader->saveTrackToMemory() && added < kMostCrates; added += kBatch) {
        for (int i = 0; i < kBatch; ++i) {
            kz::BaseObject* crate = m_track->createObject(kTypeSampleCrate, 1, true);
            ASSERT_NE(crate, nullptr);
            crate->setPosition(kz::Vector3<float>(scattered(), 1.0f + scattered() / 256.0f, scattered()));
            ASSERT_TRUE(m_track->addAndActivateObject(crate, nullptr, nullptr, true, false));
        }
    }
    ASSERT_TRUE(m_loader->saveTrackToMemory()) << "the track never outgrew the buffer: " << crates().size()
                                               << " crates in " << m_loader->getTrackBufferLength() << " bytes";
    const size_t crateCount = crates().size();
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "new");
        save(overwrite);
        expectUnchanged(crateCount);
        EXPECT_EQ(takeMenuCalls(),
                  std::vector<std::string>{failedSave("EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TRACK_TOO_LARGE")});
    }
}

// The flows over a store in a scratch folder, whose jobs save for real on a worker.
class EditorTrackStore : public EditorTrackFlows {
protected:
    void SetUp() override
    {
        EditorTrackFlows::SetUp();
        m_scratch.start(*m_game->game, *m_loader, *m_track, m_game->queue());
    }
    void TearDown() override
    {
        m_scratch.stop();
        EditorTrackFlows::TearDown();
    }
    // The running job ends and the store reports it; its completion runs as row 0 runs it, while
    // the menu calls stay queued to be read.
    void finishJob()
    {
        m_scratch.pool().setWorkerPaused(0, false);
        m_scratch.pool().waitUntilIdle();
        m_scratch.manager().update();
        DelayedOperationQueue& rows = m_game->queue();
        for (; m_finishedSeen < rows.getCount(0); ++m_finishedSeen) {
            if (const auto* done = dynamic_cast<const DOUserTrackSaveFinished*>(rows.getOperation(0, m_finishedSeen)))
                DOUserTrackSaveFinished(done->m_kind, done->m_result, done->m_runningId).run();
        }
    }

    zvtest::ScratchUserTrackStore m_scratch{"editor-track-store"};
    uint32_t m_finishedSeen = 0;
};

// A new save while the store's job waits is refused with 6 at once and leaves that job's record and
// buffer alone: the job saves the track, and its success commits the new running id. An overwrite
// whose files cannot be written reports the store's failure, keeps the unsaved mark, and the track
// saved before still loads unchanged.
TEST_F(EditorTrackStore, SavesGoThroughTheStoreAndAFailedOverwriteKeepsTheSavedTrack)
{
    enterOnExample();
    UserTrackManager& store = m_scratch.manager();
    const zvtest::TrackBytes example = savedChunks();

    m_scratch.pool().setWorkerPaused(0, true);
    m_editor->initSaveTrackNew(kz::String("edited"));
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.startEditorSaving()"});
    m_editor->initSaveTrackNew(kz::String("other"));
    expectUnchanged(crates().size());
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{failedSave("EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL")});
    finishJob();
    EXPECT_EQ(takeMenuCalls(), (std::vector<std::string>{"MenuManager.execute.endEditorSaving()",
                                                         "MenuManager.execute.sendTrackSaveResult(true, "
                                                         "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS_TITLE, "
                                                         "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS)"}));
    ASSERT_EQ(store.getUserTrackCount(), 1);
    const UserTrackInfo* saved = store.getUserTrackInfoAt(0);
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->getDisplayName().getData(), "edited");
    const uint16_t id = saved->runningId;
    EXPECT_EQ(static_cast<uint16_t>(m_editor->getLoadedTrackSlot()), id);
    EXPECT_FALSE(m_editor->isModified());

    moveCrate();
    m_editor->setModified(true);
    {
        zvtest::FileSizeLimit full(256);
        m_editor->initSaveTrackOverwrite(id);
        finishJob();
    }
    const std::vector<std::string> calls = takeMenuCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "MenuManager.execute.startEditorSaving()");
    EXPECT_EQ(calls[1], "MenuManager.execute.endEditorSaving()");
    EXPECT_EQ(calls[2], failedSave("EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL"));
    EXPECT_EQ(static_cast<uint16_t>(m_editor->getLoadedTrackSlot()), id);
    EXPECT_TRUE(m_editor->isModified());

    m_editor->loadTrack(id, false);
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.execute.sendTrackLoadResult(true)"});
    EXPECT_EQ(static_cast<uint16_t>(m_editor->getLoadedTrackSlot()), id);
    EXPECT_FALSE(m_editor->isModified());
    expectChunks(example, "the user track loaded back");
}

// The store's tracks as the editor's menus ask for them: the saved tracks listed with the player's
// own and the shared ones filtered, the loaded one marked, the feeds; the text input's kinds over
// the same tracks; and the editor's calls to the menus as the contract movie records them.
class EditorMenuStore : public EditorTrackStore {
protected:
    static constexpr uint64_t kSomeoneElse = 7002;

    void SetUp() override
    {
        EditorTrackStore::SetUp();
        if (HasFatalFailure())
            return;
        GameBase& game = *m_game->game;
        game.m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(game.m_pMenuManager);
        kz::FlashMenuHost::registerNativeFunction("__trace", zvtest::contractTrace);
        kz::FlashMenuHost::registerNativeFunction("__result", zvtest::contractResult);
        kz::FlashMenuHost::registerNativeFunction("__ready", zvtest::contractReady);
        game.m_pMenuMovie = game.m_pMenuManager->loadMovie(ZV_CONTRACT_MOVIE);
        ASSERT_NE(game.m_pMenuMovie, nullptr);
        game.m_pMenuMovie->callFunction("Contract.ready");
        delete game.m_pVirtualKeyboard;
        game.m_pVirtualKeyboard = new TextEntryRequest([] { return 7; });
        zvtest::g_contractTrace = &m_trace;
    }
    void TearDown() override
    {
        zvtest::g_contractTrace = nullptr;
        EditorTrackStore::TearDown();
    }
    // A new save of the edited track through the store's job; its running id.
    uint16_t saveAs(const char* name)
    {
        m_editor->initSaveTrackNew(kz::String(name));
        finishJob();
        return static_cast<uint16_t>(m_editor->getLoadedTrackSlot());
    }
    UserTrackInfo& record(uint16_t id)
    {
        UserTrackInfo* info = m_scratch.manager().getUserTrackInfo(id);
        EXPECT_NE(info, nullptr) << id;
        static UserTrackInfo none;
        return info != nullptr ? *info : none;
    }
    // Rows 0 to 5, then the Menu rows.
    void drainRows()
    {
        m_game->queue().processAll();
        m_game->queue().processRow(GameBase::kFirstMenuRow);
        m_game->queue().processRow(GameBase::kSecondMenuRow);
    }
    // A delayed menu function of the editor's table called with the arguments given, first to last.
    static void callDelayed(const char* name, const std::vector<gameswf::as_value>& arguments)
    {
        const MenuFunctionEntry* entry = getMenuFunctionRegistry().findEntry(kz::String(name));
        ASSERT_NE(entry, nullptr) << name;
        const kz::String called(name);
        entry->handler(MenuCallArguments{called, arguments.data(), static_cast<uint32_t>(arguments.size())});
    }

    std::vector<std::string> m_trace;
};

gameswf::as_value memberOf(const gameswf::as_value& object, const char* name)
{
    gameswf::as_value value;
    if (gameswf::as_object* target = object.to_object())
        target->get_member(name, &value);
    return value;
}

// The list's entries by name, the loaded one's name ("" for none) and each feed's names.
struct ListedTracks {
    std::vector<std::string> names;
    std::string current;
    std::vector<std::vector<std::string>> feeds;
};

ListedTracks readTrackList(const gameswf::as_value& list)
{
    ListedTracks listed;
    auto* tracks = dynamic_cast<gameswf::as_array*>(memberOf(list, "tracks").to_object());
    if (tracks == nullptr)
        return listed;
    for (int i = 0; i < tracks->size(); ++i)
        listed.names.push_back(memberOf(tracks->at(i), "name").to_string());
    const int current = static_cast<int>(memberOf(list, "currentTrackIndex").to_number());
    if (current >= 0 && current < tracks->size())
        listed.current = listed.names[static_cast<size_t>(current)];
    else if (current != -1)
        listed.current = "out of range";
    if (auto* feeds = dynamic_cast<gameswf::as_array*>(memberOf(list, "feeds").to_object())) {
        for (int f = 0; f < feeds->size(); ++f) {
            std::vector<std::string> names;
            if (auto* members = dynamic_cast<gameswf::as_array*>(memberOf(feeds->at(f), "tracks").to_object()))
                for (int m = 0; m < members->size(); ++m) {
                    const int index = static_cast<int>(members->at(m).to_number());
                    names.push_back(index >= 0 && index < tracks->size() ? listed.names[static_cast<size_t>(index)]
                                                                         : "bad index");
                }
            std::sort(names.begin(), names.end());
            listed.feeds.push_back(names);
        }
    }
    return listed;
}

// Three tracks saved by the store: "alpha", someone else's shared extreme track of type 1;
// "beta", the player's shared beginner track of type 2; "gamma", the player's unshared medium
// track of type 0, loaded. The lists filter, mark and sort them into feeds by their records.
TEST_F(EditorMenuStore, TheStoresTracksAreListedFilteredAndFedAsSaved)
{
    enterOnExample();
    const uint16_t alpha = saveAs("alpha");
    const uint16_t beta = saveAs("beta");
    const uint16_t gamma = saveAs("gamma");
    ASSERT_EQ(m_scratch.manager().getUserTrackCount(), 3);
    // No profile is signed in: the player's ids are 0, as the store writes them.
    EXPECT_EQ(record(gamma).creatorId, 0u);
    record(alpha).creatorId = kSomeoneElse;
    record(alpha).onlineId = 501;
    record(alpha).type = 1;
    record(alpha).difficulty = 4;
    record(beta).onlineId = 502;
    record(beta).type = 2;
    record(beta).difficulty = 0;
    record(gamma).type = 0;
    record(gamma).difficulty = 2;
    ASSERT_EQ(static_cast<uint16_t>(m_editor->getLoadedTrackSlot()), gamma);

    struct Case {
        bool onlyMine, withFeeds, onlyShared;
        std::vector<std::string> names;
        std::string current;
    };
    const Case cases[] = {
        {false, false, false, {"alpha", "beta", "gamma"}, "gamma"},
        {true, false, false, {"beta", "gamma"}, "gamma"},
        {false, false, true, {"alpha", "beta"}, ""},
        {true, false, true, {"beta"}, ""},
        {false, true, false, {"alpha", "beta", "gamma"}, "gamma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.onlyMine) + std::to_string(c.withFeeds) + std::to_string(c.onlyShared));
        const MenuHeapLock heap;
        const gameswf::as_value list = zvtest::callNative(
            kEditorTrackNatives, kEditorTrackNativeCount, "getTracks",
            {gameswf::as_value(c.onlyMine), gameswf::as_value(c.withFeeds), gameswf::as_value(c.onlyShared)});
        ListedTracks listed = readTrackList(list);
        std::vector<std::string> names = listed.names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(listed.current, c.current);
        if (!c.withFeeds) {
            EXPECT_TRUE(memberOf(list, "feeds").is_undefined());
            continue;
        }
        ASSERT_EQ(listed.feeds.size(), static_cast<size_t>(kFeedCount));
        using Names = std::vector<std::string>;
        const Names expected[kFeedCount] = {
            {},        {},       {},        {"beta", "gamma"}, // downloads, played, friends, mine
            {"beta"},  {},       {"gamma"}, {},
            {"alpha"},               // beginner .. extreme
            {"gamma"}, {"beta"}, {}, // types 0, 2 and 3: type 1 in none
        };
        for (int32_t feed = 0; feed < kFeedCount; ++feed)
            EXPECT_EQ(listed.feeds[static_cast<size_t>(feed)], expected[feed]) << "feed " << feed;
    }
    // The entry carries the saved track's record.
    const MenuHeapLock heap;
    const gameswf::as_value list =
        zvtest::callNative(kEditorTrackNatives, kEditorTrackNativeCount, "getTracks",
                           {gameswf::as_value(false), gameswf::as_value(false), gameswf::as_value(true)});
    auto* tracks = dynamic_cast<gameswf::as_array*>(memberOf(list, "tracks").to_object());
    ASSERT_NE(tracks, nullptr);
    for (int i = 0; i < tracks->size(); ++i) {
        const gameswf::as_value entry = tracks->at(i);
        const bool isAlpha = memberOf(entry, "name").to_string() == "alpha";
        EXPECT_EQ(static_cast<int>(memberOf(entry, "id").to_number()), isAlpha ? alpha : beta);
        EXPECT_EQ(memberOf(entry, "mytrack").to_bool(), !isAlpha);
        EXPECT_EQ(static_cast<int>(memberOf(entry, "shared").to_number()), 1);
        EXPECT_EQ(static_cast<int>(memberOf(entry, "type").to_number()), isAlpha ? 1 : 2);
    }
}

// Each kind of text input opens with its title and text for the Menu state to hear, or not at all:
// a track name to save (65535) or to rename (a running id), an object group's name, the two
// descriptions, the player search (none while the game has none), the save name, an unknown kind.
TEST_F(EditorMenuStore, EachTextInputKindOpensWithItsTitleAndText)
{
    enterOnExample();
    const uint16_t alpha = saveAs("alpha");
    const uint16_t gamma = saveAs("gamma");
    record(alpha).creatorId = kSomeoneElse;
    m_track->getSettings().setDescription(kz::String("A short course"));
    m_track->getSettings().setDetailedDescription(kz::String("Two jumps and a loop"));
    TextEntryRequest& request = *m_game->game->m_pVirtualKeyboard;
    using V = gameswf::as_value;
    struct Case {
        const char* name;
        std::vector<V> arguments;
        const char* title; // null: nothing opens
        const char* text;
    };
    const Case cases[] = {
        {"a new track's name", {V(0), V(65535)}, "VKEYB_SAVE_TITLE", "VKEYB_SAVE_DEFAULT_TEXT"},
        {"a rename", {V(0), V(static_cast<int>(gamma))}, "VKEYB_RENAME_TITLE", "gamma"},
        {"a rename of no track", {V(0), V(999)}, nullptr, nullptr},
        {"a group that is not there", {V(1), V(static_cast<int>(gamma))}, nullptr, nullptr},
        {"the description", {V(2)}, "VKEYB_TRACK_DESCRIPTION_TITLE", "A short course"},
        {"the player search", {V(3)}, nullptr, nullptr},
        {"the detailed description", {V(4)}, "VKEYB_TRACK_DETAILED_DESCRIPTION_TITLE", "Two jumps and a loop"},
        {"the save name of the player's track", {V(5), V(static_cast<int>(gamma))}, "VKEYB_SAVE_TITLE", "gamma"},
        {"the save name given", {V(5), V(static_cast<int>(gamma)), V("typed")}, "VKEYB_SAVE_TITLE", "typed"},
        {"the save name of another's track",
         {V(5), V(static_cast<int>(alpha))},
         "VKEYB_SAVE_TITLE",
         "VKEYB_SAVE_DEFAULT_TEXT"},
        {"an unknown kind", {V(9), V(static_cast<int>(gamma))}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request.reset();
        callDelayed("openVirtualKeyboard", c.arguments);
        ASSERT_EQ(request.isOpen(), c.title != nullptr);
        if (c.title == nullptr)
            continue;
        EXPECT_EQ(request.getListener(), dynamic_cast<ITextInputListener*>(editorStates[EditorState::TypeMenu]));
        EXPECT_STREQ(request.getTitle().getData(), c.title);
        // This platform's request proposes the text followed by its clock's value (7).
        EXPECT_EQ(std::string(request.getText().getData()), std::string(c.text) + "7");
    }
    request.reset();
}

// The editor's calls to the menus, as the contract movie records them: leaving the new-track start
// for the screenshot mode sets up the editing toolbar, then the screenshot one; each save result's
// title and text; the start and the end of saving around the store's job; one warning for two
// refusals of a full group in one tick.
TEST_F(EditorMenuStore, TheEditorsMenuCallsAsTheMenusHearThem)
{
    enterOnExample();
    drainRows();
    std::vector<std::string> lines;
    const auto take = [&](const char* heading) {
        drainRows();
        lines.push_back(std::string("# ") + heading);
        lines.insert(lines.end(), m_trace.begin(), m_trace.end());
        m_trace.clear();
    };
    m_editor->setMode(Editor::ModeNewTrackStart);
    drainRows();
    m_trace.clear();
    m_editor->setMode(Editor::ModeScreenshot);
    take("mode 5 to 6");
    m_editor->setMode(Editor::ModeFree);
    drainRows();
    m_trace.clear();

    auto* menu = dynamic_cast<EditorStateMenu*>(editorStates[EditorState::TypeMenu]);
    ASSERT_NE(menu, nullptr);
    for (int32_t result = Editor::SaveTooLarge; result <= Editor::SaveStoreBusy; ++result) {
        menu->notifyTrackSaveResult(result);
        take(("save result " + std::to_string(result)).c_str());
    }

    m_scratch.pool().setWorkerPaused(0, true);
    m_editor->initSaveTrackNew(kz::String("golden"));
    take("save started");
    m_scratch.pool().setWorkerPaused(0, false);
    m_scratch.pool().waitUntilIdle();
    m_scratch.manager().update();
    take("save job done");

    std::vector<std::unique_ptr<kz::graphics::engine::DummyObject>> objects;
    ObjectGroup group;
    for (int i = 0; i < ObjectGroup::kMaxMembers; ++i) {
        objects.push_back(std::make_unique<kz::graphics::engine::DummyObject>());
        ASSERT_TRUE(group.addObject(objects.back().get()));
    }
    // The editor's game state, where its warnings reach the menus; the tick's other work done.
    zvtest::IdleGameState editing(GameState::TypeEditor);
    m_game->game->m_pGameState = &editing;
    m_editor->applyPendingFlags(false);
    drainRows();
    m_trace.clear();
    kz::graphics::engine::DummyObject first, second;
    EXPECT_FALSE(group.addObject(&first));
    EXPECT_FALSE(group.addObject(&second));
    m_editor->applyPendingFlags(false);
    take("two refusals in a tick");
    m_game->game->m_pGameState = nullptr;
    group.clear();
    zvtest::expectGolden("editorMenuCalls", lines);
}

} // namespace editor_track_flows_test
