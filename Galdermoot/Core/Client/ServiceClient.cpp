/*
 * Ties a service client to one set of credentials and answers its state queries from their secure
 * end point. Bind and Unbind run under the current system lock, pass the change to the derived
 * class's protocol client and keep one reference on whatever is bound. The destructor gives back
 * that reference and the core instance taken at construction.
 */
#include "Galdermoot/Core/Client/ServiceClient.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

ServiceClient::ServiceClient(qInt32 iKind) : m_iKind(iKind), m_pClientCore(GVClientCore::GetInstance()) {}

ServiceClient::~ServiceClient()
{
    if (m_pCredentials != nullptr)
        m_pCredentials->Release();
    if (m_pClientCore != nullptr)
        GVClientCore::ReleaseInstance(m_pClientCore);
}

bool ServiceClient::SecureEndPointIn(qUnsignedInt32 uiState) const
{
    if (m_pCredentials == nullptr || m_bStateQueriesOff)
        return false;
    const EndPoint* pEndPoint = m_pCredentials->GetSecureEndPoint();
    return pEndPoint != nullptr && pEndPoint->GetState() == uiState;
}

bool ServiceClient::IsConnected() const { return SecureEndPointIn(EndPoint::Connected); }

bool ServiceClient::IsFaulty() const { return SecureEndPointIn(EndPoint::Faulty); }

bool ServiceClient::Bind(Credentials* pCredentials)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    if (pCredentials == nullptr)
        return false;
    SetProtocolCredentials(pCredentials);
    // The new reference is taken before the old one is released, so binding the same credentials
    // again cannot drop their last reference in between.
    pCredentials->AddRef();
    if (m_pCredentials != nullptr)
        m_pCredentials->Release();
    m_pCredentials = pCredentials;
    OnBind();
    return true;
}

bool ServiceClient::Unbind()
{
    ScopedOptionalCS lock(CurrentSystemLock());
    // Here OnBind runs while the old credentials are still stored, whereas Bind calls it after
    // storing the new ones; an override must cope with both moments.
    OnBind();
    SetProtocolCredentials(nullptr);
    if (m_pCredentials != nullptr)
        m_pCredentials->Release();
    m_pCredentials = nullptr;
    return true;
}

} // namespace Vexmar
