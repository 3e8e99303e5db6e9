/*
 * Passes each operation of the actions and rewards service straight to one protocol object, which
 * the client creates in its constructor and releases in its destructor. Nothing is checked or
 * changed on the way, so the protocol's answer is the caller's answer. The out pointers travel
 * with the request and are filled later, so what they point to must stay alive until the context
 * completes.
 */
#include "Galdermoot/Services/VelbyWin/src/Client/VelbyWinClient.h"

namespace Vexmar {

VelbyWinClient::VelbyWinClient()
    : ServiceClient(kKind), m_pProtocol(new VelbyWinProtocolClient(VelbyWinProtocolClient::kProtocolID))
{
    // Registers the declarations of this service's protocol while the client is built, so they are
    // in place before an operation can be called on it.
    RegisterVelbyWinDDLDeclarations();
}

// The protocol object is given up through Release rather than delete, so a pointer obtained from
// GetProtocol should not be counted on after the client is gone.
VelbyWinClient::~VelbyWinClient() { m_pProtocol->Release(); }

void VelbyWinClient::SetProtocolCredentials(Credentials* pCredentials) { m_pProtocol->SetCredentials(pCredentials); }

bool VelbyWinClient::GetActions(ProtocolCallContext* pContext, qUnsignedInt32 uiArg1, qUnsignedInt32 uiArg2,
                                const String& strArg3, const String& strLocale, const String& strPlatformCode,
                                const String& strGameCode, std::list<VelbyAction>* plstActions)
{
    // The locale, platform code and game code are all String, so swapping two of them still
    // compiles; keep the order the same as in the signature.
    return m_pProtocol->GetActions(pContext, uiArg1, uiArg2, strArg3, strLocale, strPlatformCode, strGameCode,
                                   plstActions);
}

bool VelbyWinClient::GetRewards(ProtocolCallContext* pContext, qUnsignedInt32 uiArg1, qUnsignedInt32 uiArg2,
                                const String& strArg3, const String& strLocale, const String& strPlatformCode,
                                const String& strGameCode, std::list<VelbyReward>* plstRewards)
{
    return m_pProtocol->GetRewards(pContext, uiArg1, uiArg2, strArg3, strLocale, strPlatformCode, strGameCode,
                                   plstRewards);
}

bool VelbyWinClient::VelbyWelcome(ProtocolCallContext* pContext, const String& strLocale,
                                  const String& strPlatformCode, const String& strGameCode,
                                  std::list<VelbyAction>* plstActions)
{
    return m_pProtocol->VelbyWelcome(pContext, strLocale, strPlatformCode, strGameCode, plstActions);
}

bool VelbyWinClient::SetActionCompleted(ProtocolCallContext* pContext, const String& strActionCode,
                                        const String& strLocale, const String& strPlatformCode,
                                        const String& strGameCode, VelbyAction* pAction)
{
    return m_pProtocol->SetActionCompleted(pContext, strActionCode, strLocale, strPlatformCode, strGameCode, pAction);
}

bool VelbyWinClient::SetActionsList(ProtocolCallContext* pContext, const std::list<String>& lstActionCodes,
                                    const String& strLocale, const String& strPlatformCode, const String& strGameCode,
                                    std::list<VelbyAction>* plstActions)
{
    // An empty list of action codes is not refused here and goes on to the protocol like any
    // other.
    return m_pProtocol->SetActionsList(pContext, lstActionCodes, strLocale, strPlatformCode, strGameCode,
                                       plstActions);
}

bool VelbyWinClient::GetVirtualCurrencyUserBalance(ProtocolCallContext* pContext, const String& strPlatformCode,
                                                   qUnsignedInt32* puiBalance)
{
    // The balance is asked for by platform code alone, with neither locale nor game code.
    return m_pProtocol->GetVirtualCurrencyUserBalance(pContext, strPlatformCode, puiBalance);
}

bool VelbyWinClient::GetSectionsByKey(ProtocolCallContext* pContext, const String& strLocale,
                                      const String& strPlatformCode, const String& strGameCode,
                                      const String& strSectionKey, std::list<VelbySection>* plstSections)
{
    // The last two strings change places here: a call with "en", "PC", "G1", "news" sends "en",
    // "PC", "news", "G1". Both are String, so the compiler would not notice if the order were put
    // back to that of the signature.
    return m_pProtocol->GetSectionsByKey(pContext, strLocale, strPlatformCode, strSectionKey, strGameCode,
                                         plstSections);
}

} // namespace Vexmar
