#pragma once

#include "Source/Velby/tVelbySaveGame.h"
#include "Source/tLoadingHandshake.h"
#include "kz/thread/kzRunnable.h"

#include <atomic>
#include <cstdint>

namespace kz {
class FlashMenuHost;
class FlashMovie;
} // namespace kz

// The body of the "Loader" thread: while the game initialises on the main thread it keeps the
// loading screen's movie playing in a small frame loop of its own, then lets the movie play its
// exit, raises "screen closed" and waits for the back-end log-in. Its steps are virtual
// operations (tests replace them); without a movie the menu steps do nothing and the exit test
// answers "exited".
class LoadThreadClass : public kz::thread::Runnable {
public:
    // What the start-up hands over: the loading movie's host and the movie (null until the menu
    // player exists), and whether the platform runs offline (no log-in to wait for).
    struct Record {
        kz::FlashMenuHost* m_menuHost = nullptr;
        kz::FlashMovie* m_movie = nullptr;
        bool m_offline = false;
    };

    // The save data of this kind is the one the loader waits for.
    static constexpr int32_t kSaveDataKind = 5;
    // Each frame pauses twice; a stop request ends a pause at once.
    static constexpr uint32_t kFramePauseMs = 8;
    // The exit animation may take this long; after it the screen counts as closed anyway.
    static constexpr uint32_t kDefaultExitBoundMs = 10000;
    // The fixed sound step of the exit loop.
    static constexpr float kExitSoundStep = 0.016f;

    // The clock measures the owner's join deadline (the engine clock unless a test injects one).
    explicit LoadThreadClass(const Record& record,
                             kz::thread::ThreadLife::Clock clock = kz::thread::ThreadLife::Clock());
    // Forgets its save-data request, so that a request still queued never reaches it.
    ~LoadThreadClass() override;

    LoadThreadClass(const LoadThreadClass&) = delete;
    LoadThreadClass& operator=(const LoadThreadClass&) = delete;

    int32_t run() override;

    // The platform's answer to the save-data request.
    void OnVelbySaveGameComplete(int32_t kind, int32_t error);
    bool isSaveDataLoaded() const { return m_saveDataLoaded.load(std::memory_order_acquire); }

    LoadingHandshake& getHandshake() { return m_handshake; }
    void setExitBound(uint32_t milliseconds) { m_exitBoundMs = milliseconds; }

protected:
    // The clock of the frame loops, milliseconds.
    virtual uint64_t getMilliseconds();
    // The named steps, in the order run calls them.
    virtual void registerNatives();
    // Queues the load of the profile slot into its registered buffer (the platform wrapper's).
    virtual void requestSaveData();
    virtual void beginDisplayFrame();
    virtual void advanceMovie(float seconds);
    virtual void updateSoundAndPlatform(float soundStep);
    virtual void endDisplayFrame();
    virtual void callExitLoadingScreen();
    virtual bool hasLoadingScreenExited();
    virtual void releaseMovie();
    // Unless offline, pumps the platform wrapper until the save data has come (or a stop).
    virtual void tickPlatformClient();
    // Blocks in the back-end wrapper's WaitLogin, when there is a wrapper.
    virtual void waitForLogin();
    // The log-in's completion (signs the player in, binds the back-end services, tells the menus);
    // nothing while the program runs offline.
    virtual void tellLoginComplete();
    // Asks once for the network bandwidth, which the platform keeps, so that the usage tracking
    // has it at hand.
    virtual void cacheMachineValue();

    const Record& getRecord() const { return m_record; }

private:
    // One frame of either loop; soundStep < 0 updates the sound by the frame's own time. False
    // when a stop was requested.
    bool runFrame(float soundStep);

    // Hands the save queue's result to OnVelbySaveGameComplete.
    class SaveDataListener : public VelbySaveGame::ResultListener {
    public:
        explicit SaveDataListener(LoadThreadClass& owner) : m_owner(owner) {}
        void result(int32_t kind, int32_t error) override { m_owner.OnVelbySaveGameComplete(kind, error); }

    private:
        LoadThreadClass& m_owner;
    };

    Record m_record;
    LoadingHandshake m_handshake;
    SaveDataListener m_saveDataListener{*this};
    int32_t m_saveDataTotal = 0;
    uint64_t m_lastFrameTime = 0;
    uint32_t m_exitBoundMs = kDefaultExitBoundMs;
    std::atomic<bool> m_saveDataLoaded{false};
};
