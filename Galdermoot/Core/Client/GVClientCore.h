#pragma once

#include "Galdermoot/Core/Client/ProtocolRegistry.h"

#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"

#include <map>

namespace Vexmar {

class GlobalNotificationEventManager;
class Protocol;

// The back-end client core of an instance context (instance type 11): the protocol registry
// through which responses reach their client protocols, and the map of protocols that serve what
// the back end sends unasked. Made by the first GetInstance, gone with the last release.
class GVClientCore : public RefCountedObject {
public:
    // The instance context's core with one more reference, made when there is none; null (after a
    // failed check) before GaldermootInitialize.
    static GVClientCore* GetInstance();
    // Drops a reference taken by GetInstance.
    static void ReleaseInstance(GVClientCore* pCore);
    // The current context's core without a reference, or null.
    static GVClientCore* GetCurrent();

    // False, leaving the map unchanged, when the id is taken.
    bool RegisterProtocol(qUnsignedInt16 uiProtocolID, Protocol* pProtocol);
    Protocol* FindRegisteredProtocol(qUnsignedInt16 uiProtocolID) const;
    ProtocolRegistry& GetProtocolRegistry() { return m_oRegistry; }
    GlobalNotificationEventManager* GetGlobalNotificationEventManager() const { return m_pNotifications; }

private:
    GVClientCore();
    ~GVClientCore() override;

    PseudoSingleton m_pseudoSingleton;
    ProtocolRegistry m_oRegistry;
    std::map<qUnsignedInt16, Protocol*> m_mapProtocols;
    GlobalNotificationEventManager* m_pNotifications;
};

} // namespace Vexmar
