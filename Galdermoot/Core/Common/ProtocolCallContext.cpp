/*
 * Carries the caller's side of a remote call through its state changes. A failure with an outcome
 * is copied to the caller's bool and Result; a return to Available clears the return pointers and
 * the called method, so the context can serve another call.
 */
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "Galdermoot/Core/Client/Credentials.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

ProtocolCallContext::ProtocolCallContext(Credentials* pCredentials) : m_pCredentials(pCredentials)
{
    if (m_pCredentials != nullptr)
        m_pCredentials->AddRef();
}

ProtocolCallContext::~ProtocolCallContext()
{
    if (GetState() == CallInProgress) {
        ScopedOptionalCS lock(CurrentSystemLock());
        // Done here because after this body a state change would no longer reach the override in
        // this class.
        Cancel();
    }
    if (m_pCredentials != nullptr)
        m_pCredentials->Release();
    m_pCredentials = nullptr;
}

void ProtocolCallContext::OnStateChange(State eNewState, const Result& rOutcome, bool bOutcomeIsSet)
{
    if (eNewState == Available) {
        VX_SYSTEMCHECK_TEXT(!IsRegistered(), "!IsRegistered()");
        m_vReturnValuePtr.clear();
        m_uiCalledProtocolID = 0;
        m_uiCalledMethodID = 0;
        return;
    }
    if (eNewState != CallFailure || !bOutcomeIsSet)
        return;
    if (m_pbResult != nullptr)
        *m_pbResult = false;
    // Dropped after one report, so a later failure cannot write to the caller's variable again.
    m_pbResult = nullptr;
    if (m_pResult != nullptr)
        *m_pResult = rOutcome;
    m_pResult = nullptr;
}

void* ProtocolCallContext::GetReturnValuePtr(std::size_t uiIndex) const
{
    return uiIndex < m_vReturnValuePtr.size() ? m_vReturnValuePtr[uiIndex] : nullptr;
}

void ProtocolCallContext::SetCalledMethod(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID)
{
    m_uiCalledProtocolID = uiProtocolID;
    m_uiCalledMethodID = uiMethodID;
}

} // namespace Vexmar
