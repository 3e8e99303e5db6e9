#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/HovAccountManagement/src/Common/HovAccountManagementProtocolDDL.h"

#include <list>

namespace Vexmar {

// The account look-ups of the publisher's account-management service: each checks its arguments
// (a context, a key list that is not empty, a map to fill), logs a refusal at level Error and
// sends nothing, or sends its method with the keys; the reply fills the caller's map.
class HovAccountManagementClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 18;

    HovAccountManagementClient();
    ~HovAccountManagementClient() override;

    bool LookupPrincipalIds(ProtocolCallContext* pContext, std::list<String> lstHovAccountIDs,
                            DDLMap<String, qUnsignedInt32>* pMap);
    bool LookupHovAccountIDsByPids(ProtocolCallContext* pContext, std::list<qUnsignedInt32> lstPids,
                                   DDLMap<qUnsignedInt32, String>* pMap);
    bool LookupHovAccountIDsByUsernames(ProtocolCallContext* pContext, std::list<String> lstUsernames,
                                        DDLMap<String, String>* pMap);
    bool LookupUsernamesByHovAccountIDs(ProtocolCallContext* pContext, std::list<String> lstHovAccountIDs,
                                        DDLMap<String, String>* pMap);

    HovAccountManagementProtocolClient* GetProtocol() const { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    HovAccountManagementProtocolClient* m_pProtocol;
};

} // namespace Vexmar
