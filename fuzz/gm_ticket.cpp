// The acceptor's check of a secure connection's ticket and the readers of the ticket
// authentication's plaintexts. Nothing may crash or fail a check, and a connect request may only
// be accepted when its answer is the check value + 1 of a ticket the acceptor's key opens.
//
// Input: byte 0 picks the mode, the rest is its data.
//   0: a connect request as it arrived, for ValidateConnectRequest (raw: stops at the checksum
//      unless the input carries a ticket made under the fixed acceptor key).
//   1: a ticket data plaintext, enciphered under the fixed acceptor key, then deciphered as the
//      acceptor deciphers a ticket.
//   2: a ticket request's answer plaintext, enciphered under the fixed user key, then deciphered
//      and read as the ticket job reads it.
//   3: byte 1 is n; the next n bytes are a ticket data plaintext (enciphered under the acceptor
//      key) and the rest an authenticator plaintext (enciphered under the session key the
//      ticket plaintext names, or a fixed one when it is short); both are sent as a connect request.
//   4: a connection payload as the secure stream's incoming check gets it (raw, possibly empty),
//      checked by an authentication client that holds the acceptor key: an empty payload is
//      refused, any other refusal answers 0.
//
// Seed it with `03 14 D2 04 00 00` followed by 16 key bytes and a 12-byte authenticator
// `D2 04 00 00 77 00 00 00 29 00 00 00` (a request the acceptor accepts), `02` followed by 16
// bytes, `02 00 00 00` and `04 00 00 00 01 02 03 04` (a ticket answer), `00 00`, and `04` (an
// empty connection payload).

#include "gm_fuzz.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/IncomingConnectionCheck.h"
#include "Galdermoot/Core/Client/KerberosAuthentication.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Client/TicketLayout.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Vexmar;

constexpr qUnsignedInt32 kAcceptorPid = 2;
const qByte kAcceptorKey[16] = {0x41, 0x63, 0x63, 0x65, 0x70, 0x74, 0x6f, 0x72, 0x4b, 0x65, 0x79, 1, 2, 3, 4, 5};
const qByte kUserKey[16] = {0x55, 0x73, 0x65, 0x72, 0x4b, 0x65, 0x79, 9, 8, 7, 6, 5, 4, 3, 2, 1};
const qByte kFallbackSessionKey[16] = {0x53, 0x65, 0x73, 0x73, 0x69, 0x6f, 0x6e, 1, 1, 2, 3, 5, 8, 13, 21, 34};

struct Session {
    Session()
    {
        gmfuzz::startBackEnd();
        m_pCore = Core::AcquireCore();
        m_acceptor.SetKey(kAcceptorKey, 16);
        m_user.SetKey(kUserKey, 16);
        m_pAcceptorClient = new AuthenticationClient();
        m_pAcceptorClient->GetEncryption().SetKey(kAcceptorKey, 16);
        m_pAcceptorClient->SetLocalPrincipal(kAcceptorPid);
    }

    Core* m_pCore = nullptr;
    KerberosEncryption m_acceptor;
    KerberosEncryption m_user;
    AuthenticationClient* m_pAcceptorClient = nullptr;
};

Session& GetSession()
{
    static Session* s_pSession = new Session();
    return *s_pSession;
}

Buffer BytesOf(const std::uint8_t* data, std::size_t size)
{
    Buffer buffer(static_cast<qUnsignedInt32>(size + 1));
    buffer.Write(data, static_cast<qUnsignedInt32>(size));
    return buffer;
}

void Validate(Session& session, Buffer* pRequestBytes)
{
    ByteStream request(pRequestBytes);
    ByteStream response;
    qUnsignedInt32 cid = 0;
    Ticket* pTicket = nullptr;
    const bool bAccepted =
        KerberosAuthentication::ValidateConnectRequest(&request, &response, session.m_acceptor, kAcceptorPid, &cid, &pTicket);
    if (bAccepted != (pTicket != nullptr))
        std::abort();
    response.Seek(0);
    qUnsignedInt32 uiAnswer = 0;
    if (!KerberosAuthentication::ReadConnectResponse(&response, &uiAnswer) || (!bAccepted && uiAnswer != 0))
        std::abort();
    if (pTicket != nullptr) {
        if (!pTicket->IsValid() || pTicket->GetTargetID() != kAcceptorPid)
            std::abort();
        pTicket->Release();
    }
}

