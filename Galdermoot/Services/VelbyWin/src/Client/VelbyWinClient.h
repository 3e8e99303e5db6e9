#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/VelbyWin/src/Common/VelbyWinProtocolDDL.h"

#include <list>

namespace Vexmar {

// The client of the platform's actions and rewards service: each operation forwards to its
// protocol method and answers whether the request was sent; the out value is filled once the
// context succeeds.
class VelbyWinClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 34;

    VelbyWinClient();
    ~VelbyWinClient() override;

    bool GetActions(ProtocolCallContext* pContext, qUnsignedInt32 uiArg1, qUnsignedInt32 uiArg2, const String& strArg3,
                    const String& strLocale, const String& strPlatformCode, const String& strGameCode,
                    std::list<VelbyAction>* plstActions);
    bool GetRewards(ProtocolCallContext* pContext, qUnsignedInt32 uiArg1, qUnsignedInt32 uiArg2, const String& strArg3,
                    const String& strLocale, const String& strPlatformCode, const String& strGameCode,
                    std::list<VelbyReward>* plstRewards);
    bool VelbyWelcome(ProtocolCallContext* pContext, const String& strLocale, const String& strPlatformCode,
                      const String& strGameCode, std::list<VelbyAction>* plstActions);
    bool SetActionCompleted(ProtocolCallContext* pContext, const String& strActionCode, const String& strLocale,
                            const String& strPlatformCode, const String& strGameCode, VelbyAction* pAction);
    bool SetActionsList(ProtocolCallContext* pContext, const std::list<String>& lstActionCodes, const String& strLocale,
                        const String& strPlatformCode, const String& strGameCode, std::list<VelbyAction>* plstActions);
    bool GetVirtualCurrencyUserBalance(ProtocolCallContext* pContext, const String& strPlatformCode,
                                       qUnsignedInt32* puiBalance);
    // Takes the key last and sends it third, before the game code, as the service declares it.
    bool GetSectionsByKey(ProtocolCallContext* pContext, const String& strLocale, const String& strPlatformCode,
                          const String& strGameCode, const String& strSectionKey, std::list<VelbySection>* plstSections);

    VelbyWinProtocolClient* GetProtocol() const { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    VelbyWinProtocolClient* m_pProtocol;
};

} // namespace Vexmar
