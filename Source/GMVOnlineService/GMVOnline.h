#pragma once

#include "Source/UserInterface/tDialogHandler.h"
#include "kz/base/kzString.h"
#include "kz/online/kzGMVWrapper.h"
#include "kz/system/kzSoftwareTimer.h"

#include "Galdermoot/Core/Common/NotificationEventHandler.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/MatchMaking/src/Common/GatheringHolder.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

namespace kz::online {
class OnlineKeys;
}

class VelbyWinManager;

namespace Vexmar {

class AccountManagementClient;
class Credentials;
class Gathering;
class HovAccountManagementClient;
class HovAuthenticationClient;
class MatchMakingClient;
class OnlineConfigClient;
class StationURL;
class Zorvan_GmvNATAdapter;

// The context of the room calls: which call it carries, for the completion's log line.
class RoomProcContext : public ProtocolCallContext {
public:
    enum Action : int32_t { None = 0, Create = 1, Join = 2, Find = 3, ParticipantURLs = 4 };
    std::atomic<int32_t> m_action{None};
};

// The back end's notices: only a disconnection is logged.
class ZorNotificationEventHandler : public NotificationEventHandler {
public:
    void ProcessNotificationEvent(const NotificationEvent& oEvent) override;
};

// "GMV error:<text>,Error Cause:<the context's outcome>".
void PrintGMVError(const CallContext& context, const char* text);
// How long a back-end call is waited for (the SDK's clock), and how long one is at shut-down.
constexpr uint32_t kGMVCallDeadlineMs = 30000;
constexpr uint32_t kGMVStopDeadlineMs = 5000;
// Waits for the call until the deadline; true when it succeeded. A call the back end has not
// answered by then is logged and ended as cancelled (one that may not be cancelled is asked to
// stop and given the stop deadline), so that its context, often on the caller's stack, is no
// longer written once this returns.
bool WaitGMVCall(CallContext& context, uint32_t deadlineMs = kGMVCallDeadlineMs);
// Waits for the call; true on success, else the failure is logged.
bool ProcessGMV(CallContext& context, const char* step);
// Log in's and the room calls' completions, on the SDK's thread.
void OnLogin(CallContext* context, std::uintptr_t* wrapper);
void OnRoomAction(CallContext* context, std::uintptr_t* roomContext);
// "<label>:<address>:<port>".
void PrintGMVURL(const char* label, StationURL& url);

// The game's one wrapper over the online back end: the online configuration, the player's
// log-in (started on one thread, waited for on another), the rooms and station addresses the
// back-end session code uses, and a watch over the back-end and internet connections once a
// second. Every call but the log-in waits for its back-end call. It makes the platform-rewards
// manager with itself. The program makes it after the content-sharing client and deletes it at
// shut-down, before the SDK stops.
class Zor_GMVOnline : public kz::system::SoftwareTimer, public kz::online::GMVWrapper {
public:
    enum LoginState : int32_t {
        GMV_OFFLINE = 0,
        GMV_LOGGIN = 1,
        GMV_LOGINGSUCCESSFULLY = 2,
        GMV_CONNTECTTED = 3,
    };
    static constexpr uint32_t kWatchPeriodMs = 1000;
    // The search query must stay within its buffer: this is the longest description it takes.
    static constexpr size_t kMaxDescriptionLength = 23;
    static constexpr uint32_t kSearchSize = 20;
    static constexpr uint32_t kFinishedRoomState = 4;

    // The lost-connection dialog's answer: leave the game, or go on offline.
    class EndConnDiaCallback : public DialogHandler::DialogResultListener {
    public:
        explicit EndConnDiaCallback(Zor_GMVOnline& owner) : m_owner(owner) {}
        void onDialogResult(uint32_t userValue, int32_t choice) override;

    private:
        Zor_GMVOnline& m_owner;
    };

    // The configuration id and the access key come from the keys; the SDK and its back-end layer
    // must run. The watch starts when the internet state can be read.
    explicit Zor_GMVOnline(const kz::online::OnlineKeys& keys);
    // Stops the watch, logs out, and frees the SDK objects in reverse order.
    ~Zor_GMVOnline() override;
    Zor_GMVOnline(const Zor_GMVOnline&) = delete;
    Zor_GMVOnline& operator=(const Zor_GMVOnline&) = delete;

    static Zor_GMVOnline* getInstance();

    void InitConfig();
    int32_t Login(const kz::String& userName, const kz::String& password);
    int32_t WaitLogin();
    bool LoginAnonymous();

    bool isLoggedIn() override;
    bool isConnectedToInternet() const { return m_connectedToInternet.load(); }
    uint8_t getNATType() const { return m_natType.load(); }
    int32_t getLoginState() const { return m_loginState.load(); }
    const char* getLoginStateName() const;
    // The platform-rewards manager, made with the wrapper and gone with it.
    VelbyWinManager* getRewardsManager() const { return m_rewardsManager; }
    // Switches the manager on (starting its initialisation over the log-in) or off.
    void setRewardsEnabled(bool on);

