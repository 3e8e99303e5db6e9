/*
 * Saves a new record through a chain of steps: session, load of the previous record, comparison,
 * write, and end of session. start resets the flow, and continueSaving moves it on; a step either
 * calls continueSaving again at once or returns and waits for a completion call. The Link does the
 * outside work and shows the dialogs. A failed step asks the player whether to continue, and
 * savingCompleted closes the flow with its result. m_active guards the chain, so a completion that
 * arrives after the end changes nothing.
 */
#include "Source/stats/tRecordSaveProcessor.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/stats/tLeaderboardGameMode.h"
#include "Source/stats/tRunRewards.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace record_save {

namespace {

// m_step holds the step that the next continueSaving will run, not the one in progress: while the
// previous record loads, it is already StepCheck.
enum Step : int32_t { StepSession = 0, StepLoad = 1, StepCheck = 2, StepWrite = 3, StepEndSession = 4, StepDone = 5 };

// The order matters, because continueDialog uses the dialog kind as the index.
const RecordSaveProcessor::ContinueDialog kDialogs[3] = {
    {"ASK_FOR_RELOGIN_TITLE", "ASK_FOR_RELOGIN_TEXT", "GAME_CONTINUE", "GAME_EXIT"},
    {"SCORE_LOAD_FAILED_TITLE", "SCORE_LOAD_FAILED_TEXT", "GAME_CONTINUE", "GAME_EXIT"},
    {"SCORE_SAVE_FAILED_TITLE", "SCORE_SAVE_FAILED_TEXT", "GAME_CONTINUE", "GAME_EXIT"},
};

kz::system::GMVProfileManager* profileManager()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

kz::system::Profile* activeProfile()
{
    kz::system::GMVProfileManager* profiles = profileManager();
    return profiles != nullptr ? profiles->getActiveProfile() : nullptr;
}

// The active profile is online by the profile manager's mark.
bool profileOnline()
{
    kz::system::GMVProfileManager* profiles = profileManager();
    return profiles != nullptr && profiles->getActiveProfile() != nullptr && profiles->isProfileOnline();
}

// The profile manager brings the active profile online; whether it is online then.
bool bringProfileOnline()
{
    kz::system::GMVProfileManager* profiles = profileManager();
    if (profiles == nullptr || profiles->getActiveProfile() == nullptr)
        return false;
    // This changes the profile manager's state, so callers use it only after the plain online
    // check has failed.
    profiles->setProfileOnline();
    return profiles->isProfileOnline();
}

// An active profile exists whose user the profile manager does not hold signed in.
bool activeProfileSignedOut()
{
    // Without an active profile this is false, so askToContinue keeps the kind it was given.
    return activeProfile() != nullptr && !profileOnline();
}

} // namespace

} // namespace record_save

const RecordSaveProcessor::ContinueDialog& RecordSaveProcessor::continueDialog(int32_t kind)
{
    // A kind outside 0 to 2 falls back to the first dialog.
    return record_save::kDialogs[kind >= 0 && kind < 3 ? kind : 0];
}

void RecordSaveProcessor::stopProgram()
{
    if (Program* program = Program::getInstance())
        program->stop();
}

RecordSaveProcessor::RecordSaveProcessor(Link* link, bool ownsLink) : m_link(link), m_ownsLink(ownsLink) {}

RecordSaveProcessor::~RecordSaveProcessor()
{
    if (m_ownsLink)
        delete m_link;
}

bool RecordSaveProcessor::start(const StatsRecord& newRecord)
{
    m_isNewRecord = false;
    m_cancelled = false;
    m_suppressNext = false;
    m_previousCopied = false;
    m_recordChecked = false;
    m_active = true;
    m_newRecord = newRecord;
    m_dialogState = kNoDialogState;
    m_step = record_save::StepSession;
    if (!m_link->hasPlayerStatsService())
        savingCompleted(NothingSaved);
    else
        retrySaving();
    // The flow may already be over here: without a statistics service, or when the steps run
    // through at once, the link has heard the result before start returns false.
    return m_active;
}

void RecordSaveProcessor::retrySaving()
{
    KZ_LOG_INFO("retry saving...\n");
    // Only the step goes back. The copied previous record and the result of the check are kept, so
    // a retry does not compare or add the totals a second time.
    m_step = record_save::StepSession;
    if ((m_link->networkAvailable() && record_save::profileOnline()) || record_save::bringProfileOnline())
        continueSaving();
    else
        savingCompleted(NothingSaved);
}

