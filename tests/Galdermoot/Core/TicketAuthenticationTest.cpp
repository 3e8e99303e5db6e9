// The log-in against the authentication server, the tickets and the acceptor's check, on the
// single-threaded SDK and its manual clock, with the server's answers made by the loopback back
// end's ticket issuer.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/KerberosAuthentication.h"
#include "Galdermoot/Core/Client/SimpleAuthenticationClient.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Client/TicketLayout.h"
#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>

namespace {

using namespace Vexmar;
using gmloopback::TicketIssuer;
using gmtest::Bytes;

constexpr qUnsignedInt32 kUserPid = 1234;
constexpr qUnsignedInt32 kServerPid = TicketIssuer::kSecureServerPrincipal;

// Plays the server's side by hand. Requests end up in the fixture's capturing end point, the
// issuer makes the matching answers, and the Answer methods deliver them under the call id of the
// last request. The client starts unbound, so tests can also cover that state.
class TicketAuthenticationTest : public gmtest::GmCoreTest {
protected:
    TicketAuthenticationTest()
    {
        // The derivation defaults sit in a process-wide object, so they are set for each test and
        // cleared in the destructor.
        KeyDerivation::SetDefaultBaseRounds(zvtest::sdkTestValue("kdfRounds").c_str());
        KeyDerivation::SetDefaultModulus(zvtest::sdkTestValue("kdfModulus").c_str());
        EXPECT_TRUE(m_issuer.AddAccount("rider", kUserPid, "correct horse"));
        EXPECT_TRUE(m_issuer.AddAccount("secure", kServerPid, zvtest::sdkTestValue("secureServerPassword")));
        m_pCredentials->SetCurrentEndPoint(m_pEndPoint);
        m_pClient = new AuthenticationClient();
    }
    ~TicketAuthenticationTest() override
    {
        // A system check that is still recorded at the end fails the test. A test that provokes
        // one has to take it out first.
        for (const std::string& check : m_checks.take())
            ADD_FAILURE() << "unexpected system check: " << check;
        // The client may still be bound, so it goes before the credentials it refers to.
        delete m_pClient;
        m_pCredentials->SetCurrentEndPoint(nullptr);
        m_pCredentials->Release();
        KeyDerivation::GetDefault()->Clear();
    }

    // Moves the clock on by 10 a hundred times, 1000 in total, and runs the scheduler after each
    // step. Work that posts further jobs therefore gets through within one call.
    void Dispatch()
    {
        for (int i = 0; i < 100; ++i) {
            m_pClock->advance(10);
            m_pCore->GetScheduler()->Dispatch(-1, 0);
        }
    }

    // The call id of the last request sent, after its protocol byte.
    qUnsignedInt32 LastCallId()
    {
        // Byte 0 is the protocol and bytes 1 to 4 are the call id, so 5 bytes are the least that
        // can hold it; a shorter body yields 0. The id is not aligned, hence the memcpy.
        const Bytes body = LastRequestBody();
        qUnsignedInt32 uiCallId = 0;
        if (body.size() >= 5)
            std::memcpy(&uiCallId, body.data() + 1, 4);
        return uiCallId;
    }

    static void AddBuffer(ByteStream* pStream, const Buffer& oBuffer) { DDL::Add(pStream, oBuffer); }

    // Answers method 1 of protocol 10. The values go out as result, principal, encrypted answer,
    // connection data and message, and they have to stay in the order in which the client reads
    // them.
    void AnswerLogin(qResult iResult, qUnsignedInt32 pid, const Buffer& oAnswer)
    {
        GVConnectionData data;
        // One entry, so that LogIn can tell from the list's size that the connection data was
        // read.
        data.m_lstSpecialProtocols = {7};
        Deliver(Response(10, LastCallId(), 1, [&](ByteStream* s) {
            DDL::Add(s, Result(iResult));
            DDL::Add(s, pid);
            AddBuffer(s, oAnswer);
            DDL::Add(s, data);
            DDL::Add(s, String("welcome"));
        }));
    }

