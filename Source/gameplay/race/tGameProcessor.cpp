/*
 * Runs one race tick in a fixed order and turns what happens in the race into camera moves and
 * menu notices. runTickLogic advances the countdown display, then, unless the track is paused, the
 * input recorder and ghost samples, the track, the followed bike with the multiplayer rules, and
 * last the camera. prepareTick handles a pending camera reset before a frame. The followed bike,
 * the follow mode and the camera state link the parts: resets, bike removals and the leader
 * timeout change them, and the next camera update reads them. init must run once after
 * construction, since it registers the listeners and sets the camera up.
 */
#include "Source/gameplay/race/tGameProcessor.h"

#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"
#include "platform/window/winMessages.h"

#include <algorithm>
#include <cstdlib>

namespace game_processor {

// Bounds the leader and hindmost searches start from.
constexpr float kNoLeaderBound = -1.0e38f;
constexpr float kNoLastBound = 1.0e38f;
// Flags of a bike that no longer counts for the hindmost bike.
constexpr uint32_t kNotLastFlags = Bike::FlagCrashProcessed | Bike::FlagRaceOver | Bike::FlagOutOfRace;
// Camera controller rates: the processor's own, and those of a same-screen race.
constexpr float kTargetRate = 0.03f;
constexpr float kPositionRate = 0.1f;
constexpr float kSplitTargetRate = 0.07f;
constexpr float kSplitPositionRate = 0.1f;
// The menus' reference screen, by halves.
constexpr float kHalfScreenWidth = 640.0f;
constexpr float kHalfScreenHeight = 360.0f;
// Overlay sprites: a bailed-out rider's crash, any other crash.
constexpr int32_t kBailoutSprite = 0;
constexpr int32_t kCrashSprite = 1;

// Every bike of the race: the local bikes, then the remote ones.
uint32_t collectBikes(const Track& track, Bike* (&bikes)[2 * Track::kMaxBikes])
{
    // Local bikes come first and keep their track order, which decides ties in the searches below
    // and the order in which FollowNext and FollowPrevious walk the field. Entries behind the
    // returned count are not written.
    uint32_t count = 0;
    for (uint32_t i = 0; i < track.getLocalBikeCount(); ++i)
        bikes[count++] = track.getLocalBike(i);
    for (uint32_t i = 0; i < track.getRemoteBikeCount(); ++i)
        bikes[count++] = track.getRemoteBike(i);
    return count;
}

} // namespace game_processor

using namespace game_processor;

// ---- Countdown ----

GameProcessor::CountdownStep GameProcessor::decideCountdown(const CountdownInput& input)
{
    // A pure decision: it reads only its input and touches neither track nor menus. showCountdown
    // collects the input and carries out the step. A step returned with moved false asks for
    // nothing.
    CountdownStep step;
    step.lastSecond = input.lastSecond;
    const int32_t count = input.quickStart ? kQuickCountdownSeconds : kCountdownSeconds;
    // Whole seconds by integer division, so 59 ticks give 0, 60 give 1 and 130 give 2. The sign of
    // the tick count makes no difference.
    const int32_t seconds = std::abs(input.startTicks) / kTicksPerSecond;
    // Three reasons to do nothing: the race is not starting yet, the display has already ended
    // (its second lies past the count), or this second was already handled. With 130 ticks and a
    // last second of 1 the step moves to 2; at 131 ticks it is still 2 and nothing happens. A last
    // second of -1 lets second 0 through.
    if (input.state < Track::StateStarting || input.lastSecond > count || seconds <= input.lastSecond)
        return step;
    // The end mark set below is 5 for the full countdown and 2 for the quick one. Both exceed
    // their count, so the check above turns away every later tick.
    step.moved = true;
    // Once the race runs the display ends for good, until a reset sets the second back.
    step.lastSecond = input.state == Track::StateStarted ? count + 1 : seconds;

    // Digits and the parked pointer belong to single-player races whose last reset was not a fast
    // one. The loading screen and the log line further down are decided for every kind of race.
    if (input.multiplayerKind == Track::GameTypeSinglePlayer && !input.inRaceReset) {
        if (!input.quickStart) {
            step.showStartCount = true;
            // Counts down from 4: second 0 shows 4, second 1 shows 3, and second 4 shows 0.
            step.startCount = static_cast<float>(count - seconds);
        } else if (seconds == 0) {
            // The quick start has no digits to count: second 0 sends -1, which shows none, and
            // second 1 goes straight to 0.
            step.hideLoadingScreen = true;
            step.showStartCount = true;
            step.startCount = -1.0f;
        } else if (seconds == 1) {
            step.showStartCount = true;
            step.startCount = 0.0f;
        }
        step.parkPointer = true;
    }

    // Reached at second 4, or at second 1 of a quick start. The loading screen goes away here only
    // for a test drive; otherwise the earlier seconds of the starting state have asked for that.
    if (seconds >= count) {
        step.go = true;
        if (input.testDrive)
            step.hideLoadingScreen = true;
    } else if (input.state == Track::StateStarting) {
        step.hideLoadingScreen = true;
    }
    return step;
}