void RecordSaveProcessor::continueSaving()
{
    // Late completions of a flow that has ended (cancelled or completed) move nothing.
    if (!m_active)
        return;
    KZ_LOG_INFO("continue %d\n", m_step);
    // Each case sets the next step before doing its work, because the work may call continueSaving
    // again before it returns. Set afterwards, m_step would overwrite the progress made by the
    // nested calls.
    switch (m_step) {
    case record_save::StepSession:
        m_step = record_save::StepLoad;
        startSession();
        break;
    case record_save::StepLoad:
        m_step = record_save::StepCheck;
        loadPrevData();
        break;
    case record_save::StepCheck:
        m_step = record_save::StepWrite;
        if (!m_previousCopied) {
            m_previousRecord = m_link->loadedRecord();
            m_previousCopied = true;
        }
        checkRecordAndFinalizeSaveData();
        break;
    case record_save::StepWrite:
        m_step = record_save::StepEndSession;
        writeData();
        break;
    case record_save::StepEndSession:
        m_step = record_save::StepDone;
        endSession();
        break;
    case record_save::StepDone:
        m_step = record_save::StepSession;
        // Reached only after the session end has reported success, so Saved covers the whole
        // chain.
        savingCompleted(Saved);
        break;
    default:
        break;
    }
}

void RecordSaveProcessor::startSession()
{
    KZ_LOG_INFO("start session\n");
    if (!record_save::profileOnline()) {
        setSavingDialogState(0);
        KZ_LOG_INFO("Session start completed %d\n", 0);
        askToContinue(DialogLoadFailed);
        return;
    }
    // Both this branch and the end of the method leave the flow waiting; sessionStartCompleted
    // moves it on.
    if (!m_link->sessionInited()) {
        setSavingDialogState(0);
        m_link->initSession();
        return;
    }
    KZ_LOG_INFO("  session inited already\n");
    if (m_link->sessionStarted()) {
        KZ_LOG_INFO("  session started already\n");
        continueSaving();
        return;
    }
    setSavingDialogState(0);
}

void RecordSaveProcessor::sessionStartCompleted(bool ok)
{
    KZ_LOG_INFO("Session start completed %d\n", ok ? 1 : 0);
    continueOrAsk(ok, DialogLoadFailed);
}

void RecordSaveProcessor::continueOrAsk(bool ok, int32_t kind)
{
    if (ok)
        continueSaving();
    else
        askToContinue(kind);
}

void RecordSaveProcessor::loadPrevData()
{
    KZ_LOG_INFO("loadPrevData");
    if (m_previousCopied || m_link->scoreLoaded()) {
        continueSaving();
        return;
    }
    setSavingDialogState(0);
    // A load already under way is not started twice; its completion serves this flow too.
    if (!m_link->scoreLoaderBusy())
        m_link->startScoreLoad();
}

void RecordSaveProcessor::scoreLoadCompleted(bool ok)
{
    continueOrAsk(ok, DialogLoadFailed);
}

void RecordSaveProcessor::checkRecordAndFinalizeSaveData()
{
    KZ_LOG_INFO("checkRecordAndFinalizeSaveData\n");
    // The check changes the totals and plays a sound, so it runs once per flow and a retry uses
    // the stored answer.
    if (!m_recordChecked) {
        m_isNewRecord = checkRecordAndFinalizeSaveData2();
        m_recordChecked = true;
    }
    if (!m_isNewRecord) {
        savingCompleted(NothingSaved);
        return;
    }
    setSavingDialogState(1);
    continueSaving();
}

bool RecordSaveProcessor::checkRecordAndFinalizeSaveData2()
{
    KZ_LOG_INFO("checkRecordAndFinalizeSaveData2\n");
    StatsRecord& fresh = m_newRecord;
    const StatsRecord& previous = m_previousRecord;
    const IGameMode* mode = LeaderboardGameMode::get(static_cast<uint8_t>(fresh.leaderboardId), false);
    if (mode == nullptr || !mode->isValidScore(fresh.faults, fresh.time))
        return false;
    // The stored key decides whether the run is better; the totals are touched only after this
    // test.
    if (!run_rewards::beatsStoredKey(previous.sortKey, fresh.sortKey))
        return false;
    KZ_LOG_INFO("NEW SCORE!!!\n");
    // The totals grow by the difference, not by the full score: from 1000 to 1200 adds 200, so a
    // total of 5000 becomes 5200. The subtraction is signed and 64 bits wide; a loss of 100 wraps
    // in the unsigned cast, and the addition wraps back to 4900. The second total always takes the
    // gain, the first only when the link counts this leaderboard.
    const int64_t gain = int64_t(fresh.globalScore) - int64_t(previous.globalScore);
    const uint64_t firstGain = m_link->countsForFirstTotal(fresh.leaderboardId) ? static_cast<uint64_t>(gain) : 0;
    fresh.firstTotal.total = previous.firstTotal.total + firstGain;
    fresh.secondTotal.total = previous.secondTotal.total + static_cast<uint64_t>(gain);
    KZ_LOG_INFO("overall %lld, DLC %lld\n", static_cast<long long>(fresh.firstTotal.total),
                static_cast<long long>(fresh.secondTotal.total));
    m_link->markRecentLeaderboardStale(fresh.leaderboardId);
    m_link->playRecordSound();
    return true;
}

