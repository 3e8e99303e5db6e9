// The start countdown, the race step and pausing.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/online/kzGameSession.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/window/winMessages.h"

namespace race_step {

constexpr float kRaceStep = 0.016666668f;
// Seconds of the networked countdown that are shown; the heat plate hides below this many ms.
constexpr int32_t kLastShownSecond = 3;
constexpr int32_t kHideHeatInfoMs = 3400;
// Menu requests of the networked countdown: the general one and the wait for the start timer.
constexpr int32_t kMenuRequestGeneral = 0;
constexpr int32_t kMenuRequestAwaitStart = 21;
// Time-left warnings: the plain ones, and every second from the urgent start to the limit.
constexpr uint32_t kPlainWarnings[] = {54000, 72000, 90000, 104400};
constexpr uint32_t kUrgentWarningsFrom = 106200;
constexpr uint32_t kTicksPerSecond = 60;

} // namespace race_step

void Track::pollTrackStart()
{
    const int32_t c = ++m_countdownTicks;
    if (m_gameType == GameTypeSinglePlayer) {
        int32_t limit = kCountdownPolls;
        if (m_shortCountdown != 0) {
            limit = kShortCountdownPolls;
            if (m_showCountdownAtOnce == 0 && c < kShortCountdownPolls)
                return;
            m_countdownVisible = 1;
        } else if ((kCountdownPolls - c) / 60 <= 2) {
            m_countdownVisible = 1;
        }
        if (c == limit) {
            setState(StateStarted);
            fireFirstBikeCheckpointTrigger(1);
        }
        return;
    }
    if (m_gameType != GameTypeLocalMultiplayer && m_gameType != GameTypeGlobalMultiplayer)
        return;
    networkCountdown();
    if (m_menuRequestSent == 0) {
        queueMenuRequest(race_step::kMenuRequestGeneral);
        m_menuRequestSent = 1;
    }
}

// The networked countdown follows the session: false while there is none or its race round is
// not active.
bool Track::networkCountdown()
{
    int32_t remainingMs = 0;
    switch (sessionCountdownStage(remainingMs)) {
    case SessionCountdown::None:
        return false;
    case SessionCountdown::RaceReached:
        // A round that starts without a shown countdown still takes the heat plate off the race; a
        // game that loads after the round started shows no plate over the race at all.
        m_menuRequestSent = 1;
        if (m_heatInfoHidden == 0) {
            hideHeatInfo();
            m_heatInfoHidden = 1;
        }
        rebaseLogicClockForRound();
        if (m_gameType == GameTypeGlobalMultiplayer)
            switchStateSynchroniserOn();
        setState(StateStarted);
        fireFirstBikeCheckpointTrigger(1);
        showCountdownValue(0);
        m_lastCountdownSecond = 0;
        return true;
    case SessionCountdown::StartTimer:
        showNetworkCountdown(remainingMs);
        return true;
    case SessionCountdown::AwaitingTimer:
        if (m_countdownTicks >= kShortCountdownPolls && !sessionEnteredState14())
            queueMenuRequest(race_step::kMenuRequestAwaitStart);
        return true;
    }
    return false;
}

void Track::showNetworkCountdown(int32_t remainingMs)
{
    if (remainingMs > 0 && remainingMs < race_step::kHideHeatInfoMs && m_heatInfoHidden == 0) {
        hideHeatInfo();
        m_heatInfoHidden = 1;
    }
    const int32_t second = (remainingMs + 999) / 1000;
    if (second == m_lastCountdownSecond)
        return;
    // The pointer leaves the view for the start; only inside the game window, while it has focus.
    platform::window::parkPointerInCorner();
    if (second >= 1 && second <= race_step::kLastShownSecond) {
        m_countdownVisible = 1;
        KZ_LOG_INFO("Updating race countdown for second %d\n", second);
        showCountdownValue(second);
        m_lastCountdownSecond = second;
    }
}

