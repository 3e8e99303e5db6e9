#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class Credentials;
class GVClientCore;

// The base of every back-end service client: one generated protocol client, bound to the log-in's
// credentials. A client keeps the back-end client core alive, since its protocol client's
// responses are routed through the core's registry.
class ServiceClient {
public:
    explicit ServiceClient(qInt32 iKind);
    virtual ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    virtual void OnEvent(qUnsignedInt32 /*uiEvent*/) {}
    // Whether the bound credentials' secure end point is connected, or faulty; false when unbound.
    virtual bool IsConnected() const;
    virtual bool IsFaulty() const;

    // False for null credentials, the previous binding kept.
    bool Bind(Credentials* pCredentials);
    bool Unbind();

    qInt32 GetKind() const { return m_iKind; }
    Credentials* GetCredentials() const { return m_pCredentials; }

protected:
    virtual void OnBind() {}
    // Hands the credentials (or null) to the protocol client.
    virtual void SetProtocolCredentials(Credentials* pCredentials) = 0;
    // Makes the state queries answer false whatever the end point's state.
    void SetStateQueriesOff(bool bOff) { m_bStateQueriesOff = bOff; }

private:
    bool SecureEndPointIn(qUnsignedInt32 uiState) const;

    qInt32 m_iKind;
    Credentials* m_pCredentials = nullptr;
    bool m_bStateQueriesOff = false;
    GVClientCore* m_pClientCore;
};

} // namespace Vexmar
