#include "platform/steam/steamApi.h"

#include "platform/os/osDocuments.h"
#include "platform/steam/steamUser.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace platform::steam {

namespace {

constexpr std::streamsize kMaxConfigFile = 1 << 20;
constexpr size_t kMaxText = 255;
constexpr size_t kMaxFriends = 1024;
constexpr double kMaxPersonaState = 6;

struct PendingCallback {
    int id = 0;
    bool gameServer = false;
    std::vector<uint8_t> data;
};

struct Client {
    std::recursive_mutex mutex;
    bool initialised = false;
    bool serverRunning = false;
    bool serverLoggedOn = false;
    SteamConfig config;
    std::map<CallbackBase*, int> callbacks;
    std::deque<PendingCallback> pending;
    bool serverMissing = false;
    bool recording = false;
    std::vector<std::string> calls;
    uint32_t lastTicket = 0;
};

Client& client()
{
    static Client s_client;
    return s_client;
}

using Lock = std::lock_guard<std::recursive_mutex>;

void record(const std::string& call)
{
    Client& steam = client();
    if (steam.recording)
        steam.calls.push_back(call);
}

void queue(int id, bool gameServer, const void* data, size_t size)
{
    PendingCallback callback;
    callback.id = id;
    callback.gameServer = gameServer;
    if (data != nullptr)
        callback.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    client().pending.push_back(std::move(callback));
}

// Delivers the queued callbacks of one kind, in order, to every object registered for them. The
// lock is not held while a handler runs: handlers may register, unregister or queue.
void deliver(bool gameServer)
{
    std::deque<PendingCallback> due;
    {
        const Lock lock(client().mutex);
        auto& pending = client().pending;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->gameServer == gameServer) {
                due.push_back(std::move(*it));
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const PendingCallback& callback : due) {
        std::vector<CallbackBase*> targets;
        {
            const Lock lock(client().mutex);
            for (const auto& [object, id] : client().callbacks)
                if (id == callback.id && object->m_gameServer == gameServer)
                    targets.push_back(object);
        }
        for (CallbackBase* target : targets) {
            const Lock lock(client().mutex);
            // Unregistered by an earlier handler of this round: not called.
            if (client().callbacks.count(target) != 0)
                target->Run(callback.data.empty() ? nullptr : callback.data.data());
        }
    }
}

bool readText(const cJSON* object, const char* name, std::string& out)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsString(item) || item->valuestring == nullptr)
        return false;
    const std::string text(item->valuestring);
    if (text.size() > kMaxText)
        return false;
    out = text;
    return true;
}

// A decimal 64-bit id; false for anything else.
bool readId(const cJSON* object, const char* name, uint64_t& out)
{
    std::string text;
    if (!readText(object, name, text) || text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::string configPath()
{
    const std::string documents = os::getDocumentsFolder();
    return documents.empty() ? std::string()
                             : documents + "/Halvorn/Zorvan Quellion Brimmel Edition/Platform/steam.json";
}

ISteamGameServer g_gameServer;
ISteamApps g_apps;
ISteamFriends g_friends;
ISteamUtils g_utils;

} // namespace

bool parseSteamConfig(const std::string& text, SteamConfig& out)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    SteamConfig config;
    if (!cJSON_IsObject(root.get()) || !readText(root.get(), "persona", config.persona) ||
        !readId(root.get(), "steamId", config.steamId))
        return false;
    readText(root.get(), "language", config.language);
    const cJSON* appId = cJSON_GetObjectItemCaseSensitive(root.get(), "appId");
    if (cJSON_IsNumber(appId) && std::isfinite(appId->valuedouble) && appId->valuedouble >= 0 &&
        appId->valuedouble <= 4294967295.0)
        config.appId = static_cast<uint32_t>(appId->valuedouble);
    const cJSON* secure = cJSON_GetObjectItemCaseSensitive(root.get(), "secure");
    if (cJSON_IsBool(secure))
        config.secure = cJSON_IsTrue(secure);
    const cJSON* friends = cJSON_GetObjectItemCaseSensitive(root.get(), "friends");
    const cJSON* entry = nullptr;
    if (cJSON_IsArray(friends)) {
        cJSON_ArrayForEach(entry, friends)
        {
            SteamConfig::Friend friendEntry;
            if (config.friends.size() == kMaxFriends)
                break;
            if (cJSON_IsObject(entry) && readId(entry, "id", friendEntry.id)) {
                readText(entry, "name", friendEntry.name);
                const cJSON* state = cJSON_GetObjectItemCaseSensitive(entry, "state");
                if (cJSON_IsNumber(state) && state->valuedouble >= 0 && state->valuedouble <= kMaxPersonaState)
                    friendEntry.state = static_cast<int>(state->valuedouble);
                config.friends.push_back(friendEntry);
            }
        }
    }
    out = config;
    return true;
}

