#pragma once

#include "Source/tCommandLine.h"
#include "Source/tPadStandIn.h"
#include "kz/base/kzString.h"
#include "kz/online/kzGameSession.h"

#include <cstdint>
#include <string>

class GameBase;
class Program;
class UserInputRecorder;
namespace kz::file {
class FileManager;
}
namespace kz::online {
class SessionClient;
class SessionManager;
} // namespace kz::online

// The game's automated online race, the online sibling of the automated run: one machine hosts a
// party session, another joins it, and both race the sample track in the party's private race as
// the multiplayer menus would have them do, through the same menu requests and the same start of
// the play state. It adds no game logic: it follows the party session's states and reads the
// result from the session's own ranking. At the game's end it prints the result table and stops
// the program (status 0); a refused record, a load error, a session error or a race without its
// end in time prints "Online result: none (<reason>)" and stops it with status 1. Main thread,
// between frames; the session's events reach it on the same thread.
//
// The local rider is ridden by the bundled record through the input recorder's playback of the
// local player, from the round's start (the countdown) on, on the bike the record was made with;
// a scripted pad 0 lying still gives the playback an input user on a machine without pads.
class OnlineDemoRun : public kz::online::GameSession::EventListener, public kz::online::GameSession::DeletionListener {
public:
    // Race ticks past the record's length before a race without the game's end is given up.
    static constexpr uint32_t kFinishGraceTicks = 3600;
    // Frames the party may take to reach a step before the run is given up: joining, the second
    // member, the load and the game's end after the race.
    static constexpr uint32_t kStepFrameLimit = 60 * 60;
    // Frames a machine whose table is ready waits for the other members to leave the round's end:
    // each ends the game only once every member's last step has reached it, and a member who
    // leaves first is out of the others' tables (or leaves them waiting for that step).
    static constexpr uint32_t kRoundEndFrameLimit = 10 * 60;
    // Frames the host waits in the lobby once the second member has joined.
    static constexpr uint32_t kLobbyDwellFrames = 120;
    // The game type of an online race.
    static constexpr int32_t kOnlineGameType = 2;
    static constexpr const char* kRecordSummaryPath = "replays/track1.txt";

    OnlineDemoRun(const CommandLine::OnlineRace& race, uint32_t trackId, const char* recordPath);
    ~OnlineDemoRun() override;

    OnlineDemoRun(const OnlineDemoRun&) = delete;
    OnlineDemoRun& operator=(const OnlineDemoRun&) = delete;

    // Called by the program at the end of every frame.
    void onFrameEnd(Program& program, uint32_t frameIndex);
    bool isDone() const { return m_phase == Phase::Done; }

    // The session's error as "<error name> (<reason name>)".
    static std::string describeError(int32_t error, int32_t reason);

    // The party session's events.
    bool onStateMachineEvent(kz::StateMachine& machine, kz::TransitionEvent& event) override;
    void onGameSessionEvent(kz::online::GameSession& session, const kz::online::GameSession::Event& event) override;
    void onGameSessionDeleted(kz::online::GameSession& session) override;

private:
    enum class Phase {
        WaitingForMenus, // the game starts into the menus
        Joining,         // the party is hosted or joined
        Lobby,           // the party is there: the host waits for the second member
        Racing,          // the private race: bike, load, race, results
        Done,
    };

    bool start(GameBase& game, Program& program);
    // The record into the recorder; a refused one fails the run.
    bool readRecord(kz::file::FileManager& files, UserInputRecorder& recorder, Program& program);
    bool readRecordSummary();
    bool hostParty(kz::online::SessionClient& client);
    bool joinParty(kz::online::SessionClient& client, kz::online::SessionManager& sessions);
    void follow(kz::online::GameSession* session);
    void watchLobby(kz::online::SessionManager& sessions);
    void queueRaceSetup();
    void ride(GameBase& game, Program& program);
    bool startPlayback(GameBase& game, Program& program);
    void logOwnRider(GameBase& game);
    void finish(Program& program);
    void fail(Program& program, const std::string& reason);
    bool overStepLimit() const { return m_frame - m_stepStart > kStepFrameLimit; }
    // Whether another member still stands in the round or at its end (it has not ended the game).
    bool othersStillInRound();
    void nextPhase(Phase phase);

    CommandLine::OnlineRace m_race;
    uint32_t m_trackId;
    kz::String m_recordPath;
    Phase m_phase = Phase::WaitingForMenus;
    uint32_t m_frame = 0;
    uint32_t m_stepStart = 0;
    kz::online::GameSession* m_party = nullptr;
    bool m_liveInitQueued = false;
    uint32_t m_bothJoinedFrame = 0;
    bool m_raceSetupQueued = false;
    bool m_roundStarted = false;
    bool m_playbackStarted = false;
    bool m_ownRiderLogged = false;
    uint32_t m_tickLimit = 0;
    // The bike type the record was ridden with, from the record.
    int32_t m_recordBike = -1;
    // What replays/track1.txt says of the record; -1 when it is not in the data.
    int32_t m_recordFaults = -1;
    int32_t m_recordTimeMs = -1;
    // Set by the session's events, acted on at the frame's end.
    std::string m_table;
    uint32_t m_tableFrame = 0;
    std::string m_sessionFailure;
    PadStandIn m_pad;
};
