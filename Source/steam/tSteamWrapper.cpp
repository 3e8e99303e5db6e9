/*
 * Runs the Steam client interface and the game server side by side and reduces their condition to
 * one enabled flag for the menus. After init, update has to be called regularly: it delivers the
 * callbacks, which change the server's state, and then reports a change of the flag through the
 * menu call. Linked friends are a separate list, searched from front to back.
 */
#include "Source/steam/tSteamWrapper.h"

#include "Source/multiplayer/tMPGameCallbacks.h"

#include <cstring>

using namespace platform::steam;

SteamWrapper::SteamWrapper() : m_menuCall(&MPGameCallbacks::enableSteamOperation)
{
    // A non-zero start is what makes the doubling in appendLinkedFriend work, as twice zero would
    // reserve nothing.
    m_linkedFriends.reserve(2);
    m_overlay.bind(this, &SteamWrapper::OnOverlayActivated, kCallbackOverlayActivated, false);
}

bool SteamWrapper::init()
{
    if (!SteamAPI_Init()) {
        steamDebugOutput("[Steam] SteamAPI_Init() failed\n");
        m_enabled = false;
        return false;
    }
    m_initialised = true;
    // When only the server fails, m_initialised stays true, since the client interface did start,
    // and the language id keeps its earlier value.
    if (!m_server.init()) {
        m_enabled = false;
        return false;
    }
    m_enabled = true;
    ISteamApps* apps = SteamApps();
    m_languageId = languageIdOf(apps != nullptr ? apps->GetCurrentGameLanguage() : nullptr);
    return true;
}

void SteamWrapper::update()
{
    // Callbacks run before the state is read, so a connection lost in this frame reaches the menus
    // in the same frame. init sets the flag before the logon has been answered; if the state is
    // still StateLoggedOut here, the menus first hear false, then true once connected.
    SteamAPI_RunCallbacks();
    SteamGameServer_RunCallbacks();
    const bool enabled = m_server.getState() == SteamServer::StateConnected;
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_menuCall != nullptr)
        m_menuCall(enabled);
}

void SteamWrapper::shutdown()
{
    m_server.shutdown();
    SteamAPI_Shutdown();
    m_initialised = false;
}

int32_t SteamWrapper::languageIdOf(const char* steamLanguage)
{
    static constexpr struct {
        const char* name;
        int32_t id;
    } kLanguages[] = {{"english", 126},  {"french", 144},  {"italian", 210},   {"german", 159},     {"spanish", 412},
                      {"dutch", 118},    {"russian", 366}, {"brazilian", 352}, {"portuguese", 351}, {"koreana", 242},
                      {"japanese", 211}, {"tchinese", 83}, {"schinese", 84}};
    // Names are compared exactly: "french" gives 144, while "French" or a name outside the table
    // gives English, 126.
    if (steamLanguage == nullptr)
        return kLanguageEnglish;
    for (const auto& language : kLanguages)
        if (std::strcmp(language.name, steamLanguage) == 0)
            return language.id;
    return kLanguageEnglish;
}

void SteamWrapper::appendLinkedFriend(const kz::String& platformName, const kz::String& steamId)
{
    if (m_linkedFriends.size() == m_linkedFriends.capacity())
        m_linkedFriends.reserve(m_linkedFriends.capacity() * 2);
    m_linkedFriends.push_back({platformName, steamId});
}

bool SteamWrapper::findLinkedFriend(const kz::String& steamId, kz::String& platformName) const
{
    // When an id was appended twice, the earlier pair is the one found.
    for (const LinkedFriend& entry : m_linkedFriends) {
        if (std::strcmp(entry.steamId.getData(), steamId.getData()) == 0) {
            platformName = entry.platformName;
            return true;
        }
    }
    return false;
}

void SteamWrapper::OnOverlayActivated(const void* data)
{
    GameOverlayActivated_t activated;
    if (data != nullptr)
        std::memcpy(&activated, data, sizeof(activated));
    steamDebugOutput(activated.m_bActive != 0 ? "[Steam] Steam overlay now active\n"
                                              : "[Steam] Steam overlay now inactive\n");
}
