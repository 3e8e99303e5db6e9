/*
 * Maps the error numbers 1 to 11 of a friends fault to result codes, with 514 as the default
 * number.
 */
#include "client-sdk/private/hovservices/http/FriendsServerFault.h"

namespace hs {

FriendsServerFault::FriendsServerFault(const AsyncResult<HttpResponse>& result) : ServerFault(result, 514) { fillErrorMap(); }

void FriendsServerFault::fillErrorMap()
{
    m_table[1] = Vexmar::qResult(0x81000209u);
    // Number 2 gives 0x8100020A and number 11 gives 0x81000213.
    for (Vexmar::qInt32 i = 2; i <= 11; ++i)
        m_table[i] = Vexmar::qResult(0x81000208u) + i;
}

} // namespace hs
