// The record save flow of the game's statistics handler: what it asks of the handler, and the
// online layer, the menus and the track as they answer today. Each absent neighbour's answer is
// in its comment.
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/stats/tLeaderboardCaches.h"
#include "Source/stats/tRecordSaveProcessor.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsWriter.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"

#include <utility>

class StatsHandlerSaveLink : public RecordSaveProcessor::Link, public DialogHandler::DialogResultListener {
public:
    explicit StatsHandlerSaveLink(StatsHandler* handler) : m_handler(handler) {}
    // A dialog still open answers nobody once the link is gone.
    ~StatsHandlerSaveLink() override
    {
        GameBase* game = GameBase::getInstance();
        if (game != nullptr && game->m_pDialogHandler != nullptr)
            game->m_pDialogHandler->removeListener(this);
    }

    // ---- The statistics handler ----
    bool sessionInited() override { return m_handler->isSessionInitedFlag(); }
    bool sessionStarted() override { return m_handler->isSessionInited(); }
    void initSession() override { m_handler->initSession(); }
    void endSession() override { m_handler->endSession(); }
    void resetSession() override { m_handler->resetSession(); }
    bool scoreLoaded() override { return m_handler->getLoadedRecord().loaded != 0; }
    bool scoreLoaderBusy() override
    {
        return m_handler->getScoreLoader() != nullptr && m_handler->getScoreLoader()->isBusy();
    }
    void startScoreLoad() override { m_handler->startScoreLoad(); }
    const StatsRecord& loadedRecord() override { return m_handler->getLoadedRecord(); }
    int32_t attachReplay(int32_t writeHandle) override { return m_handler->writeGameClip(writeHandle); }
    void savingCompleted(int32_t result) override { m_handler->savingCompleted(result); }

