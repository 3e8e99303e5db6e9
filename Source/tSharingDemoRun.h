#pragma once

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/tCommandLine.h"
#include "Source/tPadStandIn.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class GameBase;
class Program;

// The game's automated run of a shared track, the sharing sibling of the automated run: once the
// player is logged in and the game is in the menus, it makes the calls the user-track menu
// functions make, on their rows, reads the answers the menus receive and the sharing objects, and
// prints one line per step on standard output and in the log. It adds no game logic. Main thread,
// at the end of every frame; the menus' answers are heard on the thread that delivers them.
//
// Upload (-share_upload): the editor's screenshot taken of the current frame, then the sample track
// saved as a new user track of the active profile by the user-track manager's save-new job,
// selected and uploaded with that screenshot, then selected again and its details, saved again
// with the online ids, awaited; a scored run of it, the rider ridden by the bundled record through
// the input recorder's playback of the local player; at the finish the statistics handler sends
// the score with its full replay; then the active track's friends' board.
// Fetch (-share_fetch ONLINEID): the track downloaded and selected, its full leaderboard, then the
// full replay of the first row that has one, downloaded and played in replay mode to its result.
// A refusal, a failed operation or no answer within kStepFrameLimit frames of a step prints
// "Shared result: none (<reason>)" and stops the program with status 1; otherwise status 0.
class SharingDemoRun : public FlashCallBacks::CallListener {
public:
    // Frames a step may wait for its answer: a minute, as long as an online party's step, for a
    // back end on a busy machine.
    static constexpr uint32_t kStepFrameLimit = 60 * 60;
    // Race ticks past the record's length before a run without its finish is given up.
    static constexpr uint32_t kFinishGraceTicks = 1800;
    // The name the uploaded track is saved and shared under.
    static constexpr const char* kSharedName = "Shared sample";
    static constexpr const char* kSampleTrackPath = "tracks/track1.trk";

    SharingDemoRun(const CommandLine::SharedTrack& shared, uint32_t trackId, const char* recordPath);
    ~SharingDemoRun() override;

    SharingDemoRun(const SharingDemoRun&) = delete;
    SharingDemoRun& operator=(const SharingDemoRun&) = delete;

    // Called by the program at the end of every frame.
    void onFrameEnd(Program& program, uint32_t frameIndex);
    bool isDone() const { return m_phase == Phase::Done; }

    // The menus' calls, kept for the main thread: the path and each value as text.
    void menuCalled(const char* path, const FlashCallBacks::Value* values, int count) override;

    // "Shared result: none (<reason>)\n".
    static std::string formatNone(const std::string& reason);

private:
    enum class Phase {
        WaitingForMenus,
        LoggingIn,
        // Upload.
        Capturing,
        Saving,
        Listing,
        Uploading,
        Riding,
        Scoring,
        // Fetch.
        Downloading,
        // Both: the uploaded or downloaded track selected.
        Selecting,
        FetchingReplay,
        Replaying,
        // Both: the active track's leaderboard.
        ReadingBoard,
        Done,
    };
    // One menu call heard, its values as text; a leaderboard's rows as well.
    struct HeardCall {
        std::string path;
        std::vector<std::string> values;
        struct Row {
            std::string rank;
            std::string name;
            std::string playerId;
            bool hasReplay = false;
        };
        int32_t boardKind = -1;
        std::vector<Row> rows;
    };

    void nextPhase(Phase phase);
    bool overStepLimit() const { return m_frame - m_stepStart > kStepFrameLimit; }
    // The first heard call of the path since the step began, taken out of the queue.
    bool takeHeard(const char* path, HeardCall& call);
    void logIn(GameBase& game, Program& program);
    void watchCapture(GameBase& game, Program& program);
    bool saveSampleTrack(GameBase& game, Program& program);
    void watchSave(GameBase& game, Program& program);
    void watchListing(GameBase& game, Program& program);
    void watchUpload(Program& program);
    bool startScoredRun(GameBase& game, Program& program);
    void ride(GameBase& game, Program& program);
    void watchScore(GameBase& game, Program& program);
    void askLeaderboard(GameBase& game);
    void watchLeaderboard(GameBase& game, Program& program);
    void watchDownload(GameBase& game, Program& program);
    void watchSelection(GameBase& game, Program& program);
    void watchReplayDownload(GameBase& game, Program& program);
    void watchReplay(GameBase& game, Program& program);
    void printLine(const std::string& line);
    void finish(Program& program);
    void fail(Program& program, const std::string& reason);

    CommandLine::SharedTrack m_shared;
    uint32_t m_trackId;
    kz::String m_recordPath;
    Phase m_phase = Phase::WaitingForMenus;
    uint32_t m_frame = 0;
    uint32_t m_stepStart = 0;
    bool m_enumerationAsked = false;
    uint16_t m_runningId = 0;
    uint64_t m_onlineId = 0;
    bool m_playbackStarted = false;
    uint32_t m_tickLimit = 0;
    uint32_t m_scoresSentBefore = 0;
    bool m_raceFinished = false;
    std::mutex m_heardMutex;
    std::deque<HeardCall> m_heard;
    PadStandIn m_pad;
};
