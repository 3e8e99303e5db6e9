// The editor's whole-track flows on the packed sample data: the track ids and the files they name,
// loads through the Menu state with the next step and the menus' messages, the saves that fail
// before a job starts, the save messages, and the object browser's preview area.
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

    // Example 7 is not in the sample data: the file is never read.
    const size_t crateCount = crates().size();
    m_editor->loadTrack(7, true);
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

} // namespace editor_track_flows_test
