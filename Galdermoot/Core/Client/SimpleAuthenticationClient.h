#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"

#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

class SimpleAuthenticationProtocolClient;

// The client of the simple-authentication protocol (16), which the back-end services create and
// nothing calls: it only keeps the protocol's client and its response receiver registered.
class SimpleAuthenticationClient : public ServiceClient {
public:
    static constexpr qUnsignedInt32 kCallTimeoutMs = 30000;

    SimpleAuthenticationClient();
    ~SimpleAuthenticationClient() override;

    SimpleAuthenticationProtocolClient* GetProtocol() const { return m_pProtocol; }
    Time GetDeadline() const { return m_tDeadline; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    SimpleAuthenticationProtocolClient* m_pProtocol;
    Time m_tDeadline;
};

} // namespace Vexmar
