#pragma once

// The packed sample data's headless race world, and the same world run as the editor game state
// runs it: an editor with its five states, the editor game state current (entered without its
// start, so that the test chooses the editor's steps), a control mapper of the test's own with the
// test drive's debug keys on a keyboard of player 0, and frames as the main loop runs them. The
// fixture tracks are the sample track 1 after an edit, written by the track's loader and loaded
// back as a file.

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameStateEditor.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/file/kzFileManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tools/racefixture/RaceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// The editor game state with the ticks of each route counted.
class CountingEditorGameState : public GameStateEditor {
public:
    int m_raceTicks = 0;
    int m_trackTicks = 0;

protected:
    void runRaceTick() override
    {
        ++m_raceTicks;
        GameStateEditor::runRaceTick();
    }
    void runTrackTick() override
    {
        ++m_trackTicks;
        GameStateEditor::runTrackTick();
    }
};

// The sample data's headless race world under a service registry of the test's own, with the
// sample track loaded after an edit, written by the track's loader and read back as a file.
class SampleRaceWorld : public testing::Test {
protected:
    void SetUp() override
    {
        m_data = std::make_shared<std::unique_ptr<PackedSampleData>>();
        auto data = m_data;
        const std::string extra = m_extraLibrary;
        racefixture::RaceFixture::DataSource source{[data, extra] {
                                                        *data = std::make_unique<PackedSampleData>();
                                                        if (!(*data)->open(ZV_DATA_PAK))
                                                            return false;
                                                        if (!extra.empty())
                                                            readLibraryText((*data)->library(), extra);
                                                        return true;
                                                    },
                                                    [data] { data->reset(); }};
        {
            LogCapture quiet;
            m_world = std::make_unique<racefixture::RaceFixture>(source);
        }
        ASSERT_TRUE(m_world->isMounted());
        ASSERT_TRUE(m_world->readBikes("pack0/bikes.xml"));
    }
    void TearDown() override
    {
        {
            LogCapture quiet;
            m_world.reset();
        }
        for (const kz::String& path : m_blocks)
            kz::file::unregisterMemoryBlock(path);
    }

    GameBase& game() { return m_world->game(); }
    Track& track() { return m_world->track(); }
    Bike* bike() { return track().getLocalBike(0); }
    PackedSampleData& data() { return **m_data; }

    // Track 1 after the edit, saved by the track's loader, loaded again as a file, and the sample
    // bike on it.
    void loadEditedSampleTrack(const std::function<void()>& edit)
    {
        LogCapture quiet;
        ASSERT_TRUE(m_world->load("tracks/track1.trk"));
        edit();
        if (testing::Test::HasFatalFailure())
            return;
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        ASSERT_EQ(m_world->loader().saveTrack(out, true), TrackLoader::kOk);
        m_bytes.emplace_back(out.getData(), out.getData() + out.getSize());
        const kz::String path =
            kz::file::registerMemoryBlock(m_bytes.back().data(), static_cast<int>(m_bytes.back().size()));
        ASSERT_FALSE(path.isEmpty());
        m_blocks.push_back(path);
        ASSERT_TRUE(m_world->load(path.getData()));
        ASSERT_NE(m_world->initSinglePlayer(racefixture::RaceFixture::kSampleBikeId), nullptr);
    }
    // A library object of the type placed on the track as the editor places it.
    kz::BaseObject* place(uint32_t type, const kz::Vector3<float>& at)
    {
        kz::BaseObject* object = track().createObject(type, 1, false);
        EXPECT_NE(object, nullptr) << type;
        if (object == nullptr)
            return nullptr;
        object->setPosition(at);
        // The track keeps the creation's reference.
        EXPECT_TRUE(track().addAndActivateObject(object, nullptr, nullptr, true, false));
        return object;
    }
    // Where the first local bike's checkpoint stands in the list; -1 without one.
    int32_t bikeCheckpoint() { return track().firstBikeCheckpointPosition(); }

    // Library entries in the library file's form, read after the sample library before the track
    // world files the entries (a derived fixture sets them before SetUp).
    static void readLibraryText(kz::graphics::engine::ObjectCollection& library, const std::string& text)
    {
        auto* bytes = new unsigned char[text.size()];
        std::copy(text.begin(), text.end(), bytes);
        // The stream owns the bytes.
        kz::MemoryStream stream(bytes, static_cast<int>(text.size()), 0);
        library.readCollection(stream, 0);
    }

