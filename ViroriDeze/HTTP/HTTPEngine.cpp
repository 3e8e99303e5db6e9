/*
 * Holds what engines have in common: it owns the configuration, forwards option changes to it and
 * refuses speed limits per call unless a derived engine overrides them.
 */
#include "ViroriDeze/HTTP/HTTPEngine.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

HTTPEngine::~HTTPEngine() { delete m_configOptions; }

bool HTTPEngine::SetOption(qInt32 iOption, const void* pValue)
{
    VX_SYSTEMCHECK(m_configOptions != NULL);
    return m_configOptions != nullptr && m_configOptions->SetOption(iOption, pValue);
}

bool HTTPEngine::SetMaxSendSpeed(CallContext&, qUnsignedInt64) { return false; }

bool HTTPEngine::SetMaxRecvSpeed(CallContext&, qUnsignedInt64) { return false; }

} // namespace Vexmar
