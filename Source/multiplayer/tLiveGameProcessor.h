#pragma once

#include "Source/multiplayer/tMPGameProcessor.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzSessionSettings.h"
#include "kz/online/messaging/kzMessagingClient.h"

#include <cstdint>

namespace kz::online {
class SessionClient;
}

// Multiplayer races over the online back end: the player's party (a private session friends join
// by invitation), matchmaking into public rooms by game mode, the party's private races, rematches
// and the way back to the party lobby. The race itself is the core processor's; this one finds,
// creates and leaves the sessions. One instance lives for the whole program; the LAN processor is
// this one with the LAN session client in place of the back end's.
class LiveGameProcessor : public MPGameProcessor,
                          public kz::Singleton<LiveGameProcessor>,
                          public kz::online::MessagingClient::EventListener,
                          public kz::online::SessionManager::EventListener {
public:
    // Race modes as the menus pass them.
    static constexpr int32_t kModeQuickGame = -1;
    static constexpr int32_t kModeZorvan = 0;
    static constexpr int32_t kModeMotocross = 1;
    static constexpr int32_t kModeSupercross = 2;
    static constexpr int32_t kModePrivateRace = 3;
    // The multiplayer levels from which motocross, then every public mode is offered.
    static constexpr double kMotocrossLevel = 1.0;
    static constexpr double kAllModesLevel = 5.0;

    // Takes the online subsystem's session manager, matchmaking, messaging and session clients
    // as they are now (the session client is the one init installs again).
    explicit LiveGameProcessor(kz::system::TimerManager* timers = nullptr);
    ~LiveGameProcessor() override;

    void init() override;
    void uninit() override;
    void reset() override;
    void resetToLobby() override;
    void resetServices() override;
    virtual void cancelMatchmaking();

    // --- Menu requests (virtual: the menus' requests reach them through the one instance) ---
    virtual void findRace(int32_t mode);
    virtual void replay();
    virtual void exitToPrivateLobby();
    virtual void acceptInvite(uint32_t index);
    virtual void inviteUser(uint64_t userId);
    virtual void inviteUserByName(const kz::String& name);
    virtual void createPrivateRace();
    virtual void startPrivateRace();
    virtual void cancelPrivateRace();
    void inviteParty();
    void showGameInviteUI();
    void showPartyUI();

    void startMatchmakingForMode(int32_t mode);
    void ensurePartySession();
    void setupPublicRoomSettings(int32_t mode);
    void setupPrivateRaceSettings();
    void setAllowedSearchModes();

    // --- Listeners ---
    void onMessagingClientEvent(const kz::MessageEvent& event) override;
    void onActiveSessionEvent(kz::online::SessionManager& manager, kz::online::GameSession* session,
                              uint32_t event) override;

    // --- Services ---
    // The messaging client asked for invitations and the party; this processor becomes its
    // listener (null: none).
    void setMessaging(kz::online::MessagingClient* messaging);
    // The back end's session client, which init installs.
    void setBackEndSessionClient(kz::online::SessionClient* client) { m_sessionClient = client; }
    kz::online::SessionClient* getBackEndSessionClient() const { return m_sessionClient; }
    // The session client the race flow searches and creates sessions through: one for the whole
    // program, whichever processor installed it last.
    static kz::online::SessionClient* getInstalledSessionClient() { return s_installedSessionClient; }
    kz::online::SessionManager* getSessionManager() const { return m_sessions; }
    kz::online::MatchmakingClient* getMatchmaking() const { return m_matchmaking; }
    const kz::online::GameSearchSettings& getSearchSettings() const { return m_searchSettings; }
    int32_t getMode() const { return m_mode; }

    static const char* getMessageTypeName(uint32_t type);

    // Main thread: the messaging client's party and invites, with the active profile's name,
    // become the menus' copy (nothing without a messaging client).
    void publishPartyLists();

protected:
    // The session client becomes the one matchmaking searches through and the messaging client
    // joins invitations through (null: none installed).
    void installSessionClient(kz::online::SessionClient* client);
    // A session client that goes: no longer the installed one.
    static void forgetSessionClient(kz::online::SessionClient* client)
    {
        if (s_installedSessionClient == client)
            s_installedSessionClient = nullptr;
    }
    // The party session exists, has left state None, has its host assigned and this machine is it.
    bool isPartyHost() const;
    // The active profile's user of the online subsystem when no session member is.
    kz::online::User* getActiveUser() const override;
    bool sendInvite(uint64_t userId) override;
    bool hasPendingInvitation() const override { return m_messaging != nullptr && m_messaging->getInviteCount() > 0; }
    // The party's session, joined, inited and out of state None: invitations go out at once.
    bool isPartyReadyForInvites() const;

    kz::online::MessagingClient* m_messaging = nullptr;

private:
    void copyTemplate(int type);
    static void listen(kz::online::MessagingClient* messaging, LiveGameProcessor* listener, bool on);

    kz::online::SessionClient* m_sessionClient = nullptr;
    static inline kz::online::SessionClient* s_installedSessionClient = nullptr;
    kz::online::GameSearchSettings m_searchSettings;
    int32_t m_mode = kModeQuickGame;
    bool m_listeningToSessions = false;
};
