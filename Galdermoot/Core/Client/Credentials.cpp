/*
 * Holds a log-in's state, chooses the end point for each protocol and overwrites the password
 * before its memory is given up. The stream manager and end points are plain pointers, which the
 * destructor clears without deleting.
 */
#include "Galdermoot/Core/Client/Credentials.h"

#include <cstring>

namespace Vexmar {

Credentials::~Credentials()
{
    m_pid = kInvalidPrincipalID;
    m_cid = 0;
    m_strUserName = "";
    WipePassword();
    m_pStreamManager = nullptr;
    m_pCurrentEndPoint = nullptr;
    m_pSecureEndPoint = nullptr;
}

EndPoint* Credentials::GetEndPointForProtocol(qUnsignedInt16 uiProtocolID) const
{
    if (uiProtocolID == 10 || uiProtocolID == 16)
        return m_pCurrentEndPoint;
    if (uiProtocolID == 0)
        return nullptr;
    // Asked through the virtual getter, so a derived class can supply another end point.
    return GetSecureEndPoint();
}

void Credentials::SetPassword(const qChar* szPassword)
{
    // Wiped first, while the old characters are still reachable; szPassword must therefore not
    // point into the stored password.
    WipePassword();
    m_strPassword = szPassword;
}

StreamManager* Credentials::TakeStreamManager()
{
    StreamManager* pStreamManager = m_pStreamManager;
    // Cleared so that a second call answers null and just one caller gets the object to delete.
    m_pStreamManager = nullptr;
    return pStreamManager;
}

void Credentials::WipePassword()
{
    // Through a volatile pointer, so that the clearing of memory about to be freed stays.
    if (!m_strPassword.IsNull()) {
        volatile qChar* pChars = const_cast<qChar*>(m_strPassword.CStr());
        for (qUnsignedInt32 i = 0, n = m_strPassword.GetLength(); i < n; ++i)
            pChars[i] = 0;
    }
    m_strPassword = "";
}

} // namespace Vexmar
