#pragma once

#include "Galdermoot/Core/Client/JobLoginOrCreateAccount.h"

namespace Vexmar {

class HovAuthenticationClient;

// The publisher-account log-in: checks the credentials record the client holds, hands a clone of
// it to the back-end object (sent with the log-in and the URL registration), prepares the
// creation of a missing back-end account, then logs in as its base does.
class JobHovAuthenticationLogin : public JobLoginOrCreateAccount {
public:
    static constexpr const qChar* kCreateCommandName = "Create Hov account";

    JobHovAuthenticationLogin(qUnsignedInt32 uiCallID, HovAuthenticationClient* pClient,
                              const SandboxConnectionInfo& oSandbox, const Arguments& oArguments);

private:
    void PrepareLogin();

    HovAuthenticationClient* m_pClient;
};

} // namespace Vexmar
