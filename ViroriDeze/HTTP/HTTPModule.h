#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class HTTPEngineFactory;

// The HTTP module of an instance context: the proxy settings every request uses (none by
// default) and the factory that owns the engines. Its static operations run under the module lock.
class HTTPModule : public RefCountedObject {
public:
    // The engine types the factory makes.
    enum EngineType : qInt32 { HTTP_ENGINE_GV = 100, HTTP_ENGINE_THREAD = 101 };

    // The calling context's module, with one more reference (made on first use).
    static HTTPModule* GetInstance();
    static void ReleaseInstance();
    // Without a reference; null when none.
    static HTTPModule* GetCurrent();
    // The engine id of the type (made on first use); -1 for other types. The caller holds a module
    // reference.
    static qInt32 GetEngineIdOfType(qInt32 iType);

    // Puts the module's process-wide set-up and teardown into the SDK's start-up and shutdown, at
    // their step; once is enough, and a start-up already made runs the set-up at once.
    static void Install();
    static void StaticInitialize();
    static void StaticTeardown();

    HTTPEngineFactory& GetFactory() { return *m_pFactory; }
    const String& GetProxyHost() const { return m_proxyHost; }
    qInt32 GetProxyPort() const { return m_iProxyPort; }
    const String& GetProxyUser() const { return m_proxyUser; }
    const String& GetProxyPassword() const { return m_proxyPassword; }

private:
    HTTPModule();
    ~HTTPModule() override;

    String m_proxyHost;
    qInt32 m_iProxyPort = 0;
    String m_proxyUser;
    String m_proxyPassword;
    HTTPEngineFactory* m_pFactory;
};

} // namespace Vexmar