void Track::stepRace()
{
    // 1.
    if (m_raceTicks != static_cast<uint32_t>(m_resetTick))
        tellTriggersRaceStep();
    // 2.
    const bool allFinished = stepLocalBikes();
    if (m_gameMode == kGameModeSupercross)
        stepRemoteBikes();
    // 3.
    if (allFinished && m_allFinishedTick == kNoTick) {
        m_allFinishedTick = static_cast<int32_t>(m_raceTicks);
        unlockTestDriveAchievement();
    }
    // 4.
    applyForceObjects();
    pullObjectsToDrivingLines();
    // 5.
    if (auto* world = kz::getService<kz::BulletWorld>()) {
        world->setSolverIterations(m_solverIterations);
        world->stepSimulation(race_step::kRaceStep, m_subSteps, race_step::kRaceStep / static_cast<float>(m_subSteps));
    }
    if (m_gameType == GameTypeGlobalMultiplayer)
        stepMultiplayerSynchroniser();
    // A bike whose bodies went wrong in the step is taken out and asks for its reset.
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        m_localBikes[i]->checkBodies();
    // 6.
    applyEffectorForces(race_step::kRaceStep);
    updateContactSounds();
    applyWaterBuoyancy();
    // 7.
    if (m_gameType == GameTypeSinglePlayer)
        trackBestScore();
    // 8.
    if (!allFinished)
        showTimeLeftWarning();
    // 9.
    if (m_raceTicks < kRaceTickLimit)
        ++m_raceTicks;
}

void Track::trackBestScore()
{
    int64_t packed = 0;
    if (!bestScoreOfRun(packed) || packed <= m_bestScore)
        return;
    m_bestScore = packed;
    const kz::Vector3<float> focus = getFocusPosition();
    m_bestScorePosition[0] = focus.x;
    m_bestScorePosition[1] = focus.y;
    m_bestScorePosition[2] = focus.z;
}

bool Track::timeLeftWarningAt(uint32_t raceTicks, bool& urgent)
{
    urgent = false;
    if (raceTicks % race_step::kTicksPerSecond != 0)
        return false;
    if (raceTicks >= race_step::kUrgentWarningsFrom && raceTicks <= kRaceTickLimit) {
        urgent = true;
        return true;
    }
    for (uint32_t tick : race_step::kPlainWarnings) {
        if (raceTicks == tick)
            return true;
    }
    return false;
}

void Track::showTimeLeftWarning()
{
    bool urgent = false;
    if (timeLeftWarningAt(m_raceTicks, urgent))
        showTimeLeft(kRaceTickLimit - m_raceTicks, urgent);
}

void Track::setPauseMode(bool on)
{
    KZ_LOG_INFO("Pause mode set %d\n", on ? 1 : 0);
    if (on) {
        if (m_gameType == GameTypeSinglePlayer || m_gameType == GameTypeLocalMultiplayer)
            m_paused = 1;
        else
            m_pauseRequested = 1;
        m_heldReset.pausedByPlayer = isPaused() && !isEditorGameState();
    } else {
        m_paused = 0;
        m_pauseRequested = 0;
        const HeldReset held = m_heldReset;
        m_heldReset = HeldReset();
        if (held.held && (held.checkpoint == nullptr || m_checkpoints.contains(held.checkpoint)))
            reset(held.flags, held.checkpoint);
    }
    if (isPaused())
        stopVibration(false);
}

void Track::fireFirstBikeCheckpointTrigger(int32_t value)
{
    if (Bike* bike = getLocalBike(0))
        bike->notifyCheckpointTrigger(value);
}

// The localised "TIME_LEFT" text with the time left goes to the menus (urgent or not).
void Track::showTimeLeft(uint32_t ticksLeft, bool urgent)
{
    worldNotices().timeLeftWarning(ticksLeft, urgent);
}

// The menus show the countdown second of the session's start.
void Track::showCountdownValue(int32_t second)
{
    MPGameCallbacks::showStartCount(second);
}

