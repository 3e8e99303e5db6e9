/*
 * Owns one protocol client, created with this object and released in its destructor, and passes on
 * to it the credentials that the base class's Bind and Unbind hand over; the deadline is set once,
 * kCallTimeoutMs past construction.
 */
#include "Galdermoot/Core/Client/SimpleAuthenticationClient.h"

#include "Galdermoot/Core/Client/SimpleAuthenticationProtocolDDL.h"

namespace Vexmar {

SimpleAuthenticationClient::SimpleAuthenticationClient()
    : ServiceClient(SimpleAuthenticationProtocolClient::kProtocolID), m_pProtocol(new SimpleAuthenticationProtocolClient()),
      m_tDeadline(Time::GetTime() + static_cast<qInt64>(kCallTimeoutMs))
{
}

SimpleAuthenticationClient::~SimpleAuthenticationClient() { m_pProtocol->Release(); }

void SimpleAuthenticationClient::SetProtocolCredentials(Credentials* pCredentials)
{
    m_pProtocol->SetCredentials(pCredentials);
}

} // namespace Vexmar
