#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

// What a transfer ended with: the response code (0 when no response arrived) and every header
// line received, status lines included, without their CR LF, in arrival order.
class HTTPResult {
public:
    void Set(qInt32 iStatusCode, const std::vector<String>& headers);
    void Trace(qUnsignedInt32 uiMask) const;

    qInt32 GetStatusCode() const { return m_iStatusCode; }
    const std::vector<String>& GetHeaders() const { return m_headers; }

private:
    qInt32 m_iStatusCode = 0;
    std::vector<String> m_headers;
};

} // namespace Vexmar
