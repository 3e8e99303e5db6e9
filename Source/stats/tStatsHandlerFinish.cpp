// The end of a single-player run: playtime, medals and prize money, tutorial progress, the local
// session scores, the user-track score and the record save.
#include "Source/stats/tStatsHandler.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tGlobalScoreCalculator.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/stats/tRecordSaveProcessor.h"
#include "Source/stats/tRunRewards.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <cstring>
#include <utility>

namespace stats_finish {

// Split words that carry a standard run's checkpoint times and packed ghost.
constexpr int kGhostWords = BikeMovementDataPacker::kBlobSize / 8;
// Both session values are compared with Track::getGameType() in finishRun. Any other game type
// gets the local score and the record save, but no medals or money.
constexpr int32_t kSessionSinglePlayer = 0;
constexpr int32_t kSessionGlobalMultiplayer = 2;
// A money reason goes with each giveMoney call: this one with amount 0 of the prize line,
// kMoneyReasonMedal with the amounts from 1 up.
constexpr int32_t kMoneyReasonFinish = 0;
constexpr int32_t kMoneyReasonMedal = 1;
// Bytes of the first total's statistics that the second total shares.
constexpr size_t kSharedStatsBytes = 8;

// Null without a game, and also when the game has no recorder, so callers test the result before
// they read a size or data.
UserInputRecorder* inputRecorder()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserInputRecorder : nullptr;
}

} // namespace stats_finish

// Splits the end of a run three ways. A failed or unsaved run only gets its dialog, a user track
// goes through finishUserTrackRun, and a game track reaches finishRun, during an endurance run
// only once the last leg is done.
void StatsHandler::gameFinished(int32_t failed, bool noSave)
{
    const Track* track = runningTrack();
    // A missing track counts as a game track, so the ordinary finish dialog is used for it.
    const bool userTrack = track != nullptr && track->isUserTrack();
    if (noSave || failed != 0) {
        KZ_LOG_INFO("NOT SUCCESS -- NOT SAVING!\n");
        // Opens an empty income batch, so that money earned in an earlier run is not counted with
        // this one.
        resetRunMoney();
        if (userTrack)
            showUserTrackFinishDialog(0, failed);
        else
            showFinishDialog(1, failed, "");
        return;
    }
    KZ_LOG_INFO("SUCCESS -- SAVING!\n");
    m_countPlaytime = false;
    const uint32_t ticks = track != nullptr ? track->getRaceTicks() : 0;
    // The call that adds the playtime is an argument of the log line, so taking the line out would
    // also stop the counting.
    KZ_LOG_INFO("Current playtime %llu ticks", static_cast<unsigned long long>(addPlaytime(ticks)));

    const IGameMode* mode = currentGameMode();
    if (userTrack) {
        KZ_LOG_INFO("UserTrack finished succesfully \n");
        UserTrackRun run;
        // Without a game mode or a known user track the run is not scored and no finish dialog
        // comes from here, but progress, with the playtime just added, is still saved.
        if (mode != nullptr && findRunningUserTrack(run))
            finishUserTrackRun(run, *mode);
        saveProgress();
        return;
    }

    const TrackInfoEntry info = runningTrackInfo();
    // Read before finishRun, because giveMedalsAndMoney may overwrite the stored medal and
    // telemetry needs the one held before this run.
    const int32_t previous = previousGameTrackMedal(info);
    sendFinishTelemetry(false, info.trackId, mode != nullptr ? mode->getScoreValue(0) : 0, previous);
    if (EnduranceState* endurance = activeEndurance()) {
        endurance->recordLegResult();
        // Between legs the dialog is shown with nothing saved. The medal, the money and the score
        // wait for the leg that finishes the whole run.
        if (!endurance->isFinished()) {
            savingCompleted(RecordSaveProcessor::NothingSaved);
            return;
        }
    }
    finishRun();
}

// A tutorial has only passed or not passed, reported as Bronze or NoMedal. Other tracks answer
// with the medal stored for the current leaderboard.
int32_t StatsHandler::previousGameTrackMedal(const TrackInfoEntry& info) const
{
    if (info.tutorialId != 0)
        return tutorialPassed(info.tutorialId) ? IGameMode::Bronze : IGameMode::NoMedal;
    return storedMedal(m_leaderboardId);
}