    // Answers method 3 of protocol 10, with the result fixed at success. What varies between tests
    // is the encrypted buffer, so failures come from the client's handling of it.
    void AnswerTicket(const Buffer& oAnswer)
    {
        Deliver(Response(10, LastCallId(), 3, [&](ByteStream* s) {
            DDL::Add(s, Result(QResult::Success));
            AddBuffer(s, oAnswer);
        }));
    }

    // Keeps the call's fate apart from the server's verdict, because they can differ. An unknown
    // user gives CallSuccess with InvalidUsername as the result; a wrong password gives
    // CallFailure with outcome EncryptionFailure and result InvalidPassword.
    struct LoginOutcome {
        CallContext::State m_eState;
        qResult m_iOutcome;
        qResult m_iResult;
    };

    // Runs one log-in to its end. The first Dispatch gets the request sent, so that the answer
    // callback finds its call id; the second lets the client work through the answer.
    LoginOutcome LogIn(const char* szPassword, const std::function<void()>& answer)
    {
        auto* pContext = new ProtocolCallContext();
        Result qResult;
        GVConnectionData data;
        String strMessage;
        EXPECT_TRUE(m_pClient->Login(pContext, &qResult, String("rider"), szPassword, &data, &strMessage));
        Dispatch();
        answer();
        Dispatch();
        // Copied out before the context is released below, since the context may not outlive that
        // call.
        const LoginOutcome outcome{pContext->GetState(), pContext->GetOutcome().GetReturnCode(), qResult.GetReturnCode()};
        // This branch also runs for a refusal by the server, which ends in CallSuccess and carries
        // the same message and connection data.
        if (outcome.m_eState == CallContext::CallSuccess) {
            EXPECT_EQ(strMessage.CStr(), std::string("welcome"));
            EXPECT_EQ(data.m_lstSpecialProtocols.size(), 1u);
        }
        pContext->Release();
        return outcome;
    }

    // Binds the client and logs in as "rider". Returns void because the ASSERT macros require it.
    void LogInRightly()
    {
        ASSERT_TRUE(m_pClient->Bind(m_pCredentials));
        Buffer oAnswer;
        qUnsignedInt32 pid = 0;
        // The issuer is not given a password here. Its answer is encrypted, and the client shows
        // that it knows the right password by being able to decipher it.
        ASSERT_EQ(m_issuer.Login("rider", &pid, &oAnswer), QResult::Success);
        const LoginOutcome outcome = LogIn("correct horse", [&] { AnswerLogin(QResult::Success, pid, oAnswer); });
        ASSERT_EQ(outcome.m_eState, CallContext::CallSuccess);
    }

    // Requests the ticket of the user for the secure server and reports the call's state and
    // outcome. An empty answer function means that no response is delivered, for requests met from
    // the map or failing before one is due.
    Ticket* Acquire(CallContext::State* peState, qResult* piOutcome, const std::function<void()>& answer)
    {
        auto* pContext = new CallContext();
        // A marker that is neither null nor a real ticket, so a null result proves that the client
        // wrote it. It must not be dereferenced.
        Ticket* pTicket = reinterpret_cast<Ticket*>(0x1);
        EXPECT_TRUE(m_pClient->GetTicketManager().AcquireTicket(pContext, kUserPid, kServerPid, &pTicket));
        Dispatch();
        if (answer)
            answer();
        Dispatch();
        *peState = pContext->GetState();
        *piOutcome = pContext->GetOutcome().GetReturnCode();
        pContext->Release();
        return pTicket;
    }

