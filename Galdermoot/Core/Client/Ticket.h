#pragma once

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"

namespace Vexmar {

class KerberosEncryption;

// A ticket of the ticket authentication: the opaque ticket data the authentication service
// issued for one principal (the owner) to present to another (the target), and the session key
// the two share. The requester builds it from a deciphered ticket answer, valid at once; the
// acceptor builds it from the ticket data alone and makes it valid by deciphering that data with
// its own key.
class Ticket : public RefCountedObject {
public:
    static constexpr qUnsignedInt32 kSessionKeyLength = 16;

    Ticket(const Buffer& oTicketData, qUnsignedInt32 pidOwner, qUnsignedInt32 pidTarget, const ByteArray& oSessionKey);
    Ticket(const Buffer& oTicketData, qUnsignedInt32 pidTarget);
    ~Ticket() override;

    // Takes owner and session key from the deciphered data; false (the ticket left invalid) when
    // the data does not decipher under the key or is shorter than its layout.
    bool DecryptTicket(KerberosEncryption& oEncryption);

    bool IsValid() const { return m_bValid; }
    const Buffer& GetTicketData() const { return m_oTicketData; }
    qUnsignedInt32 GetOwnerID() const { return m_pidOwner; }
    qUnsignedInt32 GetTargetID() const { return m_pidTarget; }
    const ByteArray& GetSessionKey() const { return m_oSessionKey; }

private:
    bool m_bValid;
    Buffer m_oTicketData;
    qUnsignedInt32 m_pidOwner;
    qUnsignedInt32 m_pidTarget;
    ByteArray m_oSessionKey;
};

} // namespace Vexmar