// Takes one snapshot of the track, lets decideCountdown judge it and applies the result. It runs
// each tick, but acts only when the second has moved on.
void GameProcessor::showCountdown()
{
    CountdownInput input;
    input.state = m_track.getState();
    input.startTicks = m_track.getCountdownTicks();
    input.quickStart = m_track.isShortCountdown();
    input.multiplayerKind = m_track.getGameType();
    input.inRaceReset = m_track.isCountdownShownAtOnce();
    input.lastSecond = m_lastCountdownSecond;
    // Only the ends of the countdown ask the editor.
    input.testDrive = input.state >= Track::StateStarting && editorInTestDrive();
    const CountdownStep step = decideCountdown(input);
    if (!step.moved)
        return;
    // The new second is kept even when the step shows nothing, as in online races; otherwise the
    // same second would be decided again on the next tick.
    m_lastCountdownSecond = step.lastSecond;
    if (step.showStartCount)
        showStartCount(step.startCount);
    if (step.parkPointer)
        platform::window::parkPointerInCorner();
    if (step.go)
        KZ_LOG_INFO("GO!\n");
    if (step.hideLoadingScreen)
        setInGameLoadingScreen(false);
}

// ---- Construction and the tick ----

GameProcessor* GameProcessor::ofGame()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pGameProcessor : nullptr;
}

GameProcessor::GameProcessor(Track& track) : m_track(track) {}

GameProcessor::~GameProcessor()
{
    // The manager keeps a pending timer until it falls due.
    stopLeaderTimeout();
    // The controller outlives the race tick: it must not ask a deleted processor for its bikes.
    GameCameraController* camera = controller();
    // Only this object's own registration is withdrawn; another bike source set in the meantime
    // stays in place.
    if (camera != nullptr && camera->getBikeSource() == this)
        camera->setBikeSource(nullptr);
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->removePlaybackListener(*this);
}

void GameProcessor::init()
{
    m_track.addCrashListener(this);
    if (GameCameraController* camera = controller())
        camera->setBikeSource(this);
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->addPlaybackListener(*this);
    // Must precede setupCamera, which replaces these rates with the split ones for a same-screen
    // race. In the other order the defaults would win.
    setControllerRates(kTargetRate, kPositionRate);
    setupCamera();
    resetCameraState();
    m_camera.m_cameraCut = false;
}

// The countdown is looked at before the pause check, so it is also evaluated in a paused tick.
// Everything after that check stands still during a pause.
void GameProcessor::runTickLogic()
{
    // 1.
    showCountdown();
    // 2.
    if (m_track.isPaused())
        return;
    // 3. Only through the recorder does riding input reach the bikes.
    const Track::State state = m_track.getState();
    // The recorder runs before the track's tick, so the bikes ride this tick with this tick's
    // input. Locally finished races go on recording or playing back, as other bikes may still be
    // riding.
    if (state == Track::StateStarted || state == Track::StateLocallyFinished) {
        tickInputRecorder();
        sampleGhosts();
    }
    // 4.
    runTrackTick();
    // 5.
    const Track::GameType kind = m_track.getGameType();
    // The bike is chosen after the track has moved, so the leader is judged by this tick's
    // positions and the camera below already sees the choice. In single player the followed bike
    // is not chosen anew each tick; it changes through prepareTick after a reset, or when a bike
    // is removed.
    if (kind == Track::GameTypeLocalMultiplayer || kind == Track::GameTypeGlobalMultiplayer) {
        updateFollowedBike();
        runMultiplayerRaceLogic();
    }
    // 6.
    updateCamera(1);
}

