/*
 * Builds, checks and answers the ticket exchange that opens a secure connection. A request is two
 * DDL buffers in a fixed order, ticket data and then authenticator, because the acceptor needs the
 * session key from the first to open the second. Either outcome of the check writes a four-byte
 * answer buffer to the response, which ReadConnectResponse unpacks on the requester's side. The
 * methods keep no state between calls.
 */
#include "Galdermoot/Core/Client/KerberosAuthentication.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Client/TicketLayout.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"

namespace Vexmar {

namespace {

void WriteAnswer(ByteStream* pResponse, qUnsignedInt32 uiAnswer)
{
    Buffer oAnswer;
    oAnswer.Write(&uiAnswer, 4);
    DDL::Add(pResponse, oAnswer);
}

// The common exit for a failed check: it drops the ticket if one was made, answers 0 and returns
// false for the caller to pass on.
bool Refuse(ByteStream* pResponse, Ticket* pTicket)
{
    if (pTicket != nullptr)
        pTicket->Release();
    WriteAnswer(pResponse, 0);
    return false;
}

} // namespace

void KerberosAuthentication::WriteConnectRequest(ByteStream* pRequest, const Ticket& oTicket, qUnsignedInt32 cid,
                                                 qUnsignedInt32 uiCheck)
{
    Buffer oPlain;
    TicketLayout::WriteAuthenticator(oPlain, oTicket.GetOwnerID(), cid, uiCheck);
    Buffer oAuthenticator;
    KerberosEncryption::Encrypt(oPlain, oAuthenticator, oTicket.GetSessionKey());
    DDL::Add(pRequest, oTicket.GetTicketData());
    DDL::Add(pRequest, oAuthenticator);
}

bool KerberosAuthentication::ValidateConnectRequest(ByteStream* pRequest, ByteStream* pResponse,
                                                    AuthenticationClient* pAcceptor, qUnsignedInt32* pcid,
                                                    Ticket** ppTicket)
{
    return ValidateConnectRequest(pRequest, pResponse, pAcceptor->GetEncryption(), pAcceptor->GetLocalPrincipal(), pcid,
                                  ppTicket);
}

bool KerberosAuthentication::ValidateConnectRequest(ByteStream* pRequest, ByteStream* pResponse,
                                                    KerberosEncryption& oAcceptorKey, qUnsignedInt32 pidAcceptor,
                                                    qUnsignedInt32* pcid, Ticket** ppTicket)
{
    // Cleared before the first check, so a refusal at any point leaves the caller with null.
    if (ppTicket != nullptr)
        *ppTicket = nullptr;
    Buffer oTicketData;
    if (!DDL::Extract(pRequest, &oTicketData))
        return Refuse(pResponse, nullptr);
    // From here this function holds the ticket's reference, and each way out must either release
    // it or hand it over.
    auto* pTicket = new Ticket(oTicketData, pidAcceptor);
    // IsValid is asked only of a ticket that has deciphered under the acceptor's key.
    if (!pTicket->DecryptTicket(oAcceptorKey) || !pTicket->IsValid())
        return Refuse(pResponse, pTicket);
    Buffer oAuthenticator;
    Buffer oPlain;
    qUnsignedInt32 pid = 0;
    qUnsignedInt32 cid = 0;
    qUnsignedInt32 uiCheck = 0;
    // The authenticator proves the session key: one that does not decipher under it, or that
    // names someone else than the ticket's owner, is a replayed or forged ticket.
    if (!DDL::Extract(pRequest, &oAuthenticator) ||
        !KerberosEncryption::Decrypt(oAuthenticator, oPlain, pTicket->GetSessionKey()) ||
        !TicketLayout::ReadAuthenticator(oPlain, &pid, &cid, &uiCheck) || pid != pTicket->GetOwnerID())
        return Refuse(pResponse, pTicket);
    // Returning the check value plus one shows that the acceptor could read the authenticator: a
    // check value of 41 is answered with 42.
    WriteAnswer(pResponse, uiCheck + 1);
    if (pcid != nullptr)
        *pcid = cid;
    // The reference passes to the caller when it asked for the ticket; otherwise it is released
    // here.
    if (ppTicket != nullptr)
        *ppTicket = pTicket;
    else
        pTicket->Release();
    return true;
}

bool KerberosAuthentication::ReadConnectResponse(ByteStream* pResponse, qUnsignedInt32* puiAnswer)
{
    // The answer's buffer: its first u32 counts; a longer one may carry more, a count of
    // kMaxConnectAnswer or more is not an answer.
    Buffer oAnswer;
    // The size is tested before the read: 3 bytes are too few, 4 to 65535 pass and 65536 is
    // refused. True means only that an answer was read. A refusal's 0 also gives true, so the
    // caller must compare the value with its own check value plus one.
    return DDL::Extract(pResponse, &oAnswer) && oAnswer.GetContentSize() >= 4 &&
           oAnswer.GetContentSize() < kMaxConnectAnswer && oAnswer.Read(puiAnswer, 4, 0);
}

} // namespace Vexmar
