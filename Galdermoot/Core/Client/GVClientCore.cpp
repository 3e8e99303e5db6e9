#include "Galdermoot/Core/Client/GVClientCore.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/GlobalNotificationEventManager.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <mutex>

namespace Vexmar {

namespace {
// Guards making the core and its last release, so that a new core is never made beside a dying one.
// One order of locks everywhere: a log-in on a core's worker takes it under that core's system lock,
// and under it the core's making and release take the SDK's global lock (the instance table); so
// it is never taken under the global lock, and the system lock never under either.
std::mutex s_coreMutex;
} // namespace

GVClientCore::GVClientCore() : m_pNotifications(new GlobalNotificationEventManager())
{
    m_pseudoSingleton.Register(InstanceTypeBackEndCore);
    m_pseudoSingleton.SetOwner(this);
    // Notices are served without the system lock and never answered.
    m_pNotifications->AddFlags(Protocol::ThreadSafe | Protocol::OneWay);
    RegisterProtocol(GlobalNotificationEventManager::kProtocolID, m_pNotifications);
}

GVClientCore::~GVClientCore()
{
    m_mapProtocols.clear();
    m_pNotifications->Release();
    m_pseudoSingleton.Unregister();
}

GVClientCore* GVClientCore::GetCurrent()
{
    return static_cast<GVClientCore*>(PseudoSingleton::GetCurrentInstance(InstanceTypeBackEndCore));
}

GVClientCore* GVClientCore::GetInstance()
{
    const bool bInitialized = GaldermootInitializeCount() > 0;
    VX_SYSTEMCHECK_TEXT(bInitialized, "You need to call GaldermootInitialize() first.");
    if (!bInitialized)
        return nullptr;
    const std::lock_guard<std::mutex> lock(s_coreMutex);
    if (GVClientCore* pCore = GetCurrent()) {
        pCore->AddRef();
        return pCore;
    }
    if (TraceLog::Admits(TRACE_ALWAYS))
        TraceLog::GetInstance()->Printf("%s", "Creating the GV Client Core");
    GVClientCore* pCore = new GVClientCore();
    VX_SYSTEMCHECK_TEXT(GetCurrent() == pCore, "GVClientCore::GetInstance()==pCore");
    return pCore;
}

void GVClientCore::ReleaseInstance(GVClientCore* pCore)
{
    const std::lock_guard<std::mutex> lock(s_coreMutex);
    if (pCore != nullptr)
        pCore->Release();
}

bool GVClientCore::RegisterProtocol(qUnsignedInt16 uiProtocolID, Protocol* pProtocol)
{
    if (m_mapProtocols.emplace(uiProtocolID, pProtocol).second)
        return true;
    pProtocol->Dump(TRACE_ALWAYS, true);
    return false;
}

Protocol* GVClientCore::FindRegisteredProtocol(qUnsignedInt16 uiProtocolID) const
{
    const auto it = m_mapProtocols.find(uiProtocolID);
    return it != m_mapProtocols.end() ? it->second : nullptr;
}

} // namespace Vexmar