void GameProcessor::prepareTick(int32_t frameArgument)
{
    // After a reset the followed bike may be stale or null, so it is chosen again before the
    // camera is placed. The 0 tells the camera update that this is a reset and not a tick.
    if (m_camera.m_cameraResetPending) {
        updateFollowedBike();
        updateCamera(0);
    }
    m_track.prepareRaceFrame(frameArgument);
    if (TrackRenderer* renderer = m_track.getRenderer())
        renderer->prepareFrame(frameArgument != 0);
}

void GameProcessor::runTrackTick()
{
    // The world is updated second, so it follows the state the race logic has just produced.
    m_track.runTickLogic();
    m_track.updateWorld();
}

// One tick of recording or playback: the only road by which riding input reaches the bikes.
void GameProcessor::tickInputRecorder()
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->tick();
}

// Every local bike's ghost sample of this tick.
void GameProcessor::sampleGhosts()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pBikeMovementRecorder != nullptr)
        game->m_pBikeMovementRecorder->sample(m_track);
}

// The current multiplayer processor's race rules of the tick. Without one nothing happens.
void GameProcessor::runMultiplayerRaceLogic()
{
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->tickRules();
}

// The gameplay camera's wish from the camera objects and the followed bike, handed to the game's
// camera controller; without a controller there is no camera to move.
void GameProcessor::updateCamera(int32_t tickFlag)
{
    if (GameCameraController* camera = controller())
        camera->updateCamera(m_track, tickFlag, m_camera);
}

void GameProcessor::setControllerRates(float targetRate, float positionRate)
{
    if (GameCameraController* camera = controller()) {
        camera->setTargetRate(targetRate);
        camera->setPositionRate(positionRate);
    }
}

void GameProcessor::setControllerJumpSnapping(bool on)
{
    if (GameCameraController* camera = controller())
        camera->setSnapOnJump(on);
}

GameCameraController* GameProcessor::controller() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pCameraController : nullptr;
}

UserInputRecorder* GameProcessor::inputRecorder() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserInputRecorder : nullptr;
}

void GameProcessor::tickRender()
{
    if (TrackRenderer* renderer = m_track.getRenderer())
        renderer->renderFrame();
}

void GameProcessor::tickParticles()
{
    if (TrackRenderer* renderer = m_track.getRenderer())
        renderer->updateParticles();
}

void GameProcessor::tickCuller()
{
    if (TrackRenderer* renderer = m_track.getRenderer())
        renderer->cullFrame();
}

// The Menu thread's hook: every terrain of the track (the first world object first) takes the track
// renderer's three current lighting values into its foliage map where they differ, then streams
// its foliage cells around the renderer's camera. Without a renderer or its camera there is nothing
// to update.
void GameProcessor::tickMenu()
{
    TrackRenderer* renderer = m_track.getRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    if (camera == nullptr)
        return;
    float values[3];
    renderer->getLightingValues(values);
    const kz::DynamicArray<kz::graphics::engine::TerrainObject*> terrains = m_track.getTerrains();
    for (int32_t i = 0; i < int32_t(terrains.getCount()); ++i) {
        kz::graphics::engine::TerrainObject* terrain = terrains[i];
        float* kept = terrain->getFoliageMap().m_rendererValues;
        // The values are written only on a difference, and before updateFoliage, so the foliage
        // update of the same pass already works with the new ones.
        if (!std::equal(values, values + 3, kept))
            std::copy(values, values + 3, kept);
        terrain->updateFoliage(*camera);
    }
}

// The render camera's view-projection; false without a renderer.
bool GameProcessor::renderViewProjection(kz::Matrix<float>& out) const
{
    // On false, out is left as it was, so callers must test the result before using the matrix.
    const TrackRenderer* renderer = m_track.getRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    if (camera == nullptr)
        return false;
    out = camera->getViewProjection();
    return true;
}

// Without an editor: no.
bool GameProcessor::editorInTestDrive() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isTestDriving();
}

void GameProcessor::showStartCount(float count)
{
    // The display takes a small signed number; the whole values decideCountdown produces, such as
    // 4, 0 or -1, pass through the cast unchanged.
    worldNotices().startCount(static_cast<int8_t>(count));
}

void GameProcessor::setInGameLoadingScreen(bool visible)
{
    worldNotices().inGameLoadingScreen(visible);
}

