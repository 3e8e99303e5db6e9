/*
 * Holds ticket data with the owner, target and session key that belong to it. A ticket built with
 * a key is valid at once if that key has kSessionKeyLength bytes; one built from the data alone
 * becomes valid through DecryptTicket, which deciphers the data and parses it with TicketLayout.
 */
#include "Galdermoot/Core/Client/Ticket.h"

#include "Galdermoot/Core/Client/TicketLayout.h"
#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include <algorithm>

namespace Vexmar {

Ticket::Ticket(const Buffer& oTicketData, qUnsignedInt32 pidOwner, qUnsignedInt32 pidTarget, const ByteArray& oSessionKey)
    : m_bValid(oSessionKey.GetLength() == kSessionKeyLength), m_oTicketData(oTicketData), m_pidOwner(pidOwner),
      m_pidTarget(pidTarget), m_oSessionKey(oSessionKey.GetBytes().data(), oSessionKey.GetLength())
{
}

Ticket::Ticket(const Buffer& oTicketData, qUnsignedInt32 pidTarget)
    : m_bValid(false), m_oTicketData(oTicketData), m_pidOwner(0), m_pidTarget(pidTarget)
{
}

Ticket::~Ticket()
{
    // The session key is a secret: it does not outlive the ticket in freed memory.
    std::fill(m_oSessionKey.GetBytes().begin(), m_oSessionKey.GetBytes().end(), qByte(0));
}

bool Ticket::DecryptTicket(KerberosEncryption& oEncryption)
{
    Buffer oPlain;
    if (!oEncryption.Decrypt(m_oTicketData, oPlain))
        return false;
    qUnsignedInt32 pidOwner = 0;
    ByteArray oKey;
    if (!TicketLayout::ReadTicketData(oPlain, &pidOwner, &oKey))
        return false;
    // Nothing is stored until both deciphering and parsing have succeeded, so a failed attempt
    // leaves owner, key and validity as they were.
    m_pidOwner = pidOwner;
    m_oSessionKey.Assign(oKey.GetBytes().data(), oKey.GetLength());
    m_bValid = true;
    return true;
}

} // namespace Vexmar
