#pragma once

#include "Galdermoot/Core/Common/ServerProtocol.h"

#include <functional>
#include <string>
#include <vector>

namespace gmloopback {

class TicketIssuer;

// The account management protocol's (25) server side, for the tests, serving guest sessions only:
// CreateAccount (1) and CustomCreateAccount (26) give the new account a principal id of its own,
// with its key made from the key text the call carries, and write the accounts file. A name
// already taken answers 0x80030066 (as CreateAccount's return value, as the call's error for
// CustomCreateAccount); a caller that is not the guest, and every other method, the error
// 0x80030002. Every request can be shown to a watcher.
class AccountManagementServer : public Vexmar::ServerProtocol {
public:
    using RequestWatcher = std::function<void(const std::vector<Vexmar::qByte>& request)>;
    static constexpr Vexmar::qResult kUsernameAlreadyExists = Vexmar::qResult(0x80030066u);
    static constexpr Vexmar::qResult kNotAuthenticated = Vexmar::qResult(0x80030002u);

    AccountManagementServer(TicketIssuer& issuer, std::string strAccounts);

    Vexmar::qResult DispatchRequest(Vexmar::ByteStream* pRequest, Vexmar::ByteStream* pBody) override;
    void SetRequestWatcher(RequestWatcher watcher) { m_watcher = std::move(watcher); }
    // The guest sessions' user name; only its principal may call.
    void SetGuestName(std::string strName) { m_strGuestName = std::move(strName); }

private:
    // The new account's principal id, or the code of the refusal.
    Vexmar::qResult Create(const std::string& strName, const std::string& strKeyText, Vexmar::qUnsignedInt32* ppid);
    bool CallerIsGuest();
    void Refuse(Vexmar::qResult iCode);

    TicketIssuer& m_issuer;
    std::string m_strAccounts;
    std::string m_strGuestName = "guest";
    RequestWatcher m_watcher;
};

} // namespace gmloopback
