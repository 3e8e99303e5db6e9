#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/MatchMaking/src/Common/MatchMakingProtocolDDL.h"

#include <list>

namespace Vexmar {

// The client of the matchmaking service over its protocol (21) and the protocol's extension (50).
// Each operation answers whether its request was sent: a refused one sends nothing and leaves the
// context as it was; out-parameters are filled once the context succeeds. The clients of the
// process share the gathering prototypes.
class MatchMakingClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 12;

    MatchMakingClient();
    ~MatchMakingClient() override;

    // The id the back end assigns lands in the held gathering's m_idMyself; a gathering whose type
    // has no prototype is refused unless it is a DynamicGathering.
    bool RegisterGathering(ProtocolCallContext* pContext, const GatheringHolder& hGathering);
    bool Participate(ProtocolCallContext* pContext, qUnsignedInt32 idGathering, const String& strMessage);
    // Every participant through the protocol's method when bOnlyActive, else through the
    // extension's, which takes the flag.
    bool GetParticipants(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                         std::list<qUnsignedInt32>* plstParticipants, bool bOnlyActive);
    bool GetParticipantsURLs(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                             std::list<StationURL>* plstURLs);
    // The query text goes to the back end as it is: build it from the game's own constants only.
    bool FindBySQLQuery(ProtocolCallContext* pContext, const String& strQuery, const ResultRange& resultRange,
                        std::list<GatheringHolder>* plstGatherings);
    bool SetState(ProtocolCallContext* pContext, qUnsignedInt32 idGathering, qUnsignedInt32 uiNewState);
    // The URLs are sent as copies carrying the bound connection id ("GVCID"); the caller's stay as they are.
    bool RegisterLocalURL(ProtocolCallContext* pContext, qUnsignedInt32 idGathering, const StationURL& oURL);
    bool RegisterLocalURLs(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                           const std::list<StationURL>& lstURLs);
    bool UpdateSessionHost(ProtocolCallContext* pContext, qUnsignedInt32 idGathering);
    bool GetSessionURLs(ProtocolCallContext* pContext, qUnsignedInt32 idGathering, std::list<StationURL>* plstURLs);
    // Ownership passes to the shared prototypes when it answers true.
    bool RegisterPrototype(Gathering* pPrototype);

    MatchMakingProtocolClient* GetProtocol() const { return m_pProtocol; }
    MatchMakingExtProtocolClient* GetProtocolExt() const { return m_pProtocolExt; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    // A copy of the URL with the bound connection id, or false (logged) for a URL that is not valid.
    bool LocalURLFor(StationURL oURL, StationURL* pCopy) const;

    MatchMakingProtocolClient* m_pProtocol;
    MatchMakingExtProtocolClient* m_pProtocolExt;
};

} // namespace Vexmar
