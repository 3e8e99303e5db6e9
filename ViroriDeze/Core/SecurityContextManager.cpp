/*
 * Keeps a stack of security contexts for each thread, with the newest entry at the front of the
 * list. Push and Pop bracket a piece of work, and the static getters find the manager through the
 * current Core and read the calling thread's top entry.
 */
#include "ViroriDeze/Core/SecurityContextManager.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

SecurityContextManager::SecurityContextManager() = default;

SecurityContextManager::~SecurityContextManager() = default;

// A null name is stored as an empty string.
void SecurityContextManager::Push(qUnsignedInt32 uiPrincipalId, qUnsignedInt32 uiConnectionId, const qChar* szName,
                                  qUnsignedInt32 uiPeerAddress)
{
    m_tvlstSecurityContextes.Get().push_front(
        SecurityContext{uiPrincipalId, uiConnectionId, String(szName != nullptr ? szName : ""), uiPeerAddress});
}

// Must run on the thread that pushed, once for each Push.
void SecurityContextManager::Pop()
{
    SecurityContextList& list = m_tvlstSecurityContextes.Get();
    VX_SYSTEMCHECK_TEXT(!list.empty(), "!m_tvlstSecurityContextes.GetRef().empty()");
    if (!list.empty())
        list.pop_front();
}

// The pointer stays valid through further pushes, as list nodes do not move, but not past the Pop
// of its entry.
const SecurityContextManager::SecurityContext* SecurityContextManager::GetTop()
{
    SecurityContextList& list = m_tvlstSecurityContextes.Get();
    return list.empty() ? nullptr : &list.front();
}

bool SecurityContextManager::IsEmpty() { return m_tvlstSecurityContextes.Get().empty(); }

void SecurityContextManager::ClearAll() { m_tvlstSecurityContextes.ClearAll(); }

void SecurityContextManager::ClearCurrentThread() { m_tvlstSecurityContextes.EraseCurrentThread(); }

SecurityContextManager* SecurityContextManager::GetInstance()
{
    Core* core = Core::_GetInstance();
    return core != nullptr ? core->GetSecurityContextManager() : nullptr;
}

const SecurityContextManager::SecurityContext* SecurityContextManager::CurrentTop()
{
    SecurityContextManager* manager = GetInstance();
    return manager != nullptr ? manager->GetTop() : nullptr;
}

// An entry whose id is 0 cannot be told apart from no entry.
qUnsignedInt32 SecurityContextManager::GetCurrentPrincipalId()
{
    const SecurityContext* top = CurrentTop();
    return top != nullptr ? top->m_uiPrincipalId : 0;
}

qUnsignedInt32 SecurityContextManager::GetCurrentConnectionId()
{
    const SecurityContext* top = CurrentTop();
    return top != nullptr ? top->m_uiConnectionId : 0;
}

} // namespace Vexmar
