#pragma once

#include "Source/steam/tSteamServer.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

// The game's connection to Steam: the client interface and a game server for the player's
// machine, their callbacks run every frame, whether Steam-backed operations are available (the
// menus hear of every change) and the language Steam runs the game in.
class SteamWrapper : public kz::Singleton<SteamWrapper> {
public:
    // Where the menus hear that Steam operations were enabled or disabled; tests replace it.
    using MenuCall = void (*)(bool enabled);

    static constexpr int32_t kLanguageUnknown = -1;
    static constexpr int32_t kLanguageEnglish = 126;

    SteamWrapper();
    ~SteamWrapper() override = default;
    SteamWrapper(const SteamWrapper&) = delete;
    SteamWrapper& operator=(const SteamWrapper&) = delete;

    bool init();
    void update();
    void shutdown();

    bool isSteamOperationEnabled() const { return m_enabled; }
    // The Steam client started (and has not been shut down).
    bool isInitialised() const { return m_initialised; }
    int32_t getLanguageId() const { return m_languageId; }
    // The language id of a Steam game language name (126 for any name not in the table).
    static int32_t languageIdOf(const char* steamLanguage);
    void setMenuCall(MenuCall call) { m_menuCall = call; }

    // The platform names of Steam friends, by Steam id text.
    void appendLinkedFriend(const kz::String& platformName, const kz::String& steamId);
    // False (name untouched) when no pair has the id.
    bool findLinkedFriend(const kz::String& steamId, kz::String& platformName) const;

    SteamServer& getServer() { return m_server; }
    void OnOverlayActivated(const void* data);

private:
    struct LinkedFriend {
        kz::String platformName;
        kz::String steamId;
    };

    std::vector<LinkedFriend> m_linkedFriends;
    SteamCallback<SteamWrapper> m_overlay;
    int32_t m_languageId = kLanguageUnknown;
    SteamServer m_server;
    bool m_enabled = false;
    bool m_initialised = false;
    MenuCall m_menuCall;
};
