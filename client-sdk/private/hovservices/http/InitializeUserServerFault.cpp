/*
 * Maps four error numbers of a user-initialisation fault to result codes, with 276 as the default
 * number.
 */
#include "client-sdk/private/hovservices/http/InitializeUserServerFault.h"

namespace hs {

InitializeUserServerFault::InitializeUserServerFault(const AsyncResult<HttpResponse>& result) : ServerFault(result, 276) { fillErrorMap(); }

// The keys are the server's numbers and have a gap: 19 follows 2, though the codes are
// consecutive.
void InitializeUserServerFault::fillErrorMap()
{
    m_table[0] = Vexmar::qResult(0x81000110u);
    m_table[1] = Vexmar::qResult(0x81000111u);
    m_table[2] = Vexmar::qResult(0x81000112u);
    m_table[19] = Vexmar::qResult(0x81000113u);
}

} // namespace hs
