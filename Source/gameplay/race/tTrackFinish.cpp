// The finish of a local bike and of the whole race, and the ranking record of a bike.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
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
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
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
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

namespace race_finish {

constexpr int32_t kFinishLocalBike = 0;
constexpr int32_t kFinishRace = 1;
constexpr float kRankingDistanceScale = 10000.0f;
constexpr uint32_t kRankingNotCompleted = 0x2;

} // namespace race_finish

void Track::trackFinishedInternal(int32_t kind, bool didNotFinish, Bike* bike)
{
    const State state = getState();
    if (state != StateStarted && state != StateLocallyFinished)
        return;
    // The operation that carries the bike does not hold it: one that left the track is not touched.
    if (bike != nullptr && !isTrackBike(bike)) {
        KZ_LOG_WARNING("Finish %d for a bike that left the track\n", kind);
        return;
    }
    if (bike == nullptr && m_localBikeCount > 0)
        bike = m_localBikes[0];
    if (didNotFinish)
        m_didNotFinish = 1;
    if (kind == race_finish::kFinishLocalBike)
        finishLocalBike(bike, didNotFinish);
    else if (kind == race_finish::kFinishRace)
        finishRace(didNotFinish);
}

// One local bike crossed the finish or gave up; the state stays (the tick moves on once every
// local bike has finished).
void Track::finishLocalBike(Bike* bike, bool didNotFinish)
{
    if (bike == nullptr)
        return;
    const uint32_t player = bikePlayerIndex(bike);
    if ((bikeFlagWord(bike) & 0x80) != 0) {
        KZ_LOG_WARNING("Local bike %u finished again\n", player);
        return;
    }
    KZ_LOG_INFO("Local player %d finished (finished=%u)!\n", static_cast<int32_t>(player), 0u);
    setBikeFinished(bike);
    if (m_gameType != GameTypeLocalMultiplayer && m_gameType != GameTypeGlobalMultiplayer)
        return;
    if (!finishLocalBikeInSession(bike, didNotFinish))
        return;
    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->onLocalBikeFinished(*bike);
}

void Track::finishRace(bool didNotFinish)
{
    KZ_LOG_INFO("Race finished!\n");
    playSoundAt(nullptr, kz::HashKey("ZorvanKVQ/UI_In-game/Timer_Goal", true), kz::Vector3<float>(), 50.0f, 1.0f, 1);
    setLocalBikesFinished();
    setState(StateRaceFinished);
    const bool editor = isEditorGameState();
    if (editor || m_gameType != GameTypeSinglePlayer) {
        const bool emptyText = editor && m_gameType == GameTypeSinglePlayer;
        showFinishDialog(didNotFinish, emptyText ? "" : "MP_RACE_FINISHED");
        stopFrameCapture();
    } else {
        processStatisticsEndOfRun(didNotFinish);
    }
    if (!editor)
        trackGameEnded();
}

Track::RankingEntry Track::makeRankingEntry(uint32_t index, float linePosition, bool completed, uint32_t faults,
                                            int64_t checkpointValue)
{
    const float scaled = linePosition * race_finish::kRankingDistanceScale;
    const auto distance = static_cast<uint32_t>(static_cast<int64_t>(scaled));
    KZ_LOG_INFO("Adding ranking data for bike %u: %s, dist=%u\n", index, completed ? "FINISHED" : "DNF", distance);
    RankingEntry entry;
    entry.faults = faults;
    entry.checkpointValue = checkpointValue;
    entry.flags = completed ? 0 : race_finish::kRankingNotCompleted;
    entry.distance = static_cast<int64_t>(distance);
    entry.filled = true;
    return entry;
}

// The localised text of the id; an empty text as it is.
void Track::showFinishDialog(bool didNotFinish, const char* text)
{
    const kz::String shown = text != nullptr && text[0] != 0 ? GameModeRace::localize(text) : kz::String("");
    worldNotices().finishDialog(1, didNotFinish ? 1 : 0, shown.getData());
}

// The result thumbnails stop and their two capture surfaces go; the pictures stay.
void Track::stopFrameCapture()
{
    if (GameBase* game = GameBase::getInstance())
        game->stopThumbnailCapture();
}

// The statistics handler ends the run: the flag as its failure, and a replay saves nothing.
void Track::processStatisticsEndOfRun(bool didNotFinish)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pStatsHandler != nullptr)
        game->m_pStatsHandler->gameFinished(didNotFinish ? 1 : 0, isReplayGameState());
}

// The usage tracking hears that the run reached its end.
void Track::trackGameEnded()
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->trackFinished();
}

// The bike's player index in the session: its bike number.
uint32_t Track::bikePlayerIndex(Bike* bike) const
{
    return bike != nullptr ? bike->getBikeNumber() : 0;
}

// The race-over flag, with m_raceTicks as its tick.
void Track::setBikeFinished(Bike* bike)
{
    if (bike != nullptr)
        bike->setRaceOver(true);
}

void Track::setLocalBikesFinished()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        setBikeFinished(m_localBikes[i]);
}

// The race flow's session takes a local player's finish: the finishing text from the player's
// record ("MP_DNF" and the name, or the name on one screen or "MP_YOU" in a network game,
// "MP_FINISHED" and the place), the round's end reported to the session, the text to the message
// display and the frame capture stopped. True when a session took the finish; without a session,
// or without a member for the bike's player, false.
bool Track::finishLocalBikeInSession(Bike* bike, bool didNotFinish)
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    const uint32_t player = bikePlayerIndex(bike);
    if (session == nullptr || player >= session->getMemberCount())
        return false;
    const kz::network::MessagingGroup::Member& member = session->getSlot(static_cast<int>(player));
    const kz::online::User* user = kz::online::GameSession::userOf(member);
    const int controller = user != nullptr ? static_cast<int>(user->getLocalIndex()) : 0;
    kz::String text;
    if (didNotFinish) {
        text = mpLocalizedText("MP_DNF");
        text += " ";
        text += member.getUserName();
        session->endRound(true, controller);
    } else {
        session->endRound(false, controller);
        if (m_gameType == GameTypeLocalMultiplayer) {
            text = member.getUserName();
        } else {
            text = mpLocalizedText("MP_YOU");
            text += " ";
        }
        text += " ";
        text += mpLocalizedText("MP_FINISHED");
        text += " ";
        kz::online::RankingSession& ranking = session->getRanking();
        ranking.updateStandings();
        const uint32_t place = ranking.getRank(player);
        KZ_LOG_INFO("FinishText: %s\n", text.getData());
        static const char* const kPlaces[] = {"MP_FIRST", "MP_SECOND", "MP_THIRD", "MP_FOURTH"};
        text += place >= 1 && place <= 4 ? mpLocalizedText(kPlaces[place - 1]) : kz::String("Error determining position");
    }
    processor->showStatus(text.getData(), MPGameProcessor::StatusInfoBar);
    stopFrameCapture();
    return true;
}
