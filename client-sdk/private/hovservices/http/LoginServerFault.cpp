/*
 * Maps the error numbers 1 to 8 of a log-in fault to result codes, with 271 as the default number.
 */
#include "client-sdk/private/hovservices/http/LoginServerFault.h"

namespace hs {

LoginServerFault::LoginServerFault(const AsyncResult<HttpResponse>& result) : ServerFault(result, 271) { fillErrorMap(); }

void LoginServerFault::fillErrorMap()
{
    for (Vexmar::qInt32 i = 1; i <= 8; ++i)
        m_table[i] = Vexmar::qResult(0x81000106u) + i;
}

} // namespace hs
