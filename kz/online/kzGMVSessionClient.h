#pragma once

#include "kz/online/kzGMVLoginInfo.h"
#include "kz/online/kzGMVWrapper.h"
#include "kz/online/kzSessionClient.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kz::system {
class TimerManager;
}

namespace kz::online {

// The session client of the online back end: a hosted public or private session becomes a room
// (gathering) that publishes the host's station URLs, and a search looks for open rooms of the
// searched mode every 900 ms until it finds rooms with free places or runs out of attempts.
class GMVSessionClient : public SessionClient {
public:
    static constexpr uint32_t kSearchIntervalMs = 900;
    // The room description of each game mode.
    static const char* getModeText(int32_t mode);

    // timers: whose clock and timer the search uses; null takes the System's.
    explicit GMVSessionClient(system::TimerManager* timers = nullptr);
    ~GMVSessionClient() override;

    // The component's creator: the one session client, made on the first call.
    static OnlineClient* getOrCreate();

    // Reads the back-end user's log-in (kept for the race flow, which logs in) and has host
    // ranks ask the wrapper for the log-in and NAT kind; then the base.
    bool init() override;
    GameSession* createSession(const GameSessionSettings& settings) override;
    // A hosted public or private session (not a skill game) becomes a room while the back end is
    // logged in and the NAT kind allows others to reach this station.
    void registerSession(GameSession* session) override;
    // Searches rooms of the search's mode; false (nothing started) while logged out.
    bool querySessions(const GameSessionSettings& search) override;
    void cancelMatchmaking() override;
    // A search tick: collect what was found, or search again, or give up after the limit.
    void onTimeout(uint32_t now) override;

    // Both lists have more than one URL and their first URLs the same IPv4 address.
    static bool isSamePublicAddress(GMVWrapper::URLs& local, GMVWrapper::URLs& host);
    // Fewer than two host URLs need no probe; otherwise the probe of the host's first URL.
    static bool bNatConnectToRemote(GMVWrapper::URLs& host);

    // The host's URLs (the public one found by NAT traversal, then the private one at the port)
    // registered with the room, which it joins and whose session host it becomes.
    static void publishHost(int32_t room, uint16_t port);

    // Reads the rooms found; true when descriptions were delivered.
    bool collectRooms();
    // One description per room (room id to free places), delivered to the listener.
    void FinishedFindSession(const std::map<int32_t, uint32_t>& rooms);

    const GameSessionSettings& getSearchSettings() const { return m_search; }
    const String& getUserName() const { return m_userName; }
    const String& getPassword() const { return m_password; }
    uint8_t getAttempt() const { return m_attempt; }
    uint8_t getAttemptLimit() const { return m_attemptLimit; }

private:
    void armSearchTimer();

    system::TimerManager* m_timers;
    GameSessionSettings m_search;
    uint8_t m_attempt = 0;
    uint8_t m_attemptLimit = 0;
    std::vector<SessionDescription*> m_found;
    String m_userName;
    String m_password;
};

} // namespace kz::online
