/*
 * Forwards authorisation calls to a protocol client that the service creates and gives up itself,
 * turning away a call without a context before the protocol sees it.
 */
#include "Galdermoot/Services/ZorvanPC/YouTube/YouTubeService.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {

bool ContextGiven(const ProtocolCallContext* pContext)
{
    // The test is repeated in the return value, so a caller still stops if the check lets
    // execution go on.
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "(context != NULL) && _T(\"invalid context\")");
    return pContext != nullptr;
}

} // namespace

YouTubeService::YouTubeService(qUnsignedInt16 uiProtocolID)
    : ServiceClient(kKind), m_pProtocol(new YouTubeProtocolClient(uiProtocolID))
{
    RegisterYouTubeDDLDeclarations();
}

// GetProtocol hands out the bare pointer without a hold of its own, so it must not be used past
// this point.
YouTubeService::~YouTubeService() { m_pProtocol->Release(); }

void YouTubeService::SetProtocolCredentials(Credentials* pCredentials) { m_pProtocol->SetCredentials(pCredentials); }

bool YouTubeService::GetAccessToken(ProtocolCallContext* pContext, String* pAccessToken, qUnsignedInt32* puiLifetime,
                                    DateTime* pStamp, String* pDeveloperKey, String* pExtra)
{
    // With a null context the && skips the protocol call, so the result variables stay untouched.
    return ContextGiven(pContext) &&
           m_pProtocol->GetAccessToken(pContext, pAccessToken, puiLifetime, pStamp, pDeveloperKey, pExtra);
}

bool YouTubeService::CallAuthorize(ProtocolCallContext* pContext, String* pUserCode, String* pVerificationURL,
                                   qUnsignedInt32* puiInterval, qUnsignedInt32* puiLifetime, DateTime* pStamp)
{
    return ContextGiven(pContext) &&
           m_pProtocol->CallAuthorize(pContext, pUserCode, pVerificationURL, puiInterval, puiLifetime, pStamp);
}

} // namespace Vexmar