// Works through the run in a fixed order: build the record, give rewards, add the local session
// score, then start the record save. A run without a leaderboard takes the tutorial path and
// builds no record.
void StatsHandler::finishRun()
{
    m_scoreNotSaved = false;
    const TrackInfoEntry info = runningTrackInfo();
    if (m_leaderboardId == 0) {
        markTutorialTrackStatus();
        // No record is prepared on this path, so the awards take faults and time straight from the
        // mode, or zeros without one.
        const IGameMode* mode = currentGameMode();
        checkTrackAwards(info.trackId, mode != nullptr ? mode->getScoreValue(0) : 0,
                         mode != nullptr ? mode->getScoreValue(1) : 0);
        savingCompleted(RecordSaveProcessor::NothingSaved);
        return;
    }
    // Has to come first: the medal, the awards, the session score and the record save all read
    // m_newRunRecord.
    prepareSaveData();
    const Track* track = runningTrack();
    // Without a track the run counts as single player and can still earn medals and money.
    const int32_t session = track != nullptr ? track->getGameType() : stats_finish::kSessionSinglePlayer;
    if (session == stats_finish::kSessionSinglePlayer)
        giveMedalsAndMoney();
    overrideMyStats(m_newRunRecord.firstTotal.stats);
    // Copied after overrideMyStats has been handed the first total, so both totals share the bytes
    // as that call left them.
    std::memcpy(m_newRunRecord.secondTotal.stats, m_newRunRecord.firstTotal.stats, stats_finish::kSharedStatsBytes);
    checkTrackAwards(info.trackId, m_newRunRecord.faults, m_newRunRecord.time);

    SplitPair splits[StatsRecord::kSplitWords];
    for (int i = 0; i < StatsRecord::kSplitWords; ++i)
        splits[i] = SplitPair::fromWord(m_newRunRecord.splits[i]);
    // A score the file did not take is told at once; the record save still runs.
    m_scoreNotSaved = m_localSessionScores.addScore(m_leaderboardId, m_newRunRecord.sortKey, splits,
                                                    SplitPair::fromWord(m_newRunRecord.endPosition)) == 0;
    if (m_scoreNotSaved)
        tellScoreNotSaved();
    // A global multiplayer run keeps its local session score, but neither the record save nor
    // savingCompleted is started here.
    if (session == stats_finish::kSessionGlobalMultiplayer)
        return;
    if (m_pRecordSaveProcessor == nullptr) {
        savingCompleted(RecordSaveProcessor::NothingSaved);
        return;
    }
    m_pRecordSaveProcessor->start(m_newRunRecord);
}

// Fills m_newRunRecord from the running mode. The split words depend on the kind of run:
// compressed leg results for endurance, checkpoint times and ghost for the two standard modes,
// cleared words for the rest.
void StatsHandler::prepareSaveData()
{
    StatsRecord& record = m_newRunRecord;
    // Cleared before the mode is tested, so that without a mode no values of the previous run
    // remain in the record.
    record.clear();
    const IGameMode* mode = currentGameMode();
    if (mode == nullptr)
        return;
    record.faults = mode->getScoreValue(0);
    record.time = mode->getScoreValue(1);
    record.leaderboardId = m_leaderboardId;
    record.sortKey = mode->getSortKey(m_leaderboardId);
    record.endPosition = mode->packEndPosition();
    record.globalScore = GlobalScoreCalculator::getGlobalScore(m_leaderboardId, record.faults, record.time);
    if (const EnduranceState* endurance = activeEndurance()) {
        // The loop below takes eight bytes for each split word, so kBufferSize has to cover
        // kSplitWords * 8 bytes.
        uint8_t buffer[EnduranceState::kBufferSize] = {};
        endurance->compressToCPResultBuffer(buffer, endurance->getEvent().m_legCount);
        kz::ByteReader in(buffer, EnduranceState::kBufferSize);
        for (uint64_t& word : record.splits)
            word = in.u64();
        return;
    }
    const int32_t id = mode->getModeId();
    if (id != IGameMode::Standard && id != IGameMode::StandardSecond)
        return;
    if (const Track* track = runningTrack())
        fillRunSplits(record.splits, *track);
}