    TicketIssuer m_issuer;
    Credentials* m_pCredentials = new Credentials();
    AuthenticationClient* m_pClient = nullptr;
};

TEST_F(TicketAuthenticationTest, TheRightPasswordLogsInAndAWrongOneFailsAsInvalidPassword)
{
    LogInRightly();
    EXPECT_EQ(m_pClient->GetLocalPrincipal(), kUserPid);
    EXPECT_TRUE(m_pClient->GetEncryption().IsKeyed());

    Buffer oAnswer;
    qUnsignedInt32 pid = 0;
    // The answer is the right one for the account; only the password on the client's side is wrong
    // in the next call.
    ASSERT_EQ(m_issuer.Login("rider", &pid, &oAnswer), QResult::Success);
    const LoginOutcome wrong = LogIn("wrong horse", [&] { AnswerLogin(QResult::Success, pid, oAnswer); });
    EXPECT_EQ(wrong.m_eState, CallContext::CallFailure);
    // The call's outcome names the technical cause, while the result handed to the caller names
    // the wrong password.
    EXPECT_EQ(wrong.m_iOutcome, AuthenticationResult::EncryptionFailure);
    EXPECT_EQ(wrong.m_iResult, AuthenticationResult::InvalidPassword);

    // The server's refusal reaches the caller as it came.
    const LoginOutcome unknown = LogIn("x", [&] { AnswerLogin(AuthenticationResult::InvalidUsername, 0, Buffer()); });
    EXPECT_EQ(unknown.m_iResult, AuthenticationResult::InvalidUsername);
    // The exchange itself worked, so the call counts as a success even though the server refused
    // the user.
    EXPECT_EQ(unknown.m_eState, CallContext::CallSuccess);
}

TEST_F(TicketAuthenticationTest, ALogInWithNoEndPointFailsAsNotSent)
{
    // Bind has not been called, so the client has nothing to send through, although the fixture's
    // credentials do name an end point.
    const LoginOutcome outcome = LogIn("correct horse", [] {});
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, AuthenticationResult::CallNotSent);
    // Drops the system checks recorded by this call, which the destructor would otherwise report
    // as failures.
    m_checks.take();
}

TEST_F(TicketAuthenticationTest, TheSecondTicketComesFromTheMapAndLeavesItWithTheLastHolder)
{
    LogInRightly();
    // The log-in has already sent a request, so the ticket requests are counted from here.
    const std::size_t uiSentBefore = m_endPoint.m_sent.size();
    CallContext::State eState;
    qResult iOutcome;
    Ticket* pFirst = Acquire(&eState, &iOutcome, [&] {
        Buffer oAnswer;
        ASSERT_EQ(m_issuer.RequestTicket(kUserPid, kServerPid, &oAnswer), QResult::Success);
        AnswerTicket(oAnswer);
    });
    ASSERT_EQ(eState, CallContext::CallSuccess);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(m_endPoint.m_sent.size(), uiSentBefore + 1);
    EXPECT_EQ(pFirst->GetOwnerID(), kUserPid);
    EXPECT_EQ(pFirst->GetTargetID(), kServerPid);
    EXPECT_TRUE(pFirst->IsValid());

    // No answer is supplied, so success has to come from the map. The same pointer and the
    // unchanged number of sent messages confirm it.
    Ticket* pSecond = Acquire(&eState, &iOutcome, {});
    EXPECT_EQ(eState, CallContext::CallSuccess);
    EXPECT_EQ(pSecond, pFirst);
    EXPECT_EQ(m_endPoint.m_sent.size(), uiSentBefore + 1);

    TicketManager& manager = m_pClient->GetTicketManager();
    // ReleaseTicket changes the manager's map, so the scheduler's system lock is held around the
    // two releases and the counts.
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    manager.ReleaseTicket(pFirst);
    // Both acquisitions returned the same ticket and count as two holders. The first release
    // leaves the entry in place, and the second removes it.
    EXPECT_EQ(manager.GetNbTickets(), 1u);
    manager.ReleaseTicket(pSecond);
    EXPECT_EQ(manager.GetNbTickets(), 0u);
}

