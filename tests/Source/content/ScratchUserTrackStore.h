#pragma once

// A user-track manager over a scratch documents folder, with one worker and the process's storage
// device selected, installed with the track loader as the game's for its life.

#include "Source/content/tUserTrackManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzTime.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/support/ProcessStorageDevice.h"

#include <memory>

namespace zvtest {

class ScratchUserTrackStore {
public:
    // The folder and the storage device come first (a test fixture's member: before its set-up,
    // whose log sink the process's system must not come after); the manager with start().
    explicit ScratchUserTrackStore(const std::string& prefix) : m_documents(prefix) {}
    ~ScratchUserTrackStore() { stop(); }
    ScratchUserTrackStore(const ScratchUserTrackStore&) = delete;
    ScratchUserTrackStore& operator=(const ScratchUserTrackStore&) = delete;

    void start(GameBase& game, TrackLoader& loader, Track& track, DelayedOperationQueue& queue)
    {
        kz::time::initClock();
        m_ownThreads = kz::thread::ThreadManager::getInstance() == nullptr;
        if (m_ownThreads)
            kz::thread::ThreadManager::createInstance();
        m_pool.reset(kz::thread::WorkManager::create(1));
        m_store = std::make_unique<UserTrackManager>(&loader, &track, nullptr, m_pool.get(), &queue);
        m_game = &game;
        m_game->m_pTrackLoader = &loader;
        m_game->m_pUserTrackManager = m_store.get();
        m_storage.select();
    }
    // Lets the paused worker finish, then takes the manager out of the game and ends it.
    void stop()
    {
        if (m_game == nullptr)
            return;
        m_pool->setWorkerPaused(0, false);
        m_pool->waitUntilIdle();
        m_game->m_pUserTrackManager = nullptr;
        m_game->m_pTrackLoader = nullptr;
        m_game = nullptr;
        m_store.reset();
        m_pool.reset();
        if (m_ownThreads)
            kz::thread::ThreadManager::destroyInstance();
    }

    UserTrackManager& manager() { return *m_store; }
    kz::thread::WorkManager& pool() { return *m_pool; }

private:
    DocumentsFolder m_documents;
    ProcessStorageDevice m_storage;
    GameBase* m_game = nullptr;
    bool m_ownThreads = false;
    std::unique_ptr<kz::thread::WorkManager> m_pool;
    std::unique_ptr<UserTrackManager> m_store;
};

} // namespace zvtest