    // Rooms.
    int32_t CreateRoom(const char* description, const char* ignored, uint32_t flags, uint32_t maxParticipants) override;
    int32_t JoinRoom(int32_t id) override;
    void BeginFindRoomByDesc(const char* description) override;
    void WaitFindEmptyRoomByDesc(std::vector<Gathering*>& out);
    Gathering* FindRoomByID(int32_t id);
    bool UpdateRoomState(int32_t id, int32_t state) override;
    void UpdateOwnerRoomStateToFinish(uint32_t ownerId);
    void finishOwnRooms();
    bool UpdateSessionHost(int32_t id) override;
    bool GetSessionURLs(int32_t id, URLs& out) override;
    bool GetStationURL(uint32_t principal, URLs& out) override;
    void getOwnStationURLs(URLs& out);
    bool RegisterLocalURLs(int32_t id, const URLs& urls) override;
    bool RegisterLocalURL(int32_t id, const StationURL& url);
    bool GetParticipant(const int32_t* id, std::list<uint32_t>& out);
    bool GetParticipantURL(int32_t id);
    bool SetUPNPMapping(uint16_t port);
    // The station URLs of a room's owner.
    bool GetRoomOwnerURLs(int32_t id, URLs& out);
    bool BindMatchClient();
    void ReleaseCredentials();

    // The engine's view of the same operations.
    void WaitFindEmptyRoomByDesc(std::vector<Room>& out) override;
    void finishOwnRoom() override { finishOwnRooms(); }
    void getLocalStationURLs(URLs& out) override { getOwnStationURLs(out); }
    bool GetParticipant(int32_t id, std::vector<uint32_t>& out) override;
    uint32_t getLocalPrincipalId() override;
    int32_t getNATKind() override { return getNATType(); }
    // The NAT adapter's operations.
    bool Register() override;
    bool GetPublicURL(StationURL& out) override;
    bool Probe(StationURL& url) override;
    Zorvan_GmvNATAdapter* natAdapter() const { return m_natAdapter; }

    // The NAT type a log-in's own station URLs give: none keeps the old value, one is open, two
    // (public first) moderate when their ports agree, else strict.
    static uint8_t natTypeFromURLs(URLs& urls, uint8_t previous);
    // A description the search query may hold: short enough, and without a quote or backslash.
    static bool isSearchableDescription(const char* description);

    // The connection watch: reads the internet state once and, when it can, starts the 1000 ms
    // watch (after construction, so that a subclass's joins take part).
    void startConnectionWatch();
    void onTimeout(uint32_t now) override;

    // Read by the menu bridge's log-in and the NAT adapter.
    Credentials* credentials() const { return m_credentials; }
    const kz::String& userName() const { return m_userName; }
    HovAccountManagementClient* hovAccountClient() const { return m_hovAccountClient; }
    HovAuthenticationClient* authClient() const { return m_authClient; }
    int32_t currentRoomId() const { return m_currentRoomId; }
    bool isSearchPending() const { return m_searchPending; }
    const std::list<GatheringHolder>& roomList() const { return m_roomList; }
    const kz::String& accessKey() const { return m_accessKey; }
    const kz::String& configId() const { return m_configId; }

protected:
    // The machine's internet state; false when it cannot be read.
    virtual bool readInternetState(bool& connected);
    // The menu and program joins of the watch and its dialog.
    virtual void showLostConnectionDialog();
    virtual void setMenuOnlineStatus(bool online);
    virtual void notifyActivePlayerOnlineStatus();
    virtual bool hasActiveGameSession();
    virtual void stopProgram();
    // Arms the watch with the engine's timer manager.
    virtual void startWatch();
    virtual void stopWatch();

private:
    friend void OnLogin(CallContext* context, std::uintptr_t* wrapper);
    void OnLoginSuccessfully();
    void handleLostConnection();
    bool findRooms(const kz::String& query);
    bool waitRoomCall(RoomProcContext& context);

    Credentials* m_credentials = nullptr;
    ProtocolCallContext* m_loginContext = nullptr;
    RoomProcContext* m_roomContext = nullptr;
    EndConnDiaCallback m_dialogListener;
    std::list<GatheringHolder> m_roomList;
    kz::String m_loginServerAddress;
    kz::String m_userName;
    uint16_t m_loginServerPort = 0;
    kz::String m_accessKey;
    int32_t m_currentRoomId = -1;
    kz::String m_configId;
    OnlineConfigClient* m_configClient = nullptr;
    HovAccountManagementClient* m_hovAccountClient = nullptr;
    AccountManagementClient* m_accountClient = nullptr;
    ZorNotificationEventHandler* m_notificationHandler = nullptr;
    bool m_watchReadable = false;
    bool m_watchStarted = false;
    std::atomic<bool> m_connectedToInternet{false};
    std::list<StationURL>* m_participantUrls = nullptr;
    HovAuthenticationClient* m_authClient = nullptr;
    MatchMakingClient* m_matchClient = nullptr;
    std::atomic<int32_t> m_loginState{GMV_OFFLINE};
    bool m_searchPending = false;
    std::atomic<uint8_t> m_natType{0};
    // Goes with the wrapper.
    Zorvan_GmvNATAdapter* m_natAdapter = nullptr;
    // Goes with the wrapper too, before the clients whose log-in it uses.
    VelbyWinManager* m_rewardsManager = nullptr;
};

} // namespace Vexmar