void GameProcessor::showFollowingLeaderName(const char* name)
{
    worldNotices().followingLeader(name);
}

// The menus show the sprite two Menu passes later, where the point then lies on their screen.
void GameProcessor::showBailoutSprite(int32_t kind, const ScreenPoint& point)
{
    worldNotices().overlaySprite(point.x, point.y, point.depth, kind == kBailoutSprite);
}

// The race flow's session member at the followed bike's number: its name once it has joined, else
// the empty string. Without a session: the empty string.
const char* GameProcessor::followedSessionMemberName() const
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    if (session == nullptr || m_followedBike == nullptr)
        return "";
    // The bike's number doubles as the session's slot index, so it is checked against the member
    // limit before the slot is read.
    const uint32_t number = m_followedBike->getBikeNumber();
    if (number >= static_cast<uint32_t>(kz::network::MessagingGroup::kMaxMembers))
        return "";
    const kz::network::MessagingGroup::Member& member = session->getSlot(static_cast<int>(number));
    return member.m_state >= kz::online::GameSession::kMemberJoined ? member.getUserName() : "";
}

// ---- The followed bike ----

void GameProcessor::updateFollowedBike()
{
    switch (m_followMode) {
    case FollowFirstLocal:
        m_followedBike = m_track.getLocalBike(0);
        break;
    case FollowLeader: {
        // The old bike has to be compared before it is overwritten, because the name is announced
        // only when the leader changes. Otherwise the notice would go out on every tick. A
        // simulated leader is followed without an announcement.
        Bike* leader = findLeader();
        const bool changed = leader != m_followedBike;
        m_followedBike = leader;
        if (changed && leader != nullptr && !leader->isSimulated())
            showFollowingLeader();
        break;
    }
    case FollowLast:
        m_followedBike = findLastBike();
        break;
    case FollowNext:
    case FollowPrevious:
        // Next and previous move one bike per request; without a request the followed bike stays.
        // The search stops at n when that bike is not in the field, and the first bike is taken
        // instead. Adding n before subtracting 1 keeps the unsigned index from wrapping below
        // zero: with 3 bikes, previous from 0 gives (0 + 3 - 1) % 3 = 2, and next from 2 gives 0.
        if (m_followSwitchRequested) {
            Bike* bikes[2 * Track::kMaxBikes] = {};
            const uint32_t n = collectBikes(m_track, bikes);
            uint32_t index = 0;
            while (index < n && bikes[index] != m_followedBike)
                ++index;
            if (n == 0)
                m_followedBike = nullptr;
            else if (index == n)
                m_followedBike = bikes[0];
            else
                m_followedBike = bikes[m_followMode == FollowNext ? (index + 1) % n : (index + n - 1) % n];
        }
        break;
    default:
        break;
    }
    // The request is used up in every mode, so one made while following the leader does not cause
    // a jump after a later change to next or previous.
    m_followSwitchRequested = false;
}

Bike* GameProcessor::findLeader()
{
    Bike* bikes[2 * Track::kMaxBikes] = {};
    const uint32_t n = collectBikes(m_track, bikes);
    // Starting from the followed bike keeps the camera where it is when nobody races. The result
    // can therefore be a bike that is not racing, or null.
    Bike* leader = m_followedBike;
    float bound = kNoLeaderBound;
    for (uint32_t i = 0; i < n; ++i) {
        if (bikes[i]->isRacing() && bikes[i]->getLinePosition() > bound) {
            leader = bikes[i];
            bound = bikes[i]->getLinePosition();
        }
    }
    return leader;
}

Bike* GameProcessor::findLastBike(bool& found)
{
    Bike* bikes[2 * Track::kMaxBikes] = {};
    const uint32_t n = collectBikes(m_track, bikes);
    Bike* last = m_followedBike;
    float bound = kNoLastBound;
    found = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The strict comparison keeps the earlier of two level bikes. Once a bike carries one of
        // the excluded flags it is passed over, even if it lies furthest back.
        if (!bikes[i]->hasFlag(kNotLastFlags) && bikes[i]->getLinePosition() < bound) {
            last = bikes[i];
            bound = bikes[i]->getLinePosition();
            found = true;
        }
    }
    return last;
}

Bike* GameProcessor::findLastBike()
{
    bool found = false;
    return findLastBike(found);
}