TEST_F(TicketAuthenticationTest, AFailedTicketRequestEndsInFailureWithNoTicket)
{
    CallContext::State eState;
    qResult iOutcome;
    // Unbound: nothing to ask.
    EXPECT_EQ(Acquire(&eState, &iOutcome, {}), nullptr);
    EXPECT_EQ(eState, CallContext::CallFailure);
    EXPECT_EQ(iOutcome, AuthenticationResult::NotAuthenticated);

    // From here on the client is bound and keyed, so the requests go out and the failures come
    // from the answers.
    LogInRightly();
    const struct {
        const char* m_name;
        std::function<void()> m_answer;
        qResult m_iOutcome;
    } cases[] = {
        {"undecipherable", [&] { AnswerTicket(Buffer(16)); }, AuthenticationResult::EncryptionFailure},
        {"too short to parse",
         [&] {
             // Five bytes encrypted under the rider's own key. They decipher properly but are too
             // few for a ticket, so this row reaches the parsing step that the first row does not.
             Buffer oPlain;
             oPlain.Write("short", 5);
             Buffer oAnswer;
             KerberosEncryption::Encrypt(oPlain, oAnswer,
                                         ByteArray(m_issuer.FindByName("rider")->m_key.data(), TicketLayout::kKeyLength));
             AnswerTicket(oAnswer);
         },
         AuthenticationResult::EncryptionFailure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Acquire(&eState, &iOutcome, c.m_answer), nullptr) << c.m_name;
        EXPECT_EQ(eState, CallContext::CallFailure) << c.m_name;
        EXPECT_EQ(iOutcome, c.m_iOutcome) << c.m_name;
    }
    // A send that fails fails the request.
    m_endPoint.m_iSendResult = QResult::SendFailure;
    // No answer is needed, since the failed send ends the request with the end point's own result
    // code.
    EXPECT_EQ(Acquire(&eState, &iOutcome, {}), nullptr);
    EXPECT_EQ(eState, CallContext::CallFailure);
    EXPECT_EQ(iOutcome, QResult::SendFailure);
    // None of the four failed requests may leave an entry behind, or a later request could be
    // served from it.
    EXPECT_EQ(m_pClient->GetTicketManager().GetNbTickets(), 0u);
}

TEST_F(TicketAuthenticationTest, ResponsesOfMethodsFourToSixAreTakenWithNoValues)
{
    // Bound but not logged in, which is enough for these calls.
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials));
    TicketGrantingProtocolClient* pProtocol = m_pClient->GetProtocol();
    using Stub = bool (TicketGrantingProtocolClient::*)(ProtocolCallContext*);
    // The order matters: the loop counts uiMethod up from 4 alongside this table, and each
    // response must carry the number of the method that was called.
    const Stub stubs[] = {&TicketGrantingProtocolClient::Reserved4, &TicketGrantingProtocolClient::Reserved5,
                          &TicketGrantingProtocolClient::Reserved6};
    qUnsignedInt32 uiMethod = 4;
    for (const Stub stub : stubs) {
        ProtocolCallContext context;
        ASSERT_TRUE((pProtocol->*stub)(&context));
        // Delivered with no writer function, so the response has no values after its header.
        Deliver(Response(10, context.GetCallId(), uiMethod));
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess) << uiMethod;
        ++uiMethod;
    }
    // The simple-authentication client only keeps protocol 16's receiver registered.
    SimpleAuthenticationClient simple;
    EXPECT_NE(m_pClientCore->GetProtocolRegistry().Find(16, Protocol::ClientSide), nullptr);
    EXPECT_EQ(simple.GetKind(), 16);
}

