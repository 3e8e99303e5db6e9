#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class AuthenticationClient;
class ByteStream;
class KerberosEncryption;
class Ticket;

// The two ends of a secure connection's ticket check. The requester writes its ticket data and
// an authenticator (its principal id, its connection id and a check value) enciphered under the
// ticket's session key; the acceptor deciphers the ticket with its own key, checks the
// authenticator and answers the check value + 1, or 0 to refuse.
class KerberosAuthentication {
public:
    // The connect request of the ticket's owner.
    static void WriteConnectRequest(ByteStream* pRequest, const Ticket& oTicket, qUnsignedInt32 cid,
                                    qUnsignedInt32 uiCheck);
    // The acceptor's check with its authentication client's key and principal id.
    static bool ValidateConnectRequest(ByteStream* pRequest, ByteStream* pResponse, AuthenticationClient* pAcceptor,
                                       qUnsignedInt32* pcid, Ticket** ppTicket);
    // The same with the acceptor's key and principal id given. A ticket that does not decipher
    // for this acceptor, an authenticator that does not decipher under the session key, one
    // that names another principal than the ticket's owner, or any part cut short is refused:
    // the response holds u32 0, the answer is false and no ticket is returned. On success the
    // out ticket holds one reference for the caller.
    static bool ValidateConnectRequest(ByteStream* pRequest, ByteStream* pResponse, KerberosEncryption& oAcceptorKey,
                                       qUnsignedInt32 pidAcceptor, qUnsignedInt32* pcid, Ticket** ppTicket);
    // An answer's buffer counts fewer bytes than this.
    static constexpr qUnsignedInt32 kMaxConnectAnswer = 65536;

    // The check value the acceptor answers to the request's (0 refuses): the first u32 of a
    // buffer of 4 bytes or more (fewer than kMaxConnectAnswer).
    static bool ReadConnectResponse(ByteStream* pResponse, qUnsignedInt32* puiAnswer);
};

} // namespace Vexmar
