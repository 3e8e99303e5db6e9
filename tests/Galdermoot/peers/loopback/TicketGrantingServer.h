#pragma once

#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Common/ServerProtocol.h"

#include <functional>
#include <set>
#include <vector>

namespace gmloopback {

class TicketIssuer;

// The server side of the ticket-granting protocol (10) over a ticket issuer: Login and LoginEx
// answer the principal, the enciphered answer, the secure server's connection data and a
// message; RequestTicket answers a ticket; an unknown name is 0x80030064. A method can be
// refused (its response is the error 0x80010001), and every request can be shown to a watcher
// as it arrived.
class TicketGrantingServer : public Vexmar::ServerProtocol, public Vexmar::TicketGrantingProtocolServer {
public:
    using RequestWatcher = std::function<void(const std::vector<Vexmar::qByte>& request)>;
    // LoginEx's custom data checked before the account is: an error refuses the log-in with it.
    using CustomDataCheck =
        std::function<Vexmar::qResult(const Vexmar::String& strUserName, const Vexmar::AnyObjectHolder& hCustomData)>;

    explicit TicketGrantingServer(TicketIssuer& issuer);

    Vexmar::qResult DispatchRequest(Vexmar::ByteStream* pRequest, Vexmar::ByteStream* pBody) override;

    void SetConnectionData(const Vexmar::GVConnectionData& oData) { m_oConnectionData = oData; }
    void SetRefused(Vexmar::qUnsignedInt32 uiMethodID, bool bRefused);
    // Sees each request's body from its method id on.
    void SetRequestWatcher(RequestWatcher watcher) { m_watcher = std::move(watcher); }
    void SetCustomDataCheck(CustomDataCheck check) { m_customDataCheck = std::move(check); }

    Vexmar::Result Login(const Vexmar::String& strUserName, Vexmar::qUnsignedInt32* pidPrincipal,
                         Vexmar::Buffer* oEncryptedAnswer, Vexmar::GVConnectionData* oConnectionData,
                         Vexmar::String* strReturnMsg) override;
    Vexmar::Result LoginEx(const Vexmar::String& strUserName, const Vexmar::AnyObjectHolder& hCustomData,
                           Vexmar::qUnsignedInt32* pidPrincipal, Vexmar::Buffer* oEncryptedAnswer,
                           Vexmar::GVConnectionData* oConnectionData, Vexmar::String* strReturnMsg) override;
    Vexmar::Result RequestTicket(Vexmar::qUnsignedInt32 idSource, Vexmar::qUnsignedInt32 idTarget,
                                 Vexmar::Buffer* oEncryptedAnswer) override;
    void Reserved4() override {}
    void Reserved5() override {}
    void Reserved6() override {}

private:
    TicketIssuer& m_issuer;
    Vexmar::GVConnectionData m_oConnectionData;
    std::set<Vexmar::qUnsignedInt32> m_setRefused;
    RequestWatcher m_watcher;
    CustomDataCheck m_customDataCheck;
};

} // namespace gmloopback