TEST_F(TicketAuthenticationTest, TheIssuersAccountsFileKeepsKeysAndRefusesWhatItCannotRead)
{
    const std::string path = testing::TempDir() + "gm_loopback_accounts.json";
    ASSERT_TRUE(m_issuer.Save(path));
    TicketIssuer other;
    ASSERT_TRUE(other.Load(path));
    // Read into a second issuer that had no accounts of its own, so what it finds must come from
    // the file.
    ASSERT_NE(other.FindByName("rider"), nullptr);
    EXPECT_EQ(other.FindByName("rider")->m_key, m_issuer.FindByName("rider")->m_key);
    EXPECT_EQ(other.FindByPrincipal(kServerPid)->m_strName, "secure");
    std::ifstream saved(path);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The file holds derived keys, and the password's text must not appear in it.
    EXPECT_EQ(text.find("correct horse"), std::string::npos);

    // Four texts to refuse: an empty file, an object where a list belongs, an entry with principal
    // 0, and a key with "g" as a hex digit.
    for (const char* bad : {"", "{}", "[{\"name\": \"x\", \"pid\": 0, \"key\": \"00\"}]",
                            "[{\"name\": \"x\", \"pid\": 5, \"key\": \"0g\"}]"}) {
        // The temporary stream is closed at the end of this statement, so Load sees the complete
        // text.
        std::ofstream(path, std::ios::trunc) << bad;
        EXPECT_FALSE(other.Load(path)) << bad;
        // A failed Load must leave the accounts from the earlier good one in place instead of
        // emptying the issuer first.
        EXPECT_NE(other.FindByName("rider"), nullptr) << bad;
    }
    std::remove(path.c_str());
    // With the file removed, Load has to report failure as well.
    EXPECT_FALSE(other.Load(path));
}

// The acceptor's answer to a connect request, with the secure server's own key.
class AcceptorTest : public TicketAuthenticationTest {
protected:
    AcceptorTest()
    {
        const TicketIssuer::Account* pServer = m_issuer.FindByPrincipal(kServerPid);
        // The acceptor checks with the key of the account that the tickets are made out to, taken
        // from the same issuer.
        m_acceptorKey.SetKey(pServer->m_key.data(), TicketLayout::kKeyLength);
    }

    // Puts the request through the acceptor and reads the answer back the way a client would. A
    // ticket must come back exactly when the request is accepted, and the caller then has to
    // release it.
    qUnsignedInt32 Validate(const Bytes& request, qUnsignedInt32* pcid, bool* pbAccepted)
    {
        ByteStream* pRequest = gmtest::StreamOver(request);
        ByteStream response;
        Ticket* pTicket = nullptr;
        *pbAccepted = KerberosAuthentication::ValidateConnectRequest(pRequest, &response, m_acceptorKey, kServerPid, pcid,
                                                                   &pTicket);
        EXPECT_EQ(pTicket != nullptr, *pbAccepted);
        if (pTicket != nullptr) {
            EXPECT_EQ(pTicket->GetOwnerID(), kUserPid);
            pTicket->Release();
        }
        // Writing left the position at the end, so the stream is rewound before the answer is
        // read.
        response.Seek(0);
        // A start value that is neither 0 nor an expected answer, so an answer that was not
        // written would show up.
        qUnsignedInt32 uiAnswer = 0xDEAD;
        EXPECT_TRUE(KerberosAuthentication::ReadConnectResponse(&response, &uiAnswer));
        delete pRequest;
        return uiAnswer;
    }

    static Bytes BytesOf(const ByteStream& stream)
    {
        const Buffer* pBuffer = stream.GetBuffer();
        return Bytes(pBuffer->GetData(), pBuffer->GetData() + pBuffer->GetContentSize());
    }

    // A request for the ticket of the owner to the target, its authenticator naming pid under key.
    Bytes Request(qUnsignedInt32 pidTarget, qUnsignedInt32 pidNamed, bool bOtherKey, qUnsignedInt32 uiCheck)
    {
        qByte abyKey[16];
        TicketIssuer::RandomBytes(abyKey, 16);
        const ByteArray sessionKey(abyKey, 16);
        Buffer ticketData;
        EXPECT_TRUE(m_issuer.MakeTicketData(kUserPid, pidTarget, sessionKey, &ticketData));
        // One flipped bit gives a key that differs from the session key sealed in the ticket data.
        abyKey[0] ^= 1;
        const ByteArray otherKey(abyKey, 16);
        // The sealed data names kUserPid, while this object supplies the principal and the key for
        // the authenticator. By varying pidNamed or bOtherKey a test makes the two halves of the
        // request disagree.
        const Ticket ticket(ticketData, pidNamed, pidTarget, bOtherKey ? otherKey : sessionKey);
        ByteStream stream;
        // 0x77 is the connection id that Validate has to return through pcid.
        KerberosAuthentication::WriteConnectRequest(&stream, ticket, 0x77, uiCheck);
        return BytesOf(stream);
    }

