#pragma once

#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/track/tTrackLoadListener.h"

#include <atomic>
#include <cstdint>

class GameProcessor;
class Track;

// Riding a track, or watching the replay of a run (type 2): init queues the track load and sets
// the race up by game type; the ticks go to the race processor once the load has not failed.
// Track::startGame creates it and hands it over in a DOSwitchGameState.
class GameStatePlay : public GameState, public ITrackLoadListener {
public:
    // The reset flags of Track::reset this state reads.
    static constexpr uint32_t kNormalRun = 2;
    static constexpr uint32_t kReplayRun = 4;
    static constexpr uint32_t kReplaySetupBit = 4;
    // Game types, as the track numbers them.
    static constexpr int32_t kSinglePlayer = 0;
    static constexpr int32_t kLocalMultiplayer = 1;
    static constexpr int32_t kGlobalMultiplayer = 2;
    // The row and the frames of the track load, and the frame capture's period.
    static constexpr int32_t kTrackLoadRow = 4;
    static constexpr uint32_t kFrameCapturePeriodMs = 1000;
    // The replay controls of the active controller: slower and faster.
    static constexpr uint32_t kReplaySlowerControl = 10;
    static constexpr uint32_t kReplayFasterControl = 11;

    // packedTrack: the user-track flag in the low byte, the track id in the high 16 bits. Reset
    // flags 4 make the state a replay (type 2), anything else a ride (type 1).
    GameStatePlay(uint32_t packedTrack, int32_t gameType, uint32_t resetFlags);
    ~GameStatePlay() override = default;

    bool init() override;
    void uninit() override;
    void prepareTick(bool skipVisuals) override;
    void tickLogic() override;
    void tickParticles() override;
    void tickCuller() override;
    void tickRender() override;

    void notifyPreTrackLoad() override {}
    // Once per state after the first successful load: the countdown restarts and the track is
    // reset to its start with the state's reset flags.
    void notifyPostTrackLoad() override;
    void notifyTrackLoadResult(int32_t error, bool afterParsing) override;
    void notifyTrackSaveResult(int32_t) override {}

    // From Track::reset when a reset switches between riding and watching the replay: the riding
    // controls are mapped again for the new type.
    void setReplayMode(bool replay);

    // The replay speed step of the held controls: -1 slower, +1 faster, 0 for both or neither.
    static int32_t replaySpeedStep(bool slowerHeld, bool fasterHeld);

    int32_t getGameType() const { return m_gameType; }
    int32_t getLoadError() const { return m_loadError.load(std::memory_order_relaxed); }
    bool isUserTrack() const { return m_userTrack != 0; }
    uint16_t getTrackId() const { return m_trackId; }
    bool isResetDone() const { return m_resetDone; }
    uint32_t getResetFlags() const { return m_resetFlags; }
    bool isReplay() const { return m_replay; }
    uint32_t getPackedTrack() const { return (static_cast<uint32_t>(m_trackId) << 16) | m_userTrack; }

protected:
    // Neighbours not part of the game yet; each comment in the source says what it does.
    virtual void enterInGameStatistics();
    virtual void setupReplayVariables();
    virtual void sendTrackLoadResult(bool success);
    virtual void returnToLobby();
    virtual void sendTrackStop();
    virtual void startFrameCapture(uint32_t periodMs);
    virtual void stopFrameCapture();

private:
    // Whether a load failed: every tick that touches the world then stays away.
    bool loadFailed() const { return getLoadError() != 0; }
    // The race processor's step of a worker tick, unless the load failed.
    void forwardToProcessor(void (GameProcessor::*step)());

    int32_t m_gameType;
    // Written by the load listener on the main thread, read by the worker ticks of later frames.
    std::atomic<int32_t> m_loadError{0};
    uint8_t m_userTrack;
    uint16_t m_trackId;
    bool m_resetDone = false;
    uint32_t m_resetFlags;
    bool m_replay;
};