// Works in two passes over the same words: first the checkpoint times are packed into them, then
// the ghost is added through a byte buffer and the words are read back. Words from kGhostWords on
// stay zero.
void StatsHandler::fillRunSplits(uint64_t* splits, const Track& track) const
{
    const BikeMovementDataPacker::CheckpointList& checkpoints = track.getCheckpoints();
    const int32_t count = checkpoints.getCount();
    std::memset(splits, 0, sizeof(uint64_t) * StatsRecord::kSplitWords);
    // The player's times at the intermediate checkpoints, without the start and the finish.
    int32_t times[EnduranceState::kMaxCheckpoints * 2] = {};
    // Counts the times kept, apart from the node index, so a skipped node leaves no gap in the
    // array.
    int32_t intermediate = 0;
    const auto* node = checkpoints.getHead();
    for (int32_t i = 0; node != nullptr; node = node->m_next, ++i) {
        // With 5 checkpoints the indices run from 0 to 4 and the times of 1, 2 and 3 are kept;
        // with 2 checkpoints none are. A node without a checkpoint is passed over as well.
        if (i == 0 || i == count - 1 || node->m_value == nullptr)
            continue;
        // Times beyond the array's size are dropped, which keeps the write inside it.
        if (intermediate < static_cast<int32_t>(sizeof(times) / sizeof(times[0])))
            times[intermediate++] = static_cast<int32_t>(node->m_value->m_splitTime[0]);
    }
    run_rewards::packCheckpointTimes(times, intermediate, splits, stats_finish::kGhostWords);

    const GameBase* game = GameBase::getInstance();
    // Without a recorder the words keep the packed checkpoint times and carry no ghost.
    if (game == nullptr || game->m_pBikeMovementRecorder == nullptr)
        return;
    BikeMovementRecord record;
    BikeMovementDataPacker::createRecord(record, *game->m_pBikeMovementRecorder, 0, checkpoints);
    // The packer writes behind the leaderboard buffer's score block; the ghost is the split words.
    uint8_t buffer[BikeMovementDataPacker::kBufferSize] = {};
    {
        // The packed times go into the blob before the packer runs, so whatever it leaves
        // untouched there comes back in the words read below.
        kz::ByteWriter out(buffer + BikeMovementDataPacker::kBlobOffset, BikeMovementDataPacker::kBlobSize);
        for (int i = 0; i < stats_finish::kGhostWords; ++i)
            out.u64(splits[i]);
    }
    BikeMovementDataPacker::packRecordToLB(buffer, count, record);
    kz::ByteReader in(buffer + BikeMovementDataPacker::kBlobOffset, BikeMovementDataPacker::kBlobSize);
    for (int i = 0; i < stats_finish::kGhostWords; ++i)
        splits[i] = in.u64();
}

// Prepares the split words that storeUserTrackScore and submitUserTrackScore copy as ghost data,
// so it must run before both. Modes not listed in the switch send zeros.
void StatsHandler::createUserTrackGhostData()
{
    StatsRecord& record = m_newRunRecord;
    std::memset(record.splits, 0, sizeof(record.splits));
    const IGameMode* mode = currentGameMode();
    const Track* track = runningTrack();
    if (mode == nullptr || track == nullptr)
        return;
    switch (mode->getModeId()) {
    case IGameMode::Standard:
    case IGameMode::StandardSecond:
    case IGameMode::SuperCross:
        fillRunSplits(record.splits, *track);
        break;
    case IGameMode::SkillGame: {
        record.endPosition = mode->packEndPosition();
        // The ghost data is copied from the first split words, so the end position travels with
        // the score as word 0.
        record.splits[0] = record.endPosition;
        const kz::Vector3<float> at = mode->unpackEndPosition(record.endPosition);
        KZ_LOG_INFO("End pos %llx, %f %f \n", static_cast<unsigned long long>(record.endPosition),
                    static_cast<double>(at.x), static_cast<double>(at.y));
        break;
    }
    default:
        break;
    }
}

