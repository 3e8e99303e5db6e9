#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class AuthenticationClient;
class Buffer;
class EndPoint;

// The check of every connection request arriving on the secure stream: the request must carry a
// ticket for the acceptor and an authenticator under the ticket's session key. An accepted
// request's new end point takes the ticket owner's principal id and the authenticator's
// connection id, and the answer (check value + 1) goes into the reply; a request without payload
// is refused silently, any other refusal answers 0 and is traced "Denied incoming connection".
class IncomingConnectionCheck {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 0x4000;

    static bool Check(AuthenticationClient* pAcceptor, Buffer* pPayload, Buffer* pReply, EndPoint* pEndPoint);
    // The same, the accepted request's principal and connection ids going to the out values.
    static bool Check(AuthenticationClient* pAcceptor, Buffer* pPayload, Buffer* pReply, qUnsignedInt32* ppid,
                      qUnsignedInt32* pcid);
    // As a connection manager's filter, its context the acceptor's authentication client (the
    // secure stream installs it through StreamManager::RegisterSecureStream).
    static bool Filter(void* pAcceptor, Buffer* pPayload, Buffer* pReply, EndPoint* pEndPoint);
};

} // namespace Vexmar