    std::string m_extraLibrary;
    kz::ServiceRegistry m_services;
    std::shared_ptr<std::unique_ptr<PackedSampleData>> m_data;
    std::unique_ptr<racefixture::RaceFixture> m_world;
    std::vector<std::vector<unsigned char>> m_bytes;
    std::vector<kz::String> m_blocks;
};

class TestDriveWorld : public SampleRaceWorld {
protected:
    static constexpr uint32_t kFrameMicroseconds = 16667;

    void SetUp() override
    {
        SampleRaceWorld::SetUp();
        if (HasFatalFailure())
            return;
        createEditorStates();
        game().m_pEditor = new Editor();
        // As every start of work on a track leaves them.
        editor().setDebugKeysEnabled(true);
        m_gameState = new CountingEditorGameState();
        game().m_pGameState = m_gameState;
        m_events.addDevice(&m_keyboard);
        m_mapper.setEventOperator(&m_events);
        for (const uint32_t control :
             {EditorStateTestDrive::kControlPreviousCheckpoint, EditorStateTestDrive::kControlNextCheckpoint,
              EditorStateTestDrive::kControlNextDrivingLine, EditorStateTestDrive::kControlNextCamera})
            m_mapper.bind(control, m_keyboard.getId(), control);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        GameUtils::setActivePlayerSource([] { return 0u; });
        testDrive().setFrameTimeSource([this] { return m_now; });
    }
    void TearDown() override
    {
        if (m_world && game().m_pEditor != nullptr) {
            testDrive().setFrameTimeSource(nullptr);
            testDrive().setFullRun(false);
            game().m_pGameState = nullptr;
            delete m_gameState;
            delete game().m_pEditor;
            game().m_pEditor = nullptr;
            deleteEditorStates();
        }
        GameUtils::setActivePlayerSource(nullptr);
        kz::unregisterService(kz::ServiceGameControlMapper);
        m_events.removeDevice(&m_keyboard);
        SampleRaceWorld::TearDown();
    }

    Editor& editor() { return *game().m_pEditor; }
    EditorStateTestDrive& testDrive()
    {
        return *static_cast<EditorStateTestDrive*>(editorStates[EditorState::TypeTestDrive]);
    }

    // Track 1 with checkpoints added at x = -20 and 20 (five in all) and the lanes asked for.
    void loadFixtureTrack(int32_t lanes)
    {
        loadEditedSampleTrack([this, lanes] {
            for (const float x : {-20.0f, 20.0f})
                ASSERT_NE(place(Track::kTypeCheckpointMiddle, kz::Vector3<float>(x, 0.0f, 0.0f)), nullptr);
            track().getDrivingLines().setLineCount(lanes);
            track().getDrivingLines().update();
            track().refreshCheckpoints(false);
        });
        ASSERT_EQ(track().getCheckpoints().getCount(), 5);
        ASSERT_EQ(track().getDrivingLines().getLineCount(), lanes);
    }

    // One frame as the main loop runs it: the rows between frames, the editor game state's frame,
    // its logic tick, then the next frame's clock; the controls' edges last one frame.
    void frame()
    {
        game().m_pDelayedOperationQueue->processAll();
        m_gameState->prepareTick(true);
        m_gameState->tickLogic();
        m_mapper.clearPressed();
        m_mapper.clearReleased();
        m_world->advanceClock();
        m_now += kFrameMicroseconds;
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }
    // The control's key goes down and up again before the next frame.
    void press(uint32_t control)
    {
        m_mapper.onEvent(kz::event::DigitalControlEvent(&m_keyboard, control, 1));
        m_mapper.onEvent(kz::event::DigitalControlEvent(&m_keyboard, control, 0));
    }
    void enterTestDrive()
    {
        editor().setState(editorStates[EditorState::TypeMenu]);
        editor().setState(editorStates[EditorState::TypeTestDrive]);
    }
    // The menu calls of the path waiting on the Menu thread's first row.
    int32_t queuedMenuCalls(const std::string& path)
    {
        DelayedOperationQueue& rows = *game().m_pDelayedOperationQueue;
        int32_t found = 0;
        for (uint32_t i = 0; i < rows.getCount(FlashCallBacks::kMenuRow); ++i) {
            const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(FlashCallBacks::kMenuRow, i));
            found += call != nullptr && path == call->m_path.getData() ? 1 : 0;
        }
        return found;
    }

    CountingEditorGameState* m_gameState = nullptr;
    kz::event::EventManager m_events;
    kz::event::DeviceInfo m_keyboard{kz::event::DeviceInfo::ClassKeyboard, 0, 0};
    kz::controls::GameControlMapper m_mapper;
    uint32_t m_now = 5000000;
};

} // namespace zvtest
