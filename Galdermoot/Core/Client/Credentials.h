#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class EndPoint;
class StreamManager;

// What a back-end log-in leaves behind: who is logged in and the end points their remote calls
// go through. The password is kept only for the ticket requests of the log-in and is wiped when
// replaced or released.
class Credentials : public RefCountedObject {
public:
    static constexpr qUnsignedInt32 kInvalidPrincipalID = 0;

    explicit Credentials(StreamManager* pStreamManager = nullptr) : m_pStreamManager(pStreamManager) {}
    ~Credentials() override;

    virtual EndPoint* GetSecureEndPoint() const { return m_pSecureEndPoint; }
    virtual void SetSecureEndPoint(EndPoint* pEndPoint) { m_pSecureEndPoint = pEndPoint; }

    // The end point of a remote call of the protocol: the current one (the authentication server
    // during log-in) for the authentication protocols 10 and 16, none for 0, else the secure one.
    EndPoint* GetEndPointForProtocol(qUnsignedInt16 uiProtocolID) const;

    qUnsignedInt32 GetPrincipalID() const { return m_pid; }
    void SetPrincipalID(qUnsignedInt32 pid) { m_pid = pid; }
    qUnsignedInt32 GetConnectionID() const { return m_cid; }
    void SetConnectionID(qUnsignedInt32 cid) { m_cid = cid; }
    // Where a remote call writes the connection id the secure server gives.
    qUnsignedInt32* GetConnectionIDSlot() { return &m_cid; }
    const String& GetUserName() const { return m_strUserName; }
    void SetUserName(const String& strName) { m_strUserName = strName; }
    const String& GetPassword() const { return m_strPassword; }
    void SetPassword(const qChar* szPassword);
    StreamManager* GetStreamManager() const { return m_pStreamManager; }
    // The log-out takes the stream manager out and deletes it.
    StreamManager* TakeStreamManager();
    EndPoint* GetCurrentEndPoint() const { return m_pCurrentEndPoint; }
    void SetCurrentEndPoint(EndPoint* pEndPoint) { m_pCurrentEndPoint = pEndPoint; }

private:
    void WipePassword();

    qUnsignedInt32 m_pid = kInvalidPrincipalID;
    qUnsignedInt32 m_cid = 0;
    String m_strUserName;
    String m_strPassword;
    StreamManager* m_pStreamManager;
    EndPoint* m_pCurrentEndPoint = nullptr;
    EndPoint* m_pSecureEndPoint = nullptr;
};

} // namespace Vexmar