bool SteamAPI_Init()
{
    Client& steam = client();
    const Lock lock(steam.mutex);
    record("SteamAPI_Init");
    steam.initialised = false;
    steam.serverRunning = false;
    steam.serverLoggedOn = false;
    steam.config = SteamConfig();
    const std::string path = configPath();
    std::ifstream file(path, std::ios::binary);
    std::string text;
    if (path.empty() || !file)
        return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (static_cast<std::streamsize>(text.size()) > kMaxConfigFile || !parseSteamConfig(text, steam.config))
        return false;
    steam.initialised = true;
    return true;
}

void SteamAPI_RunCallbacks()
{
    deliver(false);
}

void SteamAPI_Shutdown()
{
    const Lock lock(client().mutex);
    record("SteamAPI_Shutdown");
    client().initialised = false;
}

void SteamAPI_RegisterCallback(CallbackBase* callback, int id)
{
    const Lock lock(client().mutex);
    if (callback != nullptr)
        client().callbacks[callback] = id;
}

void SteamAPI_UnregisterCallback(CallbackBase* callback)
{
    const Lock lock(client().mutex);
    client().callbacks.erase(callback);
}

bool SteamGameServer_Init(uint32_t ip, uint16_t steamPort, uint16_t gamePort, uint16_t queryPort, int serverMode,
                          const char* version)
{
    Client& steam = client();
    const Lock lock(steam.mutex);
    record("SteamGameServer_Init(" + std::to_string(ip) + "," + std::to_string(steamPort) + "," +
           std::to_string(gamePort) + "," + std::to_string(queryPort) + "," + std::to_string(serverMode) + "," +
           (version != nullptr ? version : "") + ")");
    steam.serverRunning = steam.initialised;
    return steam.serverRunning;
}

void SteamGameServer_RunCallbacks()
{
    deliver(true);
}

void SteamGameServer_Shutdown()
{
    const Lock lock(client().mutex);
    record("SteamGameServer_Shutdown");
    client().serverRunning = false;
    client().serverLoggedOn = false;
}

ISteamGameServer* SteamGameServer()
{
    const Lock lock(client().mutex);
    return client().serverRunning && !client().serverMissing ? &g_gameServer : nullptr;
}

void ISteamGameServer::LogOnAnonymous()
{
    const Lock lock(client().mutex);
    record("LogOnAnonymous");
    client().serverLoggedOn = true;
    queue(kCallbackServersConnected, true, nullptr, 0);
    GSPolicyResponse_t policy;
    policy.m_bSecure = client().config.secure ? 1 : 0;
    queue(kCallbackPolicyResponse, true, &policy, sizeof(policy));
}

void ISteamGameServer::LogOff()
{
    const Lock lock(client().mutex);
    record("LogOff");
    if (client().serverLoggedOn)
        queue(kCallbackServersDisconnected, true, nullptr, 0);
    client().serverLoggedOn = false;
}

bool ISteamGameServer::BSecure()
{
    const Lock lock(client().mutex);
    return client().serverLoggedOn && client().config.secure;
}

uint64_t ISteamGameServer::GetSteamID()
{
    const Lock lock(client().mutex);
    // A game server's id: the account's with the server's account type in the top bits.
    return (client().config.steamId & 0x00000000FFFFFFFFull) | 0x0184000000000000ull;
}

