#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <map>

namespace Vexmar {

class AnyObjectHolder;
class AuthenticationClient;
class CallContext;
class GVConnectionData;
class Result;
class String;
class Ticket;

// The tickets of one authentication client by target principal id (the map holds one reference
// on each), and the starting points of the log-in and ticket jobs. Everything runs under the SDK
// system lock.
class TicketManager {
public:
    explicit TicketManager(AuthenticationClient* pClient) : m_pClient(pClient) {}
    ~TicketManager();
    TicketManager(const TicketManager&) = delete;
    TicketManager& operator=(const TicketManager&) = delete;

    // Queues the log-in job on the caller's context; false when the context refuses to start or
    // the name is empty, the password or the result pointer missing.
    bool Login(CallContext* pContext, Result* pqResult, const String& strName, const qChar* pszPassword,
               qUnsignedInt32* ppid, GVConnectionData* pConnectionData, String* pstrReturnMsg,
               const AnyObjectHolder* pCustomData);
    // Queues the ticket job; on success the caller's pointer holds a ticket with one reference
    // for the caller, else it stays null and the context ends CallFailure.
    bool AcquireTicket(CallContext* pContext, qUnsignedInt32 idMyself, qUnsignedInt32 idTarget, Ticket** ppTicket);
    // Drops the caller's reference; the map lets the ticket go with the last outside one.
    void ReleaseTicket(Ticket* pTicket);

    // The ticket held for the target, or null; no reference is added.
    Ticket* FindTicket(qUnsignedInt32 pidTarget) const;
    // The map takes a reference; a ticket held before for the target is released.
    void StoreTicket(qUnsignedInt32 pidTarget, Ticket* pTicket);
    std::size_t GetNbTickets() const { return m_mapTickets.size(); }
    AuthenticationClient* GetAuthenticationClient() const { return m_pClient; }

private:
    AuthenticationClient* m_pClient;
    std::map<qUnsignedInt32, Ticket*> m_mapTickets;
};

} // namespace Vexmar
