/*
 * Keeps one reference-counted manager per instance context and makes its HTTP manager and settings
 * on demand. A context variable holds the manager: acquire fills it or adds a reference, and
 * release empties it when the count reaches zero, both under one file-wide mutex. Each manager
 * guards its own members with a second mutex, so making them does not hold up other contexts.
 */
#include "client-sdk/private/hovservices/facade/InstancesManager.h"

#include "client-sdk/private/hovservices/facade/EventsDispatcher.h"
#include "client-sdk/private/hovservices/http/HttpManager.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "ViroriDeze/Core/PseudoGlobalVariable.h"

namespace hs {

namespace {

// Serialises the making and the last release of a context's manager.
std::mutex s_instancesMutex;

Vexmar::PseudoGlobalVariable<InstancesManager*>& contextManager()
{
    static Vexmar::PseudoGlobalVariable<InstancesManager*> s_manager(nullptr);
    return s_manager;
}

} // namespace

InstancesManager* InstancesManager::acquire()
{
    const std::lock_guard<std::mutex> lock(s_instancesMutex);
    // A reference into the context's variable, so the assignment below stores the new manager
    // there.
    InstancesManager*& pManager = contextManager().GetCurrent();
    if (pManager == nullptr)
        pManager = new InstancesManager();
    else
        pManager->AddRef();
    return pManager;
}

void InstancesManager::release(InstancesManager* pManager)
{
    const std::lock_guard<std::mutex> lock(s_instancesMutex);
    InstancesManager*& pCurrent = contextManager().GetCurrent();
    // After the last Release, pManager may only be compared, not dereferenced. The comparison
    // leaves the variable alone when it holds a different manager.
    if (pManager->Release() == 0 && pCurrent == pManager)
        pCurrent = nullptr;
}

InstancesManager* InstancesManager::current()
{
    const std::lock_guard<std::mutex> lock(s_instancesMutex);
    // No reference is added, so the pointer is good only while another holder keeps its own.
    return contextManager().GetCurrent();
}

InstancesManager::~InstancesManager()
{
    delete m_pEventsDispatcher;
    delete m_pHttpManager;
    delete m_pOnlineSettings;
}

HttpManager* InstancesManager::getHttpManager()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pHttpManager == nullptr)
        m_pHttpManager = new HttpManager();
    return m_pHttpManager;
}

OnlineSettings* InstancesManager::getOnlineSettings()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pOnlineSettings == nullptr)
        m_pOnlineSettings = new OnlineSettings();
    return m_pOnlineSettings;
}

} // namespace hs
