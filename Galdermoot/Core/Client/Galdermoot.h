#pragma once

#include "Galdermoot/Core/Client/BackEndServices.h"

namespace Vexmar {

// The plain back end: its log-in and log-out are announced to the operation manager as the
// operations "GaldermootLogin" and "GaldermootLogout".
class Galdermoot : public BackEndServices {
public:
    // The caller's context must be given; no out result and no custom data.
    bool Login(CallContext* pContext, const String& strName, const qChar* pszPassword, const String& strAddress,
               qUnsignedInt16 uiPort, Credentials** ppCredentials, String* pstrReturnMsg);
    bool Logout(CallContext* pContext, Credentials* pCredentials);
    using BackEndServices::Logout;
};

} // namespace Vexmar
