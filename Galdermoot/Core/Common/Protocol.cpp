/*
 * Holds what client and server protocols share: class tests, a trace line, the current caller, and
 * joining and leaving a request broker. Protocols without the External flag skip the broker
 * altogether; for the others, the id and the broker have to be set before BeginInitialization,
 * because the broker files the protocol under that id.
 */
#include "Galdermoot/Core/Common/Protocol.h"

#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"

#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

const qChar* const Protocol::s_szClassName = "Protocol";

Protocol::Protocol(qUnsignedInt32 uiFlags, const qChar* szName) : SystemComponent(szName), m_uiFlags(uiFlags) {}

Protocol::~Protocol() = default;

const qChar* Protocol::GetClassName() const { return s_szClassName; }

bool Protocol::IsAKindOf(const qChar* szClassName) const
{
    return String::AreEqual(szClassName, s_szClassName) || String::AreEqual(szClassName, SystemComponent::s_szClassName);
}

void Protocol::TraceDump(qUnsignedInt32 uiMask) const
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << "\tid = " << qUnsignedInt32(m_uiProtocolID) << ", type = " << (GetSide() == ServerSide ? "server" : "client")
         << ", flags = " << Hex << m_uiFlags;
    TraceLog::GetInstance()->Printf("%s", line.CStr());
}

ProtocolRequestBrokerInterface* Protocol::GetRequestBroker() const
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedRequestBroker != nullptr, "GetRequestBroker()!=NULL");
    return m_pAssociatedRequestBroker;
}

bool Protocol::BeginInitialization()
{
    if (!HasFlags(External))
        return true;
    VX_SYSTEMCHECK_TEXT(GetProtocolID() != 0, "GetProtocolID()!=0");
    VX_SYSTEMCHECK_TEXT(m_pAssociatedRequestBroker != nullptr, "m_pAssociatedRequestBroker!=NULL");
    if (m_pAssociatedRequestBroker != nullptr)
        m_pAssociatedRequestBroker->RegisterProtocol(this);
    return true;
}

bool Protocol::BeginTermination()
{
    // Same test as at initialisation: without External nothing was registered, so nothing is
    // undone.
    if (!HasFlags(External))
        return true;
    // The broker looks the entry up by the current id, so the id must not have changed since
    // registration.
    VX_SYSTEMCHECK_TEXT(m_pAssociatedRequestBroker != nullptr, "m_pAssociatedRequestBroker!=NULL");
    if (m_pAssociatedRequestBroker != nullptr)
        m_pAssociatedRequestBroker->UnregisterProtocol(this);
    return true;
}

void Protocol::SetCaller(EndPoint* pEndPoint)
{
    // Naming an end point, even a null one, ends local mode.
    m_bLocal = false;
    m_pCallerEndPoint = pEndPoint;
    // Both ids are copied now, so their getters need no live end point later; a null end point
    // gives 0 for each.
    m_pidCaller = pEndPoint != nullptr ? pEndPoint->GetPrincipalID() : 0;
    m_cidCaller = pEndPoint != nullptr ? pEndPoint->GetConnectionID() : 0;
}

} // namespace Vexmar
