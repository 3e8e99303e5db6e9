/*
 * Translates an HTTP status into a result code and a short description by searching a fixed table.
 */
#include "client-sdk/private/hovservices/http/HttpStatusError.h"

namespace hs {

namespace {

struct StatusEntry {
    Vexmar::qInt32 m_iStatus;
    Vexmar::qResult m_iCode;
    const char* m_szDescription;
};

// The failure codes run on without gaps from 0x81000052 to 0x8100005A, in the order of the
// statuses.
constexpr StatusEntry kStatusTable[] = {
    {200, kSuccess, "HTTP OK"},
    {202, kSuccess, "HTTP Accepted"},
    {305, Vexmar::qResult(0x81000052u), "Use Proxy"},
    {400, Vexmar::qResult(0x81000053u), "Bad Request"},
    {401, Vexmar::qResult(0x81000054u), "Unauthorized"},
    {403, Vexmar::qResult(0x81000055u), "Forbidden"},
    {404, Vexmar::qResult(0x81000056u), "Not Found"},
    {500, Vexmar::qResult(0x81000057u), "Internal Server Error"},
    {501, Vexmar::qResult(0x81000058u), "Not Implemented"},
    {502, Vexmar::qResult(0x81000059u), "Bad Gateway"},
    {503, Vexmar::qResult(0x8100005Au), "Service Unavailable"},
};

} // namespace

ErrorDetails getHttpStatusError(Vexmar::qInt32 iStatus)
{
    for (const StatusEntry& entry : kStatusTable) {
        if (entry.m_iStatus == iStatus)
            return ErrorDetails(entry.m_iCode, entry.m_szDescription);
    }
    // Reached by every unlisted status, even a successful one: 204 would give the general failure.
    // JobHttpRequest therefore asks only about statuses outside 200 to 299.
    return ErrorDetails(kHttpFailure, "HTTP failure");
}

} // namespace hs
