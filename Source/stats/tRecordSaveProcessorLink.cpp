// The record save flow of the game's statistics handler: what it asks of the handler, and the
// online layer, the menus and the track as they answer today. Each absent neighbour's answer is
// in its comment.
#include "Source/stats/tRecordSaveProcessor.h"
#include "Source/stats/tStatsHandler.h"

#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/tTrack.h"
#include "Source/tGameBase.h"

class StatsHandlerSaveLink : public RecordSaveProcessor::Link {
public:
    explicit StatsHandlerSaveLink(StatsHandler* handler) : m_handler(handler) {}

    // ---- The statistics handler ----
    bool sessionInited() override { return m_handler->isSessionInitedFlag(); }
    bool sessionStarted() override { return m_handler->isSessionInited(); }
    void initSession() override { m_handler->initSession(); }
    void endSession() override { m_handler->endSession(); }
    void resetSession() override { m_handler->resetSession(); }
    bool scoreLoaded() override { return m_handler->getLoadedRecord().loaded != 0; }
    // [call site] The handler's score loader (GameStatsLoader) is busy. Without it: never.
    bool scoreLoaderBusy() override { return false; }
    void startScoreLoad() override { m_handler->startScoreLoad(); }
    const StatsRecord& loadedRecord() override { return m_handler->getLoadedRecord(); }
    int32_t attachReplay(int32_t writeHandle) override { return m_handler->writeGameClip(writeHandle); }
    void savingCompleted(int32_t result) override { m_handler->savingCompleted(result); }

    // ---- The online layer ----
    // [call site] The back end's player-statistics service exists. Without the online layer: no,
    // so a save completes with 1 at once.
    bool hasPlayerStatsService() override { return false; }
    // [call site] The network is available (the platform's network check). Without it: no.
    bool networkAvailable() override { return false; }
    // [call site] StatsWriter: a write for the online id in the handler's statistics session; its
    // handle. None without the online layer.
    int32_t openStatsWrite(uint64_t onlineId) override
    {
        (void)onlineId;
        return 0;
    }
    // [call site] StatsWriter rows: the record's data to its leaderboard, the first total block to
    // leaderboard 1, the second to leaderboard 2.
    void writeRecordRows(int32_t writeHandle, const StatsRecord& record) override
    {
        (void)writeHandle;
        (void)record;
    }
    // [call site] StatsWriter commit with the processor as listener (write completed / failed).
    void commitStatsWrite(int32_t writeHandle, RecordSaveProcessor& listener) override
    {
        (void)writeHandle;
        (void)listener;
    }
    // [call site] StatsWriter cancels the write.
    void cancelStatsWrite(int32_t writeHandle) override { (void)writeHandle; }
    // [call site] The score loader's statistics query is cancelled.
    void cancelScoreQuery() override {}
    // [call site] The online multiplayer session exists and has started. Without it: no.
    bool onlineMultiplayerStarted() override { return false; }

    // ---- Track information, sharing and the track ----
    // The base pack's tracks count towards the first total. Without track information every
    // track counts.
    bool countsForFirstTotal(int32_t leaderboardId) override
    {
        GameBase* game = GameBase::getInstance();
        if (game == nullptr || game->m_pTrackInfoManager == nullptr)
            return true;
        return game->m_pTrackInfoManager->isBasePackTrack(static_cast<uint8_t>(leaderboardId));
    }
    // [call site] The sharing services' list of recently shown leaderboards marks the entry stale.
    void markRecentLeaderboardStale(int32_t leaderboardId) override { (void)leaderboardId; }
    void playRecordSound() override
    {
        GameBase* game = GameBase::getInstance();
        kz::BaseObject* camera = gameCameraObject();
        if (game == nullptr || game->m_pTrack == nullptr || camera == nullptr)
            return;
        game->m_pTrack->playObjectSoundEvent(nullptr, "ZorvanKVQ/Voice-over/Rider-1_Record", camera, 50.0f, 2.0f, 0,
                                             60);
    }

    // ---- The menus and the program ----
    // [call site] FlashCallBacks::showFinishSavingDialog with the state.
    void showFinishSavingDialog(int32_t state) override { (void)state; }
    // [call site] FlashCallBacks::updateFinishSavingDialogState with the state.
    void updateFinishSavingDialogState(int32_t state) override { (void)state; }
    // [call site] DialogHandler shows the dialog of the kind with the localiser's texts of its four
    // ids and the processor as listener (notifyDialogResult (kind, button)).
    void showContinueDialog(int32_t kind, const RecordSaveProcessor::ContinueDialog& texts) override
    {
        (void)kind;
        (void)texts;
    }
    // [call site] The menus hear that the active player's online status changed.
    void notifyOnlineStatusChanged() override {}
    void exitGame() override { RecordSaveProcessor::stopProgram(); }

private:
    // [call site] The track renderer's game camera object. None without a renderer.
    static kz::BaseObject* gameCameraObject() { return nullptr; }

    StatsHandler* m_handler;
};

RecordSaveProcessor* RecordSaveProcessor::createFor(StatsHandler* handler)
{
    return new RecordSaveProcessor(new StatsHandlerSaveLink(handler), true);
}
