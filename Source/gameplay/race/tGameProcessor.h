#pragma once

#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/replay/tPlaybackListener.h"
#include "Source/gameplay/track/tGamePlayListener.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzVector3.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

class Bike;
class Track;
class UserInputRecorder;

namespace kz::system {
class TimerManager;
}

// The race tick of single-player races, test drives, replays and the finished screen: the start
// countdown, the recorders and the track's tick in a fixed order, the bike the gameplay camera
// follows, and the track's and the input recorder's notices turned into menu calls. One object
// owned by the game object for the life of the process.
//
// runTickLogic runs on the Logic thread, prepareTick and onTimeout on the main thread between
// frames; the main loop keeps them apart, so nothing here locks. The timer base serves the leader
// timeout of online races.
class GameProcessor : public kz::system::SoftwareTimer,
                      public IGamePlayListener,
                      public IPlaybackListener,
                      public GameCameraController::BikeSource {
public:
    // How the followed bike is chosen (m_followMode).
    enum FollowMode : int32_t {
        FollowFirstLocal = 0,
        FollowLeader = 1,
        FollowLast = 2,
        FollowNext = 3,     // on a switch request
        FollowPrevious = 4, // on a switch request
    };

    // A reset with this flag leaves the camera and the followed bike alone.
    static constexpr uint32_t kResetKeepsCamera = 0x100;
    // After the first local finish of an online race the camera turns to the leader this late.
    static constexpr uint32_t kLeaderTimeoutMs = 2000;
    // Ticks per countdown second, and the countdown's length with and without a quick start.
    static constexpr int32_t kTicksPerSecond = 60;
    static constexpr int32_t kCountdownSeconds = 4;
    static constexpr int32_t kQuickCountdownSeconds = 1;

    // What the countdown display reads of one tick.
    struct CountdownInput {
        int32_t state = 0;           // the track's race state
        int32_t startTicks = 0;      // ticks since the track entered its starting state
        bool quickStart = false;     // a restart that counts one second instead of four
        int32_t multiplayerKind = 0; // 0 single player, 1 same screen, 2 online
        bool inRaceReset = false;    // the last reset was a fast one
        bool testDrive = false;      // the editor runs its test drive
        int32_t lastSecond = -1;     // m_lastCountdownSecond
    };
    // What the countdown display does in that tick.
    struct CountdownStep {
        bool moved = false; // lastSecond moved on, and the fields below apply
        int32_t lastSecond = -1;
        bool showStartCount = false;
        float startCount = 0.0f; // -1 shows no digit
        bool hideLoadingScreen = false;
        bool parkPointer = false; // the mouse pointer goes to the game window's corner
        bool go = false;          // "GO!\n" is logged
    };
    static CountdownStep decideCountdown(const CountdownInput& input);

    // A point of the world as the menus' 1280 x 720 reference screen places it.
    struct ScreenPoint {
        float x = 0.0f;
        float y = 0.0f;
        float depth = 0.0f;
    };
    static ScreenPoint toReferenceScreen(const kz::Matrix<float>& viewProjection, const kz::Vector3<float>& position);

    // The game object's processor, or null.
    static GameProcessor* ofGame();

    explicit GameProcessor(Track& track);
    ~GameProcessor() override;
    GameProcessor(const GameProcessor&) = delete;
    GameProcessor& operator=(const GameProcessor&) = delete;

    // Once after construction: listens to the track and the input recorder and sets the camera up.
    void init();

    // One 60 Hz logic tick.
    void runTickLogic();
    // Main thread, before the worker rows of a frame.
    void prepareTick(int32_t frameArgument);
    // The renderer's hooks of the states that show a track; nothing is drawn without a renderer.
    void tickRender();
    void tickParticles();
    void tickCuller();
    void tickMenu();

    void onTrackStateChanged(int32_t state);
    void onBikeRemoved(Bike& bike);
    void onLocalBikeFinished(Bike& bike);

    void updateFollowedBike();
    // The racing bike furthest along its driving line (the earlier of equals); the followed bike
    // when none races.
    Bike* findLeader() override;
    // The bike hindmost along its driving line among those neither crashed, over nor out of the
    // race; found tells whether one qualified (else the followed bike comes back).
    Bike* findLastBike(bool& found) override;
    Bike* findLastBike();
    // The same-screen rules' view of the field, by distance along the driving lines (the earlier
    // of equals): the racing bike furthest ahead, and the one furthest behind; null, and found
    // false, when no bike races.
    Bike* getLeadingBike() const;
    Bike* getLastBike(bool& found) const;
    void showFollowingLeader();
    // Follow mode and camera rates by the track's multiplayer kind.
    void setupCamera();
    // The gameplay camera's wish for this tick (1) or after a reset (0).
    virtual void updateCamera(int32_t tickFlag);

    // Leader timeout.
    void onTimeout(uint32_t now) override;

    void onTrackReset(uint32_t resetFlags, bool flag) override;
    void onBailoutCrash() override;
    void onCrash(const kz::Vector3<float>& position) override;
    void onCrashNoPosition() override;
    void onRaceEvent(int32_t value) override;

    void onPlaybackStarted() override;
    void onPlaybackFinished() override;
    void onPlaybackInput(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) override;

    Track& getTrack() const { return m_track; }
    Bike* getFollowedBike() const override { return m_followedBike; }
    // The track forgets the bike before it empties itself and after a load.
    void setFollowedBike(Bike* bike) { m_followedBike = bike; }
    int32_t getFollowMode() const { return m_followMode; }
    void setFollowMode(int32_t mode) { m_followMode = mode; }
    bool isFollowSwitchRequested() const { return m_followSwitchRequested; }
    void requestFollowSwitch() { m_followSwitchRequested = true; }
    // The online race-over control: follow the leader and look for it now.
    void followLeader();
    int32_t getLastCountdownSecond() const { return m_lastCountdownSecond; }
    void setLastCountdownSecond(int32_t second) { m_lastCountdownSecond = second; }
    bool isCameraResetPending() const { return m_camera.m_cameraResetPending; }

    // The timer manager of the leader timeout: the one the program polls unless one is set.
    void setTimerManager(kz::system::TimerManager* timers) { m_timers = timers; }

    // Camera smoothing state, read and written by the camera update.
    int32_t m_lastCountdownSecond = -1;
    GameCameraController::RaceState m_camera;
    bool m_followSwitchRequested = false;
    int32_t m_followMode = FollowFirstLocal;
    Bike* m_followedBike = nullptr;

protected:
    // The steps of the tick that other parts of the game fill.
    virtual void tickInputRecorder();
    virtual void sampleGhosts();
    virtual void runTrackTick();
    virtual void runMultiplayerRaceLogic();
    // The menu calls, queued for the Menu row.
    virtual void showStartCount(float count);
    virtual void setInGameLoadingScreen(bool visible);
    virtual void showFollowingLeaderName(const char* name);
    virtual void showBailoutSprite(int32_t kind, const ScreenPoint& point);

private:
    void showCountdown();
    bool editorInTestDrive() const;
    bool renderViewProjection(kz::Matrix<float>& out) const;
    const char* followedSessionMemberName() const;
    kz::system::TimerManager* timerManager() const;
    void stopLeaderTimeout();
    void resetCameraState();
    // The camera controller's rates and jump snapping.
    void setControllerRates(float targetRate, float positionRate);
    void setControllerJumpSnapping(bool on);
    // The game's camera controller and input recorder, or null.
    GameCameraController* controller() const;
    UserInputRecorder* inputRecorder() const;

    Track& m_track;
    kz::system::TimerManager* m_timers = nullptr;
    // The manager the leader timeout was started on, while it is pending.
    kz::system::TimerManager* m_timerOwner = nullptr;
};
