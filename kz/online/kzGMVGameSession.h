#pragma once

#include "kz/online/kzGameSession.h"

namespace kz::online {

// A game session that lives on the online back end: a public matchmaking session (TypeGlobal)
// joins its room when a member joins, and its host marks the room started (2) and finished (4);
// a private party session (TypePrivate) creates a room at init, and its host publishes its URLs
// there and announces the session on the platform so that the party can be invited. Without a
// back-end log-in a private session skips the rooms. The back-end calls wait for their answers.
class GMVGameSession : public GameSession {
public:
    static constexpr int32_t kRoomStarted = 2;
    static constexpr int32_t kRoomFinished = 4;
    static constexpr uint32_t kPrivateRoomPlayers = 4;

    explicit GMVGameSession(const Settings& settings, system::TimerManager* timers = nullptr);

    void completeStatsUpdate(const void* record) override;

protected:
    bool doJoin(TransitionRequest* request) override;
    bool doLeave(TransitionRequest* request) override;
    bool doStartGame(TransitionRequest* request) override;
    void initBackEnd() override;

private:
    int32_t roomId() { return static_cast<int32_t>(getSessionNumber()); }
    bool isPublic() { return getSessionSettings().m_type.value == TypeGlobal; }
    // Marks the room of a hosted public session; nothing elsewhere.
    void markHostedRoom(const char* what, int32_t state);
    void hostPrivateRoom(int32_t room, uint16_t port);
    void reachPrivateHost();
};

} // namespace kz::online