    // ---- The online layer ----
    // The back end's player-statistics service exists and is logged in; without it a save
    // completes with 1 at once.
    bool hasPlayerStatsService() override
    {
        const kz::online::GMVPlayerStatsService* service = kz::online::GMVPlayerStatsService::getInstance();
        return service != nullptr && service->isReady() && writer() != nullptr;
    }
    // The network counts as available while the platform runs online and the back end is logged
    // in; without a platform wrapper (tools, tests) the back end's log-in alone decides.
    bool networkAvailable() override
    {
        const VelbyWrapper* platform = VelbyWrapper::getInstance();
        const bool platformOnline =
            platform == nullptr || (platform->getState() == VelbyWrapper::StateRunning && !platform->isOffline());
        return platformOnline && hasPlayerStatsService();
    }
    // A write of the statistics component's writer for the player; its id, 0 without a writer.
    int32_t openStatsWrite(uint64_t onlineId) override
    {
        kz::online::StatsWriter* statsWriter = writer();
        return statsWriter != nullptr ? static_cast<int32_t>(statsWriter->beginWrite(onlineId, 0)) : 0;
    }
    // The record to its leaderboard, the first total block to leaderboard 1, the second to
    // leaderboard 2. The game's mapping tells them apart by board; the record outlives the write.
    void writeRecordRows(int32_t writeHandle, const StatsRecord& record) override
    {
        kz::online::StatsWriter* statsWriter = writer();
        if (statsWriter == nullptr)
            return;
        const auto id = static_cast<uint32_t>(writeHandle);
        statsWriter->addStatEntry(id, static_cast<uint32_t>(record.leaderboardId), &record, 0);
        statsWriter->addStatEntry(id, kFirstTotalBoard, &record.firstTotal, 0);
        statsWriter->addStatEntry(id, kSecondTotalBoard, &record.secondTotal, 0);
    }
    // The processor hears the statistics' outcome; a blob's outcome does not stop a save.
    void commitStatsWrite(int32_t writeHandle, RecordSaveProcessor& listener) override
    {
        m_writeListener.m_processor = &listener;
        kz::online::StatsWriter* statsWriter = writer();
        // A write that was not queued fails, once (a full ring has told the listener already).
        if (statsWriter == nullptr || !statsWriter->commitWrite(static_cast<uint32_t>(writeHandle), &m_writeListener))
            m_writeListener.statsWriteFailed(0);
    }
    // The processor no longer listens to a cancelled write.
    void cancelStatsWrite(int32_t writeHandle) override
    {
        m_writeListener.m_processor = nullptr;
        if (kz::online::StatsWriter* statsWriter = writer())
            statsWriter->cancelWrite(static_cast<uint32_t>(writeHandle));
    }
    // The score loader's query, cancelled on the statistics component's query engine.
    void cancelScoreQuery() override
    {
        if (GameStatsLoader* loader = m_handler->getScoreLoader())
            loader->cancel();
    }
    // The current race flow follows an online (public or party) session whose game has started.
    bool onlineMultiplayerStarted() override
    {
        MPGameProcessor* processor = MPGameProcessor::getCurrent();
        kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
        if (session == nullptr)
            return false;
        const int32_t type = session->getSessionSettings().m_type.value;
        const bool online = type == kz::online::GameSession::TypeGlobal || type == kz::online::GameSession::TypePrivate;
        return online && session->isStateSet(kz::online::GameSession::StateGameStarted);
    }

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
    // The event cache loads that leaderboard's rows again when its track is next selected.
    void markRecentLeaderboardStale(int32_t leaderboardId) override
    {
        GameBase* game = GameBase::getInstance();
        if (game != nullptr && game->m_pLeaderboardCaches != nullptr)
            game->m_pLeaderboardCaches->markStale(leaderboardId);
    }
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
    void showFinishSavingDialog(int32_t state) override { FlashCallBacks::showFinishSavingDialog(state); }
    void updateFinishSavingDialogState(int32_t state) override { FlashCallBacks::updateFinishSavingDialogState(state); }
    // The dialog's answer comes back to the processor with the kind as the dialog's tag.
    void showContinueDialog(int32_t kind, const RecordSaveProcessor::ContinueDialog& texts) override
    {
        GameBase* game = GameBase::getInstance();
        if (game == nullptr || game->m_pDialogHandler == nullptr)
            return;
        game->m_pDialogHandler->showDialog(static_cast<uint32_t>(kind), this, GameModeRace::localize(texts.title),
                                           GameModeRace::localize(texts.text),
                                           GameModeRace::localize(texts.continueButton),
                                           GameModeRace::localize(texts.exitButton), kz::String(""), false);
    }
    void onDialogResult(uint32_t userValue, int32_t choice) override
    {
        if (m_processor != nullptr)
            m_processor->notifyDialogResult(static_cast<int32_t>(userValue), choice);
    }
    // Online while the back end's player-statistics service is logged in.
    void notifyOnlineStatusChanged() override { FlashCallBacks::activePlayerOnlineStatusChanged(hasPlayerStatsService()); }
    void exitGame() override { RecordSaveProcessor::stopProgram(); }

private:
    static constexpr uint32_t kFirstTotalBoard = 1;
    static constexpr uint32_t kSecondTotalBoard = 2;

    // Forwards the statistics writer's outcome to the processor of the write.
    class WriteListener : public kz::online::StatsWriter::Listener {
    public:
        void statsWriteCompleted(uint32_t) override
        {
            if (RecordSaveProcessor* processor = std::exchange(m_processor, nullptr))
                processor->onStatsWriteCompleted();
        }
        void statsWriteFailed(uint32_t) override
        {
            if (RecordSaveProcessor* processor = std::exchange(m_processor, nullptr))
                processor->onStatsWriteFailed();
        }
        void blobWriteCompleted(uint32_t) override {}
        void blobWriteFailed(uint32_t) override {}

        RecordSaveProcessor* m_processor = nullptr;
    };

    static kz::online::StatsWriter* writer()
    {
        kz::online::StatsClient* stats = kz::online::StatsClient::getInstance();
        return stats != nullptr ? stats->getWriter() : nullptr;
    }

    // The track renderer's main camera, where the record's voice is heard. None without a renderer.
    static kz::BaseObject* gameCameraObject()
    {
        GameBase* game = GameBase::getInstance();
        const TrackRenderer* renderer =
            game != nullptr && game->m_pTrack != nullptr ? game->m_pTrack->getRenderer() : nullptr;
        return renderer != nullptr ? renderer->getMainCamera() : nullptr;
    }

    StatsHandler* m_handler;
    WriteListener m_writeListener;

public:
    // The processor that owns the link.
    RecordSaveProcessor* m_processor = nullptr;
};

RecordSaveProcessor* RecordSaveProcessor::createFor(StatsHandler* handler)
{
    auto* link = new StatsHandlerSaveLink(handler);
    auto* processor = new RecordSaveProcessor(link, true);
    link->m_processor = processor;
    return processor;
}
