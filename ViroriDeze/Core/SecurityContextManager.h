#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/ThreadVariable.h"

#include <list>

namespace Vexmar {

// Who the calling thread works for: a stack per thread of the principal, connection, name and
// peer address pushed around the handling of each request. Each thread sees only its own stack.
class SecurityContextManager : public RootObject {
public:
    struct SecurityContext {
        qUnsignedInt32 m_uiPrincipalId;
        qUnsignedInt32 m_uiConnectionId;
        String m_strName;
        // IPv4, host order.
        qUnsignedInt32 m_uiPeerAddress;
    };
    using SecurityContextList = std::list<SecurityContext, MemAllocator<SecurityContext>>;

    SecurityContextManager();
    ~SecurityContextManager();

    void Push(qUnsignedInt32 uiPrincipalId, qUnsignedInt32 uiConnectionId, const qChar* szName,
              qUnsignedInt32 uiPeerAddress);
    void Pop();
    // The calling thread's newest entry, or null.
    const SecurityContext* GetTop();
    bool IsEmpty();
    void ClearAll();
    void ClearCurrentThread();

    // Of the current Core's manager for the calling thread; 0 without a Core or an entry.
    static qUnsignedInt32 GetCurrentPrincipalId();
    static qUnsignedInt32 GetCurrentConnectionId();
    // The current Core's manager, or null.
    static SecurityContextManager* GetInstance();

private:
    static const SecurityContext* CurrentTop();

    ThreadVariable<SecurityContextList> m_tvlstSecurityContextes;
};

} // namespace Vexmar