Bike* GameProcessor::getLeadingBike() const
{
    Bike* bikes[2 * Track::kMaxBikes] = {};
    const uint32_t n = collectBikes(m_track, bikes);
    // Unlike findLeader this measures line distance instead of line position and starts from null,
    // so the camera's choice never leaks into the race rules.
    Bike* leader = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (bikes[i]->isRacing() && (leader == nullptr || bikes[i]->getLineDistance() > leader->getLineDistance()))
            leader = bikes[i];
    }
    return leader;
}

Bike* GameProcessor::getLastBike(bool& found) const
{
    Bike* bikes[2 * Track::kMaxBikes] = {};
    const uint32_t n = collectBikes(m_track, bikes);
    // The null check lets the first racing bike in whatever its distance; later ones must be
    // strictly further behind.
    Bike* last = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (bikes[i]->isRacing() && (last == nullptr || bikes[i]->getLineDistance() < last->getLineDistance()))
            last = bikes[i];
    }
    found = last != nullptr;
    return last;
}

void GameProcessor::showFollowingLeader()
{
    // An empty name is still sent when there is no followed bike or no joined member behind it.
    const char* name = m_followedBike != nullptr ? followedSessionMemberName() : "";
    showFollowingLeaderName(name);
}

void GameProcessor::followLeader()
{
    // Only the mode and the request are set here; the bike itself changes at the next
    // updateFollowedBike.
    m_followMode = FollowLeader;
    m_followSwitchRequested = true;
}

void GameProcessor::setupCamera()
{
    // Snapping is switched off first, and the two multiplayer kinds switch it on again, so a
    // single-player race does not inherit it from the race before.
    setControllerJumpSnapping(false);
    switch (m_track.getGameType()) {
    case Track::GameTypeSinglePlayer:
        m_followMode = FollowFirstLocal;
        break;
    case Track::GameTypeGlobalMultiplayer:
        m_followMode = FollowFirstLocal;
        setControllerJumpSnapping(true);
        break;
    case Track::GameTypeLocalMultiplayer:
        // All bikes share one screen here, so the split zoom and pan left by the last race are
        // cleared, the leader is followed and the split rates replace those set in init.
        m_camera.m_splitZoom = 0.0f;
        m_camera.m_splitPan = kz::Vector3<float>();
        m_followMode = FollowLeader;
        setControllerRates(kSplitTargetRate, kSplitPositionRate);
        setControllerJumpSnapping(true);
        break;
    }
    m_followSwitchRequested = true;
}

void GameProcessor::resetCameraState()
{
    m_camera.m_cameraHeight = 0.0f;
    m_camera.m_cameraOffset = kz::Vector3<float>();
    m_camera.m_cameraVelocity = kz::Vector3<float>();
}

// ---- The track's notices ----

void GameProcessor::onTrackStateChanged(int32_t state)
{
    // Only a mark: the camera is placed by prepareTick, before the next frame.
    if (state == Track::StateStarting)
        m_camera.m_cameraResetPending = true;
}

void GameProcessor::onTrackReset(uint32_t resetFlags, bool flag)
{
    (void)flag;
    // The early return also leaves the countdown's last second alone, so a reset with this flag
    // does not start the countdown display over.
    if ((resetFlags & kResetKeepsCamera) != 0)
        return;
    m_camera.m_cameraResetPending = true;
    // With -1, second 0 counts as new again, which reopens a display that had ended at count + 1.
    m_lastCountdownSecond = -1;
    resetCameraState();
    setupCamera();
}

void GameProcessor::onBikeRemoved(Bike& bike)
{
    KZ_LOG_INFO("Bike %u removed -- resolving if followed bike needs to be updated\n", bike.getBikeNumber());
    if (&bike != m_followedBike) {
        KZ_LOG_INFO("\tno update needed!\n");
        return;
    }
    // The removed bike has to be replaced before the update. The searches fall back on the
    // followed bike when no other qualifies, and next and previous leave it alone without a
    // request, so the pointer to the removed bike could otherwise survive.
    m_followedBike = m_track.getLocalBike(0);
    updateFollowedBike();
    KZ_LOG_INFO("\tnew bike followed: %u\n", m_followedBike != nullptr ? m_followedBike->getBikeNumber() : 0u);
}