void ConnectRequest(Session& session, const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    const std::size_t uiTicketLength = data[0] < size - 1 ? data[0] : size - 1;
    const Buffer ticketPlain = BytesOf(data + 1, uiTicketLength);
    const Buffer authenticatorPlain = BytesOf(data + 1 + uiTicketLength, size - 1 - uiTicketLength);
    qUnsignedInt32 pidOwner = 0;
    ByteArray sessionKey;
    if (!TicketLayout::ReadTicketData(ticketPlain, &pidOwner, &sessionKey))
        sessionKey.Assign(kFallbackSessionKey, 16);
    Buffer ticketData;
    Buffer authenticator;
    if (!session.m_acceptor.Encrypt(ticketPlain, ticketData) ||
        !KerberosEncryption::Encrypt(authenticatorPlain, authenticator, sessionKey))
        std::abort();
    auto* pRequestBytes = new Buffer();
    {
        ByteStream request(pRequestBytes);
        DDL::Add(&request, ticketData);
        DDL::Add(&request, authenticator);
    }
    Validate(session, pRequestBytes);
    pRequestBytes->Release();
}

void IncomingCheck(Session& session, const std::uint8_t* data, std::size_t size)
{
    auto* pPayload = new Buffer(static_cast<qUnsignedInt32>(size + 1));
    pPayload->Write(data, static_cast<qUnsignedInt32>(size));
    auto* pReply = new Buffer(1024);
    qUnsignedInt32 pid = 0;
    qUnsignedInt32 cid = 0;
    const bool bAccepted = IncomingConnectionCheck::Check(session.m_pAcceptorClient, pPayload, pReply, &pid, &cid);
    if (size == 0 && (bAccepted || pReply->GetContentSize() != 0))
        std::abort();
    if (size != 0) {
        ByteStream answer(pReply);
        qUnsignedInt32 uiAnswer = 0;
        if (!KerberosAuthentication::ReadConnectResponse(&answer, &uiAnswer) || bAccepted != (uiAnswer != 0))
            std::abort();
    }
    pReply->Release();
    pPayload->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Session& session = GetSession();
    if (size < 1)
        return 0;
    const Buffer rest = BytesOf(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        auto* pRequestBytes = new Buffer(rest);
        Validate(session, pRequestBytes);
        pRequestBytes->Release();
        break;
    }
    case 1: {
        Buffer ticketData;
        if (!session.m_acceptor.Encrypt(rest, ticketData))
            std::abort();
        Ticket ticket(ticketData, kAcceptorPid);
        const bool bOpened = ticket.DecryptTicket(session.m_acceptor);
        // Opened exactly when the plaintext holds an owner and a whole key.
        if (bOpened != (rest.GetContentSize() >= 4 + TicketLayout::kKeyLength) || bOpened != ticket.IsValid())
            std::abort();
        break;
    }
    case 2: {
        Buffer answer;
        Buffer plain;
        if (!session.m_user.Encrypt(rest, answer) || !session.m_user.Decrypt(answer, plain))
            std::abort();
        ByteArray sessionKey;
        qUnsignedInt32 pidTarget = 0;
        Buffer ticketData;
        if (TicketLayout::ReadTicketAnswer(plain, &sessionKey, &pidTarget, &ticketData)) {
            Ticket* pTicket = new Ticket(ticketData, 1, pidTarget, sessionKey);
            if (!pTicket->IsValid())
                std::abort();
            pTicket->Release();
        }
        break;
    }
    case 3:
        ConnectRequest(session, data + 1, size - 1);
        break;
    default:
        IncomingCheck(session, data + 1, size - 1);
        break;
    }
    return 0;
}