void Track::hideHeatInfo()
{
    MPGameCallbacks::hideHeatInfo();
}

// A multiplayer request of the kind, run between frames without delay.
void Track::queueMenuRequest(int32_t kind)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return;
    game->m_pDelayedOperationQueue->queueOperation(new DOMPMenuRequest(static_cast<uint32_t>(kind), 0, 0),
                                                    DOMPMenuRequest::kRow, 0);
}

// The running game mode's score values, packed. Without a game mode: none.
bool Track::bestScoreOfRun(int64_t& packed) const
{
    GameBase* game = GameBase::getInstance();
    IGameMode* mode = game != nullptr && game->m_pGameModeSupport != nullptr
                          ? game->m_pGameModeSupport->getCurrentGameMode()
                          : nullptr;
    if (mode == nullptr)
        return false;
    packed = static_cast<int64_t>(mode->packScore(mode->getScoreValue(0), mode->getScoreValue(1)));
    return true;
}

// Platform achievement 18: a test drive of a user-made track in the editor, its driving-line
// master holding more than four control points.
void Track::unlockTestDriveAchievement()
{
    constexpr int32_t kTestDriveAchievement = 18;
    constexpr int kMinControlPoints = 4;
    const Editor* editor = Editor::current();
    if (editor == nullptr || !editor->isTestDriving() || !editor->isUserMadeTrack() ||
        m_drivingLines.getMasterLine().getControlPoints().getCount() <= kMinControlPoints)
        return;
    VelbyWrapper::unlockIfRunning(kTestDriveAchievement);
}

// The trigger system's race notice with 0.
void Track::tellTriggersRaceStep()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->onRaceEvent(0);
}

// Every local bike ticks; true when all of them have the finished flag. Without bikes: false.
bool Track::stepLocalBikes()
{
    bool allFinished = m_localBikeCount > 0;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        m_localBikes[i]->update();
        allFinished = allFinished && m_localBikes[i]->hasFlag(Bike::FlagRaceOver);
    }
    return allFinished;
}

// The per-step update of every remote bike (supercross): its engine sounds follow its image.
void Track::stepRemoteBikes()
{
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
        m_remoteBikes[i]->updateEngineSounds();
}

// Where the race flow's session stands in the start of its round. Without a session, or outside
// its round: none.
Track::SessionCountdown Track::sessionCountdownStage(int32_t& remainingMs) const
{
    remainingMs = 0;
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    const kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    if (session == nullptr || !session->isRoundActive())
        return SessionCountdown::None;
    if (session->isStateReached(kz::online::GameSession::StateRoundStarted) &&
        !session->isStateReached(kz::online::GameSession::StateRoundEnded))
        return SessionCountdown::RaceReached;
    if (!session->hasStartTimer())
        return SessionCountdown::AwaitingTimer;
    remainingMs = session->getStartTimerRemaining();
    return SessionCountdown::StartTimer;
}

// Whether the race flow's session has entered its round (RoundStarted). Without one: no.
bool Track::sessionEnteredState14() const
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    return session != nullptr && session->isStateSet(kz::online::GameSession::StateRoundStarted);
}

// The logic clock starts the round the session's offset from now.
void Track::rebaseLogicClockForRound()
{
    worldContext().logicClock().resetLogicTime(m_roundTimeOffset);
}

// The multiplayer state synchroniser is switched on. Without the subsystem: nothing.
void Track::switchStateSynchroniserOn()
{
    if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
        multiplayer->getStateSynchronizer().activate();
}

// One step of the multiplayer state synchroniser (nothing while it is off). The remote bikes'
// images take their states now; their scene objects move at the frame's hand-over.
void Track::stepMultiplayerSynchroniser()
{
    if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance()) {
        multiplayer->getStateSynchronizer().update();
        FrameHandOver::post(m_remoteBikePlacement);
    }
}
