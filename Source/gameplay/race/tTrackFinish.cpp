// The finish of a local bike and of the whole race, and the ranking record of a bike.
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/race/tGameProcessor.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"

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