// Compares the run's medal with the stored one, pays the prizes and saves the profile. Needs the
// record from prepareSaveData.
void StatsHandler::giveMedalsAndMoney()
{
    KZ_LOG_INFO("Money money before race %llu\n", static_cast<unsigned long long>(currentMoney()));
    const uint8_t board = m_leaderboardId;
    const int32_t newMedal = medalOfRun(board, m_newRunRecord.faults, m_newRunRecord.time);
    // Must be read before storeMedal below, or the run would be compared with its own medal.
    const int32_t previous = storedMedal(board);
    // Starts the batch before the first giveMoney, so that it holds this run's prizes and no older
    // ones.
    resetRunMoney();
    const TrackInfoEntry info = runningTrackInfo();
    const int32_t place = placeInCurrentEvent(info.trackId);
    // Depends only on the track being in the current event, not on the medal won.
    if (place >= 0)
        unlockEventGear(place);

    const run_rewards::MedalRewards rewards = run_rewards::medalRewards(newMedal, previous, licenceLevel());
    if (rewards.notify)
        notifyNewMedal(rewards.shownMedal, rewards.previousMedal);
    if (rewards.store) {
        storeMedal(board, rewards.storedMedal);
        // Amount 0 of a prize line is for finishing, so medal level n is paid from amount n + 1.
        // Levels 0 to 2, for example, pay amounts 1, 2 and 3. A track outside the current event
        // pays nothing.
        for (int32_t level = rewards.firstPrizeLevel; place >= 0 && level <= rewards.lastPrizeLevel; ++level)
            giveMoney(prizeValue(place, level + 1), stats_finish::kMoneyReasonMedal, level);
        checkMedalAwards(info.trackId, newMedal, previous);
    }
    // Paid on each successful finish, whether or not the medal improved.
    if (place >= 0)
        giveMoney(prizeValue(place, 0), stats_finish::kMoneyReasonFinish, 0);
    saveProgress();
    KZ_LOG_INFO("Money after race %llu \n", static_cast<unsigned long long>(currentMoney()));
}

// Rewards a run without a leaderboard. The income batch is restarted even when the track is no
// tutorial, so such a run shows no older income.
void StatsHandler::markTutorialTrackStatus()
{
    resetRunMoney();
    const TrackInfoEntry info = runningTrackInfo();
    const int32_t place = placeInCurrentEvent(info.trackId);
    if (info.tutorialId == 0)
        return;
    if (!tutorialPassed(info.tutorialId)) {
        // Marked before passTutorialEvent, which reads the event's progress from the same medal
        // data and should count this tutorial.
        markTutorialPassed(info.tutorialId);
        // Sits inside the first-pass branch, so amount 1 is paid once per tutorial, while the
        // finish prize below is paid again on every repeat.
        if (place >= 0)
            giveMoney(prizeValue(place, 1), stats_finish::kMoneyReasonMedal, 0);
        if (passTutorialEvent(info.trackId))
            KZ_LOG_INFO("Passed tutorial event!\n");
    }
    if (place >= 0)
        giveMoney(prizeValue(place, 0), stats_finish::kMoneyReasonFinish, 0);
    saveProgress();
}

// Returns the size of the replay that goes with the write, or 0 when the track keeps no replays,
// the limit check turns it down or the writer refuses it.
int32_t StatsHandler::writeGameClip(int32_t writeHandle)
{
    const int32_t setting = replaySetting();
    if (setting == 0)
        return 0;
    UserInputRecorder* recorder = stats_finish::inputRecorder();
    const int32_t size = recorder != nullptr ? recorder->getCompressedSize() : 0;
    const int32_t multiplier = replayMultiplier();
    KZ_LOG_INFO("Replay size %d, limit %d\n", size, run_rewards::replayLimit(multiplier));
    if (!run_rewards::attachReplay(setting, multiplier, size))
        return 0;
    return attachReplayToWrite(writeHandle, recorder->getCompressed(), size);
}

// Ends a run with the finish dialog, also when there was nothing to save. The result is only
// logged and does not change the dialog.
void StatsHandler::savingCompleted(int32_t result)
{
    showFinishDialog(1, 0, "");
    // Reads and clears the flag in one step, so a failure is not reported again for a later run.
    if (std::exchange(m_scoreNotSaved, false))
        KZ_LOG_ERROR("Saving failed: the run's score is not in the score file (record result %d)\n", result);
    else
        KZ_LOG_INFO("Saving completed: result %d\n", result);
}

