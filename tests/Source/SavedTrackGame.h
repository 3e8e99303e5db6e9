#pragma once

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundDoubles.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace zvtest {

// A game made without init (StartedGame) over the fixture's track, with the physics services,
// the object library and a scripted sound system registered, and a scratch folder mounted as the
// game's data that holds the empty track, saved by the track's loader, as "tracks/track12.trk".
class SavedTrackGameTest : public testing::Test {
protected:
    static constexpr uint16_t kSavedTrackId = 12;

    void SetUp() override
    {
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
        m_savedFiles = kz::file::g_fileManager;
        m_files = kz::file::createFileManager();
        kz::file::g_fileManager = m_files;
        ASSERT_TRUE(m_files->mountDirectory(kz::String(m_folder.path().c_str()), kz::String("game:")));
        m_files->addFlag(kz::file::FileManager::SearchAllDrives);
        m_track->setTrackLoader(m_loader.get());
        m_track->setRandomSource([] { return 7; });
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        ASSERT_EQ(m_loader->saveTrack(out, true), 0);
        m_folder.write("tracks/track12.trk", std::string(out.getData(), out.getData() + out.getSize()));
        m_game->adopt(*m_track);
    }
    void TearDown() override
    {
        leaveState();
        // The track goes before the game whose context it holds.
        m_loader.reset();
        m_track.reset();
        m_game.reset();
        kz::unregisterService(kz::ServiceSoundSystem);
        kz::unregisterService(kz::ServiceObjectCollection);
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    // The current state leaves as a switch leaves it, so that the track forgets its listener.
    void leaveState()
    {
        if (!m_game)
            return;
        if (GameState* state = m_game->game->m_pGameState) {
            LogCapture quiet;
            state->uninit();
            delete state;
            m_game->game->m_pGameState = nullptr;
        }
    }

    GameBase& game() { return *m_game->game; }
    DelayedOperationQueue& queue() { return m_game->queue(); }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    FakeClock m_clock{1000000};
    ScratchFolder m_folder{"savedtrack"};
    ScriptedSoundSystem m_sound;
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    kz::graphics::engine::ObjectCollection m_library;
    // The track asks the game it belongs to (the play state's switch, ...).
    std::unique_ptr<StartedGame> m_game = std::make_unique<StartedGame>();
    std::unique_ptr<Track> m_track = std::make_unique<Track>(m_game->game->worldContext());
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
};

} // namespace zvtest