void RecordSaveProcessor::writeData()
{
    KZ_LOG_INFO("Write data\n");
    const kz::system::Profile* profile = record_save::activeProfile();
    // The handle is kept in a member so that cancelProcess can cancel the write while it is
    // pending.
    m_writeHandle = m_link->openStatsWrite(profile != nullptr ? profile->getOnlineId() : 0);
    writeData2(m_writeHandle);
    m_link->commitStatsWrite(m_writeHandle, *this);
}

void RecordSaveProcessor::writeData2(int32_t writeHandle)
{
    KZ_LOG_INFO("Write data2\n");
    // The replay is attached first, because its size is part of the record that the rows are
    // written from.
    m_newRecord.replaySize = m_link->attachReplay(writeHandle);
    m_link->writeRecordRows(writeHandle, m_newRecord);
}

void RecordSaveProcessor::endSession()
{
    KZ_LOG_INFO("End session\n");
    m_link->endSession();
}

void RecordSaveProcessor::sessionWriteResult(bool ok)
{
    continueOrAsk(ok, DialogSaveFailed);
}

void RecordSaveProcessor::savingCompleted(int32_t result)
{
    KZ_LOG_INFO("saving completed %d\n", result);
    // The flow is closed before the link is told, so a new flow started from inside that call is
    // not wiped out afterwards.
    m_active = false;
    m_step = record_save::StepSession;
    m_link->savingCompleted(result);
}

void RecordSaveProcessor::askToContinue(int32_t kind)
{
    KZ_LOG_INFO("Ask to continue  %d\n", kind);
    if (m_suppressNext) {
        m_suppressNext = false;
        return;
    }
    // A flow that was cancelled or has ended asks nothing.
    if (m_cancelled || !m_active)
        return;
    // A signed-out user is the likelier thing to put right, so the relogin dialog replaces the
    // load or save one. The flow stays active until the player answers.
    if (record_save::activeProfileSignedOut())
        kind = DialogRelogin;
    m_link->showContinueDialog(kind, continueDialog(kind));
}

void RecordSaveProcessor::notifyDialogResult(int32_t kind, int32_t button)
{
    if (kind < DialogRelogin || kind > DialogSaveFailed)
        return;
    // Leaving the game reports no saving result to the link.
    if (button == ButtonExit) {
        // The program stops in order: the frame ends, then shutdown runs.
        m_link->exitGame();
        return;
    }
    if (button != ButtonContinue)
        return;
    savingCompleted(ContinuedAfterFailure);
    if (m_link->onlineMultiplayerStarted())
        KZ_LOG_INFO("Game Started:\n");
    else
        m_link->notifyOnlineStatusChanged();
}

void RecordSaveProcessor::cancelProcess()
{
    KZ_LOG_INFO("cancel process\n");
    // Only a running flow is cancelled: an idle one has nothing to complete.
    if (!m_active)
        return;
    m_cancelled = true;
    m_suppressNext = false;
    // As m_step is one ahead, StepLoad means that the session is starting and StepCheck that the
    // score is loading.
    if (m_step == record_save::StepLoad || m_step == record_save::StepCheck)
        m_link->cancelScoreQuery();
    // StepEndSession means that the write has been issued and not yet answered.
    if (m_step == record_save::StepEndSession) {
        m_link->cancelStatsWrite(m_writeHandle);
        m_writeHandle = 0;
    }
    // At StepSession no session work has begun, so there is nothing to reset.
    if (m_step >= record_save::StepLoad && m_step <= record_save::StepDone)
        m_link->resetSession();
    savingCompleted(Cancelled);
}

void RecordSaveProcessor::onStatsWriteCompleted()
{
    writeFinished(true);
}

void RecordSaveProcessor::onStatsWriteFailed()
{
    writeFinished(false);
}

void RecordSaveProcessor::writeFinished(bool ok)
{
    if (m_suppressNext) {
        m_suppressNext = false;
        return;
    }
    // The write is over, so its handle is dropped before the flow goes on. After a cancel, both
    // outcomes end at the m_active checks.
    m_writeHandle = 0;
    continueOrAsk(ok, DialogSaveFailed);
}

void RecordSaveProcessor::setSavingDialogState(int32_t state)
{
    // The state only rises within a flow. After 0 and then 1, the 0 set by a retry changes
    // nothing, and the dialog is shown once and updated from then on.
    if (m_dialogState == kNoDialogState) {
        m_dialogState = state;
        m_link->showFinishSavingDialog(state);
    } else if (state > m_dialogState) {
        m_dialogState = state;
        m_link->updateFinishSavingDialogState(state);
    }
}
