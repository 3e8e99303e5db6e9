#pragma once

#include "Source/stats/tStatsRecord.h"

#include <cstdint>

class StatsHandler;

// The flow that takes a finished run of a game track to the online statistics: within the
// handler's statistics session the player's stored record of the track is loaded, the run is
// checked against it and only a new record is written, with the two running totals and the run's
// replay. The saving dialog shows the progress; a failure asks the player whether to continue
// without saving or to leave the game.
//
// Steps (the step holds the next one): 0 start the session, 1 load the stored record, 2 check
// the record, 3 write, 4 end the session, 5 complete with 0. The flow waits at step 1 for the
// session's start, at step 2 for the score load and at step 4 for the write.
class RecordSaveProcessor {
public:
    // Results handed to the handler's savingCompleted.
    enum Result : int32_t { Saved = 0, NothingSaved = 1, Cancelled = 2, ContinuedAfterFailure = 3 };
    // The continue dialogs.
    enum DialogKind : int32_t { DialogRelogin = 0, DialogLoadFailed = 1, DialogSaveFailed = 2 };
    enum DialogButton : int32_t { ButtonContinue = 0, ButtonExit = 1 };
    static constexpr int32_t kNoDialogState = -1;

    // The localisation ids of a continue dialog.
    struct ContinueDialog {
        const char* title;
        const char* text;
        const char* continueButton;
        const char* exitButton;
    };
    static const ContinueDialog& continueDialog(int32_t kind);

    // What the flow asks of the statistics handler, the online layer, the menus and the program.
    class Link {
    public:
        virtual ~Link() = default;

        // ---- The statistics handler ----
        // The handler's statistics session is initialised (its flag).
        virtual bool sessionInited() = 0;
        // The session has started or its start is pending.
        virtual bool sessionStarted() = 0;
        virtual void initSession() = 0;
        virtual void endSession() = 0;
        virtual void resetSession() = 0;
        // The handler's record of the player's stored result is loaded.
        virtual bool scoreLoaded() = 0;
        virtual bool scoreLoaderBusy() = 0;
        virtual void startScoreLoad() = 0;
        virtual const StatsRecord& loadedRecord() = 0;
        // Attaches the run's replay to the write; its size, 0 when none.
        virtual int32_t attachReplay(int32_t writeHandle) = 0;
        virtual void savingCompleted(int32_t result) = 0;

        // ---- The online layer ----
        virtual bool hasPlayerStatsService() = 0;
        virtual bool networkAvailable() = 0;
        // Opens a statistics write for the player in the handler's session; its handle.
        virtual int32_t openStatsWrite(uint64_t onlineId) = 0;
        // The three rows: the record to its leaderboard, the first total block to leaderboard 1,
        // the second to leaderboard 2.
        virtual void writeRecordRows(int32_t writeHandle, const StatsRecord& record) = 0;
        // Commits the write; its completion comes back through onStatsWriteCompleted or
        // onStatsWriteFailed of the processor.
        virtual void commitStatsWrite(int32_t writeHandle, RecordSaveProcessor& listener) = 0;
        virtual void cancelStatsWrite(int32_t writeHandle) = 0;
        virtual void cancelScoreQuery() = 0;
        // The online multiplayer session exists and has started.
        virtual bool onlineMultiplayerStarted() = 0;

        // ---- Track information, sharing and the track ----
        // The track of the leaderboard counts towards the first total.
        virtual bool countsForFirstTotal(int32_t leaderboardId) = 0;
        // The leaderboard's entry in the list of recently shown leaderboards is stale.
        virtual void markRecentLeaderboardStale(int32_t leaderboardId) = 0;
        // The new-record voice on the game camera's object.
        virtual void playRecordSound() = 0;

        // ---- The menus and the program ----
        virtual void showFinishSavingDialog(int32_t state) = 0;
        virtual void updateFinishSavingDialogState(int32_t state) = 0;
        // Shows the continue dialog of the kind; the player's answer comes back through
        // notifyDialogResult.
        virtual void showContinueDialog(int32_t kind, const ContinueDialog& texts) = 0;
        virtual void notifyOnlineStatusChanged() = 0;
        // The player chose to leave the game.
        virtual void exitGame() = 0;
    };

    // The processor of the game's statistics handler, with the handler as its link.
    static RecordSaveProcessor* createFor(StatsHandler* handler);
    // The player left the game: the program's loop ends after the frame in progress and the
    // program shuts down in order (exit status 0). Nothing without a program.
    static void stopProgram();

    // The link is kept (and deleted with the processor when owned).
    RecordSaveProcessor(Link* link, bool ownsLink);
    ~RecordSaveProcessor();
    RecordSaveProcessor(const RecordSaveProcessor&) = delete;
    RecordSaveProcessor& operator=(const RecordSaveProcessor&) = delete;

    // Starts a flow for the run. Without the player-statistics service it completes with 1 at
    // once. True while the flow runs on after the call.
    bool start(const StatsRecord& newRecord);
    void retrySaving();
    void continueSaving();
    void savingCompleted(int32_t result);
    void askToContinue(int32_t kind);
    void cancelProcess();
    void setSavingDialogState(int32_t state);

    // ---- Events the flow waits for ----
    void sessionStartCompleted(bool ok);
    void scoreLoadCompleted(bool ok);
    void sessionWriteResult(bool ok);
    void onStatsWriteCompleted();
    void onStatsWriteFailed();
    void notifyDialogResult(int32_t kind, int32_t button);
    // The next failure report of the statistics writer and the next askToContinue do nothing.
    void suppressNextFailure() { m_suppressNext = true; }

    bool isActive() const { return m_active; }
    int32_t getStep() const { return m_step; }
    int32_t getDialogState() const { return m_dialogState; }
    int32_t getWriteHandle() const { return m_writeHandle; }
    bool isNewRecord() const { return m_isNewRecord; }
    bool isRecordChecked() const { return m_recordChecked; }
    bool isCancelled() const { return m_cancelled; }
    const StatsRecord& getNewRecord() const { return m_newRecord; }
    const StatsRecord& getPreviousRecord() const { return m_previousRecord; }

private:
    void startSession();
    void loadPrevData();
    void checkRecordAndFinalizeSaveData();
    // The record check of the new record against the previous one; a new record gets its totals.
    bool checkRecordAndFinalizeSaveData2();
    void writeData();
    void writeData2(int32_t writeHandle);
    void endSession();
    // Success continues the flow, a failure asks whether to continue.
    void continueOrAsk(bool ok, int32_t kind);
    // The statistics writer's report, unless it is the one to be swallowed.
    void writeFinished(bool ok);

    Link* m_link;
    bool m_ownsLink;
    int32_t m_writeHandle = 0;
    int32_t m_step = 0;
    StatsRecord m_newRecord;
    StatsRecord m_previousRecord;
    bool m_cancelled = false;
    bool m_suppressNext = false;
    bool m_active = false;
    bool m_previousCopied = false;
    bool m_isNewRecord = false;
    bool m_recordChecked = false;
    int32_t m_dialogState = kNoDialogState;
};
