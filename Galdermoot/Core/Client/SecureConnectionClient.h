#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Core/Client/SecureConnectionProtocolDDL.h"

#include <list>

namespace Vexmar {

class AnyObjectHolder;
class ProtocolCallContext;

// The client of the secure connection protocol (11): the log-in registers the station's own URLs
// with the secure server, which answers the connection id of the credentials and the station's
// address as it sees it; a secure connect asks for another station's connection data, and the
// game for another station's URLs.
// The secure stream creates and owns it, and binds it to the log-in's credentials.
class SecureConnectionClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 2;

    SecureConnectionClient();
    ~SecureConnectionClient() override;

    // RegisterEx with the custom data when the holder holds a record, else Register. The call's
    // result goes to *pResult, the connection id into the bound credentials, the public URL to
    // *pPublicURL. False when the call cannot start (no bound credentials among them).
    bool RegisterURLs(ProtocolCallContext* pContext, Result* pResult, StationURL* pPublicURL,
                      const AnyObjectHolder& hCustomData);
    // The candidates of a secure connect to the station (its answer flag is not kept).
    bool RequestConnectionData(ProtocolCallContext* pContext, qUnsignedInt32 cidTarget, qUnsignedInt32 pidTarget,
                               std::list<ConnectionData>* plstCandidates);
    // The URLs of the principal's station.
    bool RequestURLs(ProtocolCallContext* pContext, qUnsignedInt32 pidTarget, std::list<StationURL>* plstURLs);

    // The station's own URLs, each on the bound credentials' reliable-UDP stream; empty unbound.
    std::list<StationURL> GetOwnURLs() const;
    SecureConnectionProtocolClient* GetProtocol() const { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    SecureConnectionProtocolClient* m_pProtocol;
    // The answer flag of the calls whose flag nobody reads.
    bool m_bUnreadAnswer = false;
};

} // namespace Vexmar