// Judges the run against the stored score, then handles the local save and the online submission
// separately: a valid run that is not stored locally can still be sent.
void StatsHandler::finishUserTrackRun(const UserTrackRun& run, const IGameMode& mode)
{
    const uint64_t localId = activeProfileLocalId();
    KZ_LOG_INFO("Finished usertrack: running id: %d, online id: %lld, game type: %d\n", run.runningId,
                static_cast<long long>(run.onlineId), run.gameType);
    const int32_t primary = mode.getScoreValue(0);
    const int32_t secondary = mode.getScoreValue(1);
    const ScoreValue newKey = mode.packScore(primary, secondary);
    KZ_LOG_INFO("User track game finished, oldSortKey: %lld, newSortKey: %lld\n", static_cast<long long>(run.storedKey),
                static_cast<long long>(newKey));
    // Indexed by the medal value itself, so Platinum has to stay below 4. Slots under Silver are
    // not filled here.
    ScorePair limits[4];
    for (int32_t medal = IGameMode::Silver; medal <= IGameMode::Platinum; ++medal)
        GameModeRace::medalLimit(medal, limits[medal]);
    const int32_t medal = run_rewards::medalOfRun(mode, primary, secondary, limits);
    // activeProfileLocalId gives 0 without a profile, so the test for 0 keeps an absent profile
    // from matching an absent owner. Another player's stored medal and time are then ignored.
    const bool owned = run.storedOwner != 0 && run.storedOwner == localId;
    const int32_t previous = owned ? run.storedMedal : IGameMode::NoMedal;
    KZ_LOG_INFO("prev medal %d, new medal %d\n", previous, medal);
    const run_rewards::MedalNotice notice = run_rewards::userTrackNotice(medal, previous, licenceLevel());
    if (notice.notify)
        notifyNewMedal(notice.shownMedal, notice.previousMedal);
    sendFinishTelemetry(true, static_cast<uint32_t>(run.runningId), primary, previous);
    // Comes before the store and the submission below, which both copy their ghost from the
    // record's split words.
    createUserTrackGhostData();
    m_storedUserTrackTime = owned && run.storedKey != 0 ? run.storedTime : 0;

    const bool valid = mode.isValidScore(primary, secondary);
    if (!run_rewards::saveUserTrackScore(valid, owned, run.storedKey, newKey)) {
        showUserTrackFinishDialog(0, 0);
    } else {
        const UserInputRecorder* recorder = stats_finish::inputRecorder();
        const int32_t size = recorder != nullptr ? recorder->getCompressedSize() : 0;
        KZ_LOG_INFO("For local save replay size: %d\n", size);
        storeUserTrackScore(run, localId, primary, secondary, medal, newKey,
                            recorder != nullptr ? recorder->getCompressed() : nullptr, size);
        KZ_LOG_INFO("Save score, primaryScore: %d, secondaryScore: %d \n", primary, secondary);
        showUserTrackFinishDialog(1, 0);
    }
    if (!valid)
        return;
    // An online id of 0 means there is no shared track to send the score to, so the run ends with
    // the local result.
    if (run.onlineId == 0) {
        KZ_LOG_INFO("Not pallastre track \n");
        return;
    }
    KZ_LOG_INFO("Sending score to pallastre, ugcid: %llu \n", static_cast<unsigned long long>(run.onlineId));
    // Sent only when the key beats the online score already known for the track.
    if (sharingWantsScore(run.onlineId, newKey))
        submitUserTrackScore(run, newKey);
}

IGameMode* StatsHandler::currentGameMode() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameModeSupport != nullptr ? game->m_pGameModeSupport->getCurrentGameMode()
                                                                   : nullptr;
}

StatsHandler::TrackInfoEntry StatsHandler::runningTrackInfo() const
{
    const TrackInfo* info = runningTrackDescription();
    // Callers get a default entry and need no null check; present is set only when a description
    // was found.
    if (info == nullptr)
        return {};
    TrackInfoEntry entry;
    entry.present = true;
    entry.trackId = info->id;
    entry.leaderboardId = info->leaderboardId;
    entry.tutorialId = info->tutorialId;
    return entry;
}

// Without the profile: nothing.
void StatsHandler::saveProgress()
{
    if (PlayerProfileData* profile = PlayerProfileData::gameProfile())
        profile->saveProgress();
}

// A new batch of the run's incomes from the current balance. Without the profile's money: nothing.
void StatsHandler::resetRunMoney()
{
    if (MoneyHandler* money = PlayerProfileData::gameMoney())
        money->startIncomeBatch();
}
