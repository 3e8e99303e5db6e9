#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class HTTPClientImpl;
class HTTPResult;

// One scheduled request: the call it completes, the client that made it and where its result
// goes. Owned by the engine's pending list.
struct HTTPRequestData : public RootObject {
    qUnsignedInt32 m_uiCallId = 0;
    HTTPClientImpl* m_pClient = nullptr;
    qInt32 m_iRequestId = 0;
    HTTPResult* m_pResult = nullptr;
    // The easy handle has left the multi handle.
    bool m_bRemoved = false;
};

} // namespace Vexmar
