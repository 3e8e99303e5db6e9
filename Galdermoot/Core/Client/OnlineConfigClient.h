#pragma once

#include "Galdermoot/Core/Client/JobPopulateConfig.h"

#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

class CallContext;
class Core;
class GVClientCore;
class StationURL;

// The title's online configuration: named entries, each a list of texts, fetched once from the
// online configuration service for the title's configuration id. The entry "SandboxUrl" names the
// back end's authentication server. The most recently made client is the current one.
class OnlineConfigClient {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 4;
    static constexpr qUnsignedInt32 kCancelTraceCategory = 0x1000;
    // Get's answers.
    static constexpr qUnsignedInt32 kFound = 1;
    static constexpr qUnsignedInt32 kNotFetched = 2;
    static constexpr qUnsignedInt32 kNoEntry = 3;
    // The override file in the working directory, and the length its host must stay below.
    static constexpr const qChar* kHostFileName = "OnlineConfigHost.txt";
    static constexpr qUnsignedInt32 kMaxHostNameLength = 256;

    // Takes the configured host (SetDefaultHost), then the override file's when there is one.
    explicit OnlineConfigClient(const String& strOnlineConfigId);
    virtual ~OnlineConfigClient();
    OnlineConfigClient(const OnlineConfigClient&) = delete;
    OnlineConfigClient& operator=(const OnlineConfigClient&) = delete;

    // Starts the fetch that completes the context. False (the context untouched) while a fetch
    // runs, without a host (an Error line), or when the context refuses the call.
    virtual bool FetchConfig(CallContext* pContext);

    // kFound with the entry's values appended, kNotFetched before a fetch succeeded, kNoEntry.
    // Virtual so that a reader's handling of any other answer can be shown.
    virtual qUnsignedInt32 Get(const String& strName, std::vector<String>& values) const;
    // The authentication server named by "SandboxUrl": false (an Error line) when there is none or
    // it is not a valid reliable-UDP station URL.
    bool GetSandboxURL(StationURL* pURL) const;

    bool IsFetched() const { return m_bFetched; }
    // What the last fetch left, whether it succeeded or not.
    const OnlineConfigValues& GetValues() const { return m_values; }
    const String& GetHost() const { return m_strHost; }
    const String& GetOnlineConfigId() const { return m_OnlineConfigId; }
    JobPopulateConfig* GetFetchJob() const { return m_pJob; }

    // The current client, or null.
    static OnlineConfigClient* GetInstance();
    // The service's host ("name" or "name:port", optionally with "http://" or "https://"), from the
    // configuration's onlineConfigHost; false, the previous one kept, for an empty or unusable text.
    static bool SetDefaultHost(const qChar* szHost);
    static String GetDefaultHost();
    static void ClearDefaultHost();
    // The host named by an override file's content: its first line, when the content is shorter
    // than kMaxHostNameLength and the line is a usable host. False (a Warning) otherwise.
    static bool HostFromOverride(const qChar* pData, qUnsignedInt32 uiSize, String* pHost);

private:
    void ApplyHostOverride();

    bool m_bFetched = false;
    OnlineConfigValues m_values;
    JobPopulateConfig* m_pJob = nullptr;
    String m_OnlineConfigId;
    String m_strHost;
    Core* m_pCore;
    GVClientCore* m_pClientCore;
};

} // namespace Vexmar
