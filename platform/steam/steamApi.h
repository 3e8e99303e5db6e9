#pragma once

// The Steam client and game-server calls the game makes, served by our own local stand-in. Steam
// is absent unless the platform folder (the documents folder + "/Halvorn/Zorvan Quellion Brimmel
// Edition/Platform") holds steam.json: {"persona": text, "steamId": text (decimal), "friends":
// [{"id": text, "name": text, "state": n}], "language": text, "appId": n, "secure": bool}; a friend's
// persona state is 0 (offline) to 6, 0 when not given. Present, the game
// server connects when it logs on and answers its policy (secure or not); callbacks reach the
// registered objects inside the run-callbacks calls.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::steam {

// Callback ids.
constexpr int kCallbackServersConnected = 101;
constexpr int kCallbackServerConnectFailure = 102;
constexpr int kCallbackServersDisconnected = 103;
constexpr int kCallbackPolicyResponse = 115;
constexpr int kCallbackOverlayActivated = 331;

struct GameOverlayActivated_t {
    uint8_t m_bActive = 0;
};
struct GSPolicyResponse_t {
    uint8_t m_bSecure = 0;
};

// A registered callback object: Run gets the callback's data (null for those without).
class CallbackBase {
public:
    virtual ~CallbackBase() = default;
    virtual void Run(const void* data) = 0;
    // Game-server callbacks are delivered by SteamGameServer_RunCallbacks, the others by
    // SteamAPI_RunCallbacks.
    bool m_gameServer = false;
};

bool SteamAPI_Init();
void SteamAPI_RunCallbacks();
void SteamAPI_Shutdown();
void SteamAPI_RegisterCallback(CallbackBase* callback, int id);
void SteamAPI_UnregisterCallback(CallbackBase* callback);

bool SteamGameServer_Init(uint32_t ip, uint16_t steamPort, uint16_t gamePort, uint16_t queryPort, int serverMode,
                          const char* version);
void SteamGameServer_RunCallbacks();
void SteamGameServer_Shutdown();

class ISteamGameServer {
public:
    void LogOnAnonymous();
    void LogOff();
    bool BSecure();
    uint64_t GetSteamID();
};
// Null when the game server does not run.
ISteamGameServer* SteamGameServer();

class ISteamApps {
public:
    const char* GetCurrentGameLanguage();
};
ISteamApps* SteamApps();

class ISteamFriends {
public:
    const char* GetPersonaName();
    int GetFriendCount(int flags);
    uint64_t GetFriendByIndex(int index, int flags);
    const char* GetFriendPersonaName(uint64_t steamId);
    // 0 (offline) for an id that is no friend.
    int GetFriendPersonaState(uint64_t steamId);
    bool ReplyToFriendMessage(uint64_t steamId, const char* text);
};
ISteamFriends* SteamFriends();

class ISteamUtils {
public:
    uint32_t GetAppID();
};
ISteamUtils* SteamUtils();

// steam.json, read from its text; false when it does not follow its form.
struct SteamConfig {
    struct Friend {
        uint64_t id = 0;
        std::string name;
        int state = 0;
    };
    std::string persona;
    uint64_t steamId = 0;
    std::vector<Friend> friends;
    std::string language = "english";
    uint32_t appId = 0;
    bool secure = true;
};
bool parseSteamConfig(const std::string& text, SteamConfig& out);

// The test interface: read the calls made, queue callbacks, take the game-server interface away,
// make the server's policy insecure.
class SteamTestSeam {
public:
    // Clears what was recorded and set, and records from now on.
    static void startRecording();
    static void reset();
    static std::vector<std::string> takeCalls();
    // Delivered by the next run-callbacks call of its kind.
    static void queueCallback(int id, bool gameServer, const void* data, size_t size);
    static void setServerInterfaceMissing(bool missing);
    // What the server's policy answers from now on.
    static void setSecure(bool secure);
    // How many callback objects are registered.
    static size_t registeredCount();
};

} // namespace platform::steam