uint64_t SteamUser::getSteamId()
{
    const Lock lock(client().mutex);
    return client().initialised ? client().config.steamId : 0;
}

// The stand-in's ticket: the player's id, the application id and the ticket's handle, each
// little-endian.
uint32_t SteamUser::getAuthSessionTicket(uint8_t* buffer, uint32_t capacity, uint32_t& length)
{
    constexpr uint32_t kTicketSize = 16;
    const Lock lock(client().mutex);
    Client& steam = client();
    length = 0;
    record("GetAuthSessionTicket");
    if (!steam.initialised || buffer == nullptr || capacity < kTicketSize)
        return 0;
    const uint32_t handle = ++steam.lastTicket != 0 ? steam.lastTicket : ++steam.lastTicket;
    const uint64_t words[2] = {steam.config.steamId, (static_cast<uint64_t>(handle) << 32) | steam.config.appId};
    for (uint32_t i = 0; i < kTicketSize; ++i)
        buffer[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
    length = kTicketSize;
    return handle;
}

ISteamApps* SteamApps()
{
    const Lock lock(client().mutex);
    return client().initialised ? &g_apps : nullptr;
}

const char* ISteamApps::GetCurrentGameLanguage()
{
    return client().config.language.c_str();
}

ISteamFriends* SteamFriends()
{
    const Lock lock(client().mutex);
    return client().initialised ? &g_friends : nullptr;
}

const char* ISteamFriends::GetPersonaName()
{
    return client().config.persona.c_str();
}

int ISteamFriends::GetFriendCount(int)
{
    const Lock lock(client().mutex);
    return static_cast<int>(client().config.friends.size());
}

uint64_t ISteamFriends::GetFriendByIndex(int index, int)
{
    const Lock lock(client().mutex);
    const auto& friends = client().config.friends;
    return index >= 0 && static_cast<size_t>(index) < friends.size() ? friends[static_cast<size_t>(index)].id : 0;
}

const char* ISteamFriends::GetFriendPersonaName(uint64_t steamId)
{
    const Lock lock(client().mutex);
    for (const SteamConfig::Friend& entry : client().config.friends)
        if (entry.id == steamId)
            return entry.name.c_str();
    return "";
}

int ISteamFriends::GetFriendPersonaState(uint64_t steamId)
{
    const Lock lock(client().mutex);
    for (const SteamConfig::Friend& entry : client().config.friends)
        if (entry.id == steamId)
            return entry.state;
    return 0;
}

bool ISteamFriends::ReplyToFriendMessage(uint64_t steamId, const char* text)
{
    const Lock lock(client().mutex);
    record("ReplyToFriendMessage(" + std::to_string(steamId) + "," + (text != nullptr ? text : "") + ")");
    return client().initialised;
}

ISteamUtils* SteamUtils()
{
    const Lock lock(client().mutex);
    return client().initialised ? &g_utils : nullptr;
}

uint32_t ISteamUtils::GetAppID()
{
    return client().config.appId;
}

void SteamTestSeam::startRecording()
{
    reset();
    const Lock lock(client().mutex);
    client().recording = true;
}

void SteamTestSeam::reset()
{
    const Lock lock(client().mutex);
    client().recording = false;
    client().calls.clear();
    client().pending.clear();
    client().serverMissing = false;
}

std::vector<std::string> SteamTestSeam::takeCalls()
{
    const Lock lock(client().mutex);
    std::vector<std::string> calls;
    calls.swap(client().calls);
    return calls;
}

void SteamTestSeam::queueCallback(int id, bool gameServer, const void* data, size_t size)
{
    const Lock lock(client().mutex);
    queue(id, gameServer, data, size);
}

void SteamTestSeam::setSecure(bool secure)
{
    const Lock lock(client().mutex);
    client().config.secure = secure;
}

size_t SteamTestSeam::registeredCount()
{
    const Lock lock(client().mutex);
    return client().callbacks.size();
}

void SteamTestSeam::setServerInterfaceMissing(bool missing)
{
    const Lock lock(client().mutex);
    client().serverMissing = missing;
}

} // namespace platform::steam