void GameProcessor::onLocalBikeFinished(Bike& bike)
{
    if (m_track.getGameType() != Track::GameTypeGlobalMultiplayer || !bike.hasFlag(Bike::FlagFinishReached))
        return;
    // With every bike finished there is nobody left to watch. A pending timer is left to run, so a
    // second local finish does not push the switch back.
    if (m_track.countBikesNotFinished() == 0 || isPending())
        return;
    kz::system::TimerManager* timers = timerManager();
    if (timers == nullptr)
        return;
    KZ_LOG_INFO("Adding timeout of %umsec for following leader\n", kLeaderTimeoutMs);
    setPeriod(kLeaderTimeoutMs);
    timers->startOneShotTimer(this);
    // The manager is remembered because setTimerManager may change the choice before the timer
    // falls due, and the timer must be stopped where it was started.
    m_timerOwner = timers;
}

void GameProcessor::onTimeout(uint32_t now)
{
    (void)now;
    // The one-shot timer has run out, so there is nothing left for stopLeaderTimeout to stop.
    m_timerOwner = nullptr;
    KZ_LOG_INFO("Setting new leader!\n");
    // If the mode has changed during the wait, for example through followLeader, that choice
    // stands.
    if (m_followMode != FollowFirstLocal)
        return;
    m_followMode = FollowLeader;
    updateFollowedBike();
    // updateFollowedBike announces a leader only on a change; this call sends the name even if the
    // leader was already being followed.
    showFollowingLeader();
}

kz::system::TimerManager* GameProcessor::timerManager() const
{
    // A manager set from outside takes precedence; otherwise the system's own is used, or null
    // when there is no system, in which case no timeout is started.
    if (m_timers != nullptr)
        return m_timers;
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? &system->getTimerManager() : nullptr;
}

void GameProcessor::stopLeaderTimeout()
{
    // A null owner means no timeout is pending, so calling this without one, as the destructor
    // may, does nothing.
    if (m_timerOwner != nullptr)
        m_timerOwner->stopTimer(this);
    m_timerOwner = nullptr;
}

// ---- Crash overlays ----

GameProcessor::ScreenPoint GameProcessor::toReferenceScreen(const kz::Matrix<float>& viewProjection,
                                                            const kz::Vector3<float>& position)
{
    const kz::Vector3<float> ndc = viewProjection.transformProjectVector(position);
    // Projected x and y run from -1 to 1 across the view, with y pointing up, while the reference
    // screen's y points down. So (0, 0) lands on (640, 360), (1, 1) on (1280, 0) and (-1, -1) on
    // (0, 720). Points out of view land outside these bounds and are not clamped; the depth passes
    // through unchanged.
    return ScreenPoint{(ndc.x + 1.0f) * kHalfScreenWidth, kHalfScreenHeight - ndc.y * kHalfScreenHeight, ndc.z};
}

void GameProcessor::onBailoutCrash()
{
    kz::Matrix<float> viewProjection;
    // The bail-out notice brings no position, so the sprite is placed at the followed bike's body,
    // whichever bike crashed. Without that bike or a render camera no sprite is shown.
    if (m_followedBike == nullptr || !renderViewProjection(viewProjection))
        return;
    showBailoutSprite(kBailoutSprite, toReferenceScreen(viewProjection, m_followedBike->getBikeBodyPosition()));
}

void GameProcessor::onCrash(const kz::Vector3<float>& position)
{
    kz::Matrix<float> viewProjection;
    if (!renderViewProjection(viewProjection))
        return;
    showBailoutSprite(kCrashSprite, toReferenceScreen(viewProjection, position));
}

void GameProcessor::onCrashNoPosition()
{
    // The followed bike's head stands in for the missing position, and the rest is an ordinary
    // crash with its own sprite.
    if (m_followedBike != nullptr)
        onCrash(m_followedBike->getHeadPosition());
}

void GameProcessor::onRaceEvent(int32_t value)
{
    (void)value;
}

// ---- Playback ----

void GameProcessor::onPlaybackStarted()
{
    worldNotices().replayButtonsVisible(true);
}

void GameProcessor::onPlaybackFinished()
{
    worldNotices().replayButtonsVisible(false);
}

void GameProcessor::onPlaybackInput(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    // The values are narrowed to what the notice carries: the first two keep 0 to 255, the next
    // two -128 to 127, and the last two count as pressed for anything but 0.
    worldNotices().replayButtons(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<int8_t>(c),
                                 static_cast<int8_t>(d), e != 0, f != 0);
}