    KerberosEncryption m_acceptorKey;
};

TEST_F(AcceptorTest, AGoodRequestIsAnsweredCheckPlusOneAndEveryBadOneZero)
{
    const Bytes good = Request(kServerPid, kUserPid, false, 41);
    qUnsignedInt32 cid = 0;
    bool bAccepted = false;
    EXPECT_EQ(Validate(good, &cid, &bAccepted), 42u);
    EXPECT_TRUE(bAccepted);
    EXPECT_EQ(cid, 0x77u);
    // The largest check whose answer does not wrap: 0xFFFFFFFE + 1 = 0xFFFFFFFF.
    EXPECT_EQ(Validate(Request(kServerPid, kUserPid, false, 0xFFFFFFFE), &cid, &bAccepted), 0xFFFFFFFFu);

    // Each row changes one argument of the good request, so a refusal can be traced to that one
    // mismatch.
    const struct {
        const char* m_name;
        Bytes m_request;
    } bad[] = {
        {"ticket for another target", Request(kUserPid, kUserPid, false, 41)},
        {"authenticator under another key", Request(kServerPid, kUserPid, true, 41)},
        {"authenticator naming another principal", Request(kServerPid, kUserPid + 1, false, 41)},
    };
    for (const auto& c : bad) {
        // Reset because the good request left 0x77 here; after a refusal it must still be 0.
        cid = 0;
        EXPECT_EQ(Validate(c.m_request, &cid, &bAccepted), 0u) << c.m_name;
        EXPECT_FALSE(bAccepted) << c.m_name;
        EXPECT_EQ(cid, 0u) << c.m_name;
    }
    // Cuts the good request at each length from 0 to one byte short of the whole. A missing last
    // byte must be refused just like an empty request.
    for (std::size_t length = 0; length < good.size(); ++length) {
        EXPECT_EQ(Validate(Bytes(good.begin(), good.begin() + long(length)), &cid, &bAccepted), 0u) << length;
        EXPECT_FALSE(bAccepted) << length;
    }
}

// The answer's buffer: its count, then the check + 1 in its first 4 bytes; what follows them is
// not read, a count of 65536 or more, one under 4 or one past the data is no answer.
TEST_F(AcceptorTest, AnAnswerIsTheFirstWordOfABufferOfFourBytesToBelow65536)
{
    // m_uiCount is what the buffer claims and m_uiBytes what follows it. They differ in the last
    // row, which claims 8 bytes and holds 4.
    const struct {
        const char* m_name;
        qUnsignedInt32 m_uiCount;
        std::size_t m_uiBytes;
        bool m_bRead;
    } rows[] = {
        {"empty", 0, 0, false},         {"three bytes", 3, 3, false},        {"four bytes", 4, 4, true},
        {"eight bytes", 8, 8, true},    {"65535 bytes", 65535, 65535, true}, {"65536 bytes", 65536, 65536, false},
        {"count past the data", 8, 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.m_name);
        // Four bytes for the count plus the data, so the 65535 row makes 65539 bytes in total.
        Bytes answer(4 + row.m_uiBytes, 0);
        std::memcpy(answer.data(), &row.m_uiCount, 4);
        const qUnsignedInt32 uiWord = 0xA1B2C3D4;
        // With fewer than 4 data bytes the word would not fit, and the copy would run past the end
        // of the vector.
        if (row.m_uiBytes >= 4)
            std::memcpy(answer.data() + 4, &uiWord, 4);
        ByteStream* pAnswer = gmtest::StreamOver(answer);
        qUnsignedInt32 uiAnswer = 0;
        EXPECT_EQ(KerberosAuthentication::ReadConnectResponse(pAnswer, &uiAnswer), row.m_bRead);
        // The value is compared just for the rows that are read. In the eight-byte row it shows
        // that the word comes from the first 4 bytes.
        if (row.m_bRead)
            EXPECT_EQ(uiAnswer, uiWord);
        delete pAnswer;
    }
}

} // namespace
