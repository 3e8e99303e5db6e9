// Remote calls as the client sends them and as their responses come back: framing, the call
// context's life, expiry, and what malformed responses do.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "tests/Galdermoot/Core/WireTestDDL.h"

#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include <memory>

namespace gmtest_call {

using namespace Vexmar;
using gmtest::Bytes;
using gmtest::FromHex;
using gmtest::GmCoreTest;
using gmtest::Hex;

// What the back end of the test protocol answers: the arguments sent, echoed.
class SampleServer : public SampleProtocolServer {
public:
    // The list carries the argument and its successor, so a test can check both the number of
    // elements and their order: 7 comes back as {7, 8}.
    Result Echo(const String& strText, qUnsignedInt32 uiValue, String* pstrEchoed, std::list<qUnsignedInt32>* plstValues) override
    {
        *pstrEchoed = strText;
        *plstValues = {uiValue, uiValue + 1};
        // A non-negative code with its own value, so that a test can tell the method's return
        // value from the outcome of the call itself, which is QResult::Success.
        return Result(qResult(0x00010002));
    }
    void Ping() override { ++m_uiPings; }
    // The answer depends only on the range's offset, widened to a signed 64-bit value, and on a
    // fixed date, so equal requests get equal responses.
    bool Describe(const ResultRange& range, const AnyObjectHolder&, Variant* pValue, DateTime* pdtWhen) override
    {
        *pValue = Variant(qInt64(range.m_uiOffset));
        *pdtWhen = DateTime(2020, 1, 2, 3, 4, 5);
        return true;
    }
    void Fill(const Everything& oIn, Everything* poOut) override { *poOut = oIn; }

    qUnsignedInt32 m_uiPings = 0;
};

// Each test sends through m_pSample into the capturing m_endPoint, then either lets Serve() build
// the answer the back end would give or writes the response bytes by hand, and passes it to
// Deliver(). Call ids start at 1 for each test, which the handwritten responses rely on.
class RemoteCallTest : public GmCoreTest {
protected:
    RemoteCallTest()
    {
        m_pSample = new SampleProtocolClient();
        m_pSample->SetEndPoint(&m_endPoint);
    }
    // Runs before the base class is torn down, so m_endPoint still exists while the client that
    // points to it is released.
    ~RemoteCallTest() override { m_pSample->Release(); }

    // Answers the last request as the test's back end does.
    Bytes Serve()
    {
        // Works on a copy of the last request and leaves it in place, so a second call serves the
        // same request again and runs the server method once more.
        const Bytes request = LastRequestBody();
        std::unique_ptr<ByteStream> reader(gmtest::StreamOver(request));
        bool bRequest = false;
        qUnsignedInt16 uiProtocolID = 0;
        EXPECT_TRUE(ProtocolRequestBrokerInterface::ReadProtocolID(reader.get(), &bRequest, &uiProtocolID));
        EXPECT_TRUE(bRequest);
        qUnsignedInt32 uiCallID = 0;
        // Protocol id and call id are taken off here because DispatchRequest expects the stream to
        // stand at the method id, which it reads itself together with the arguments.
        DDL::Extract(reader.get(), &uiCallID);
        ByteStream response;
        ProtocolRequestBrokerInterface::WriteProtocolID(&response, uiProtocolID, false);
        ByteStream body;
        // The body goes to a stream of its own because the result has to be written before it, and
        // the result is known only after the method has run.
        const qResult iServed = m_server.DispatchRequest(reader.get(), &body);
        ProtocolRequestBrokerInterface::WriteResult(&response, Result(iServed));
        DDL::Add(&response, uiCallID);
        // A success response is header, result, call id, then the body with method id, return
        // value and outs. A failed one ends after the call id, whatever the dispatcher may have
        // written to the body.
        if (iServed >= 0)
            response.AppendBuffer(*body.GetBuffer());
        // Goes through hex text merely to turn the stream's content into a Bytes value.
        return FromHex(Hex(response));
    }

    bool HasLogLine(const std::string& text)
    {
        // Takes the lines out of the log, so a second search would not see those that this one has
        // already gone through.
        for (const std::string& line : m_log.take())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    SampleProtocolClient* m_pSample = nullptr;
    SampleServer m_server;
};

// Follows one call from the bytes sent to the values filled in. In the request, FE is 126 with bit
// 0x80, then come call id 1 and method id 1 as 32-bit little-endian values, the string as a 16-bit
// length of 3 that counts its terminator, and the value 7.
TEST_F(RemoteCallTest, ARequestCarriesItsProtocolCallAndMethodIdsThenTheArguments)
{
    ProtocolCallContext context;
    Result rReturn;
    String strEchoed;
    std::list<qUnsignedInt32> lstValues;
    ASSERT_TRUE(m_pSample->Echo(&context, String("hi"), 7, &rReturn, &strEchoed, &lstValues));
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress);
    // The id is read while the call is in progress and compared with 1, because the expected bytes
    // below contain it literally.
    const qUnsignedInt32 uiCallID = context.GetCallId();
    ASSERT_EQ(uiCallID, 1u);
    // 126 is the last id that fits the byte: FE with the request bit.
    EXPECT_EQ(Hex(LastRequestBody()), "FE 01 00 00 00 01 00 00 00 03 00 68 69 00 07 00 00 00");
    EXPECT_EQ(m_endPoint.m_uiLastFlags, EndPoint::kSendReliable);
    EXPECT_EQ(context.GetDependentConnection(), &m_endPoint);

    // The return value comes before the outs; 7E is the response form of 126.
    Deliver(Serve());
    // Serves the same request a second time just to look at the first byte; this response is not
    // delivered.
    EXPECT_EQ(Hex(Serve()).substr(0, 2), "7E");
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Success);
    EXPECT_EQ(rReturn.GetReturnCode(), 0x00010002);
    EXPECT_STREQ(strEchoed.CStr(), "hi");
    EXPECT_EQ(lstValues, (std::list<qUnsignedInt32>{7, 8}));
}

// The low seven bits 7F announce that a 16-bit id follows. The request therefore starts FF 7F 00
// and the response 7F 7F 00, where the first byte is the escape and 7F 00 is protocol 127. The
// method id comes back with bit 0x8000 set: 1 becomes 01 80 00 00.
TEST_F(RemoteCallTest, Protocol127AndAboveTravelsAsAnEscapeAndA16BitId)
{
    auto* pEscaped = new EscapedProtocolClient();
    pEscaped->SetEndPoint(&m_endPoint);
    ProtocolCallContext context;
    ASSERT_TRUE(pEscaped->Ping(&context));
    EXPECT_EQ(Hex(LastRequestBody()), "FF 7F 00 01 00 00 00 01 00 00 00");
    Deliver(FromHex("7F 7F 00 01 01 00 00 00 01 80 00 00"));
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    pEscaped->Release();
}

TEST_F(RemoteCallTest, EveryTypeRoundTripsThroughTheGeneratedStubsAndDispatchers)
{
    Everything in;
    in.m_strText = "all";
    in.m_value = Variant(2.5);
    in.m_vecNames = {String("x")};
    in.m_mapCounts[String("k")] = 3;
    in.m_range.m_uiSize = 4;
    ProtocolCallContext context;
    Everything out;
    // The output starts with three entries while the input has none, so extraction has to replace
    // the old content. Appending to it would make the byte comparison at the end fail.
    out.m_lstEntries.resize(3);
    ASSERT_TRUE(m_pSample->Fill(&context, in, &out));
    Deliver(Serve());
    ASSERT_EQ(context.GetState(), CallContext::CallSuccess);
    // Both structures are serialised again and compared as bytes, which covers every field that
    // goes over the wire without comparing them one by one.
    ByteStream a, b;
    DDL::Add(&a, in);
    DDL::Add(&b, out);
    EXPECT_EQ(Hex(a), Hex(b));
}

// An error response has result byte 0, then the code, then the call id, and no method id. Here 01
// 00 03 80 is 0x80030001 read as little-endian, and the last four bytes name call 1.
TEST_F(RemoteCallTest, AnErrorResponseFailsTheCallWithItsCodeAndFillsTheFailurePointers)
{
    ProtocolCallContext context;
    // Starts as true so that the false expected below can only have been written by the failing
    // call.
    bool bResult = true;
    Result rFailure;
    context.SetBoolPtr(&bResult);
    context.SetResultPtr(&rFailure);
    ASSERT_TRUE(m_pSample->Ping(&context));
    Deliver(FromHex("7E 00 01 00 03 80 01 00 00 00"));
    EXPECT_EQ(context.GetState(), CallContext::CallFailure);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), qResult(0x80030001u));
    EXPECT_FALSE(bResult);
    EXPECT_EQ(rFailure.GetReturnCode(), qResult(0x80030001u));
}

// The rest of the message is well formed, with call id 1 and method 2 in response form, so the
// value 2 in the result byte is the only thing that can fail the call. The call id still has to be
// read for the failure to reach the right context.
TEST_F(RemoteCallTest, AResultByteOtherThan0Or1FailsTheCallAsCorruptionAndSaysSo)
{
    ProtocolCallContext context;
    ASSERT_TRUE(m_pSample->Ping(&context));
    Deliver(FromHex("7E 02 01 00 00 00 02 80 00 00"));
    EXPECT_EQ(context.GetState(), CallContext::CallFailure);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Unknown);
    EXPECT_TRUE(HasLogLine("Error! byResult = 2 m_cidCaller: 0 m_pidCaller: 0  => Possible stream corruption or client "
                           "with invalid version used !"));
}

TEST_F(RemoteCallTest, AResponseForAnUnknownCallIdIsDropped)
{
    ProtocolCallContext context;
    ASSERT_TRUE(m_pSample->Ping(&context));
    // No call has the id 99, so the waiting context must stay as it is. The same response with the
    // right id then completes it, which shows that the id alone made the difference.
    Deliver(Response(126, 99, 2));
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress);
    Deliver(Response(126, context.GetCallId(), 2));
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
}

TEST_F(RemoteCallTest, APassedDeadlineFailsTheCallWithTimeoutAndTheLateResponseIsDropped)
{
    ProtocolCallContext context;
    // The return value and the string get recognisable contents beforehand, so the checks at the
    // end can show that neither the timeout nor the late response wrote to them.
    Result rReturn(qResult(0x00010005));
    String strEchoed("untouched");
    std::list<qUnsignedInt32> lstValues;
    context.SetDeadline(500);
    ASSERT_TRUE(m_pSample->Echo(&context, String("late"), 1, &rReturn, &strEchoed, &lstValues));
    // The response is built before the deadline passes and is valid in itself; only the moment of
    // its delivery is wrong.
    const Bytes late = Serve();
    RunExpiryCheck(400);
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress);
    // The two checks add up: 400 ms is still within the deadline of 500, and 400 + 200 = 600 is
    // past it.
    RunExpiryCheck(200);
    EXPECT_EQ(context.GetState(), CallContext::CallFailure);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Timeout);
    Deliver(late);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Timeout);
    EXPECT_STREQ(strEchoed.CStr(), "untouched");
    EXPECT_EQ(rReturn.GetReturnCode(), 0x00010005);
}

// The return value stands before the outs in the body, so its bytes have to be read even when
// nobody wants them. If they were left in the stream, the string and the list would be extracted
// from the wrong position.
TEST_F(RemoteCallTest, ANullReturnPointerStillConsumesItsBytes)
{
    ProtocolCallContext context;
    String strEchoed;
    std::list<qUnsignedInt32> lstValues;
    ASSERT_TRUE(m_pSample->Echo(&context, String("skip"), 40, nullptr, &strEchoed, &lstValues));
    Deliver(Serve());
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_STREQ(strEchoed.CStr(), "skip");
    EXPECT_EQ(lstValues, (std::list<qUnsignedInt32>{40, 41}));
}

TEST_F(RemoteCallTest, ABusyContextRefusesASecondCallAndSendsNothing)
{
    ProtocolCallContext context;
    ASSERT_TRUE(m_pSample->Ping(&context));
    EXPECT_FALSE(m_pSample->Ping(&context));
    EXPECT_EQ(m_endPoint.m_sent.size(), 1u);
    // Once complete, the context takes the next call with a new id.
    Deliver(Serve());
    ASSERT_TRUE(m_pSample->Ping(&context));
    // The ids are 1 and then 2, so the refused attempt in between did not use one up.
    EXPECT_EQ(context.GetCallId(), 2u);
    // Ping has no outputs, so the reused context must not hold any pointers left from an earlier
    // call.
    EXPECT_EQ(context.GetNbReturnValuePtrs(), 0u);
}

// The stub returns false in both cases, yet the context is completed as a failure and its bool
// pointer is written, so a caller may look at either. A failed send passes on its own code, while
// a missing end point gives QResult::Unknown.
TEST_F(RemoteCallTest, WithoutAnEndPointOrWithAFailedSendTheCallFailsAtOnce)
{
    struct Case {
        const char* m_szName;
        EndPoint* m_pEndPoint;
        qResult m_iSendResult;
        qResult m_iExpected;
    };
    for (const Case& c : {Case{"no end point", nullptr, QResult::Success, QResult::Unknown},
                          Case{"failed send", &m_endPoint, QResult::SendFailure, QResult::SendFailure}}) {
        SCOPED_TRACE(c.m_szName);
        m_pSample->SetEndPoint(c.m_pEndPoint);
        m_endPoint.m_iSendResult = c.m_iSendResult;
        ProtocolCallContext context;
        bool bResult = true;
        context.SetBoolPtr(&bResult);
        EXPECT_FALSE(m_pSample->Ping(&context));
        EXPECT_EQ(context.GetState(), CallContext::CallFailure);
        EXPECT_EQ(context.GetOutcome().GetReturnCode(), c.m_iExpected);
        EXPECT_FALSE(bResult);
    }
}

// The context's credentials take precedence over the end point set on the client: m_pSample points
// to m_endPoint, but the request of protocol 126 leaves through pSecure. Of the ids asked for
// below, 10 and 16 use the current end point, 11 the secure one, and 0 has none.
TEST_F(RemoteCallTest, CredentialsChooseTheEndPointByProtocol)
{
    auto* pSecure = new gmtest::CapturingEndPoint();
    auto* pCredentials = new Credentials();
    pCredentials->SetCurrentEndPoint(&m_endPoint);
    pCredentials->SetSecureEndPoint(pSecure);
    {
        // The inner scope ends the context, whose call is never answered, before the credentials
        // and the secure end point it was sent on are released.
        ProtocolCallContext context(pCredentials);
        ASSERT_TRUE(m_pSample->Ping(&context));
        EXPECT_EQ(pSecure->m_sent.size(), 1u);
        EXPECT_TRUE(m_endPoint.m_sent.empty());
    }
    EXPECT_EQ(pCredentials->GetEndPointForProtocol(10), &m_endPoint);
    EXPECT_EQ(pCredentials->GetEndPointForProtocol(16), &m_endPoint);
    EXPECT_EQ(pCredentials->GetEndPointForProtocol(0), nullptr);
    EXPECT_EQ(pCredentials->GetEndPointForProtocol(11), pSecure);
    pCredentials->Release();
    DestroyEndPoint(pSecure);
}

TEST_F(RemoteCallTest, ADestroyedContextCancelsItsCallAndItsResponseIsDropped)
{
    qUnsignedInt32 uiCallID = 0;
    {
        ProtocolCallContext context;
        ASSERT_TRUE(m_pSample->Ping(&context));
        // Copied out because the context is gone by the time the id is looked up.
        uiCallID = context.GetCallId();
    }
    // The register is looked up under the system lock. The lock stays held to the end of the test,
    // so the delivery below runs under it as well.
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    EXPECT_EQ(m_pCore->GetCallContextRegister()->GetCallContext(uiCallID), nullptr);
    Deliver(Response(126, uiCallID, 2));
}

TEST_F(RemoteCallTest, GeneratedClientsRegisterOneFreshInstancePerIdAndKnowTheirType)
{
    EXPECT_EQ(m_pClientCore->GetProtocolRegistry().GetNbProtocols(Protocol::ClientSide), 1u);
    auto* pSecond = new SampleProtocolClient();
    EXPECT_EQ(m_pClientCore->GetProtocolRegistry().GetNbProtocols(Protocol::ClientSide), 1u);
    Protocol* pRegistered = m_pClientCore->GetProtocolRegistry().Find(126, Protocol::ClientSide);
    ASSERT_NE(pRegistered, nullptr);
    // The registry holds an instance of its own, not the one the test created, and constructing a
    // second client adds none. That is why the count stays 1 and the test releases only pSecond.
    EXPECT_NE(pRegistered, m_pSample);
    EXPECT_STREQ(pRegistered->GetClassName(), "ClientProtocol");
    for (const char* kind : {"ClientProtocol", "Protocol", "SystemComponent"})
        EXPECT_TRUE(pRegistered->IsAKindOf(kind)) << kind;
    EXPECT_TRUE(pRegistered->HasFlags(Protocol::External));
    pSecond->Release();
}

// Responses from outside that do not fit the call: the call fails, nothing is checked or crashes.
TEST_F(RemoteCallTest, AResponseOfAnotherOrUnknownMethodFailsWithNotImplemented)
{
    // Method 1 exists but is not the one called, 4 is not declared, and 0x7FFF is the highest id
    // that leaves the response bit 0x8000 free.
    for (qUnsignedInt32 uiMethod : {1u, 4u, 0x7FFFu}) {
        SCOPED_TRACE(uiMethod);
        ProtocolCallContext context;
        ASSERT_TRUE(m_pSample->Ping(&context));
        Deliver(Response(126, context.GetCallId(), uiMethod));
        EXPECT_EQ(context.GetState(), CallContext::CallFailure);
        EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::NotImplemented);
    }
}

// Result byte 0 announces an error, but the code that follows, 0x00010001, is not negative. The
// two contradict each other, so the call must not end with that code and gets QResult::Unknown.
TEST_F(RemoteCallTest, AnErrorByteWithASuccessCodeFailsAsCorruption)
{
    ProtocolCallContext context;
    ASSERT_TRUE(m_pSample->Ping(&context));
    Deliver(FromHex("7E 00 01 00 01 00 01 00 00 00"));
    EXPECT_EQ(context.GetState(), CallContext::CallFailure);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Unknown);
}

TEST_F(RemoteCallTest, AResponseCutAnywhereAfterItsCallIdFailsItsCall)
{
    Everything in;
    in.m_strText = "cut me";
    in.m_lstEntries.resize(2);
    in.m_vecNames = {String("a"), String("b")};
    in.m_value = Variant(qInt64(3));
    ProtocolCallContext first;
    Everything out;
    ASSERT_TRUE(m_pSample->Fill(&first, in, &out));
    const Bytes whole = Serve();
    Deliver(whole);
    // Proves that the uncut response is valid, so each failure in the loop comes from the cut
    // alone.
    ASSERT_EQ(first.GetState(), CallContext::CallSuccess);
    // Header byte, result byte, call id: 6 bytes name the call.
    for (std::size_t uiCut = 6; uiCut < whole.size(); ++uiCut) {
        SCOPED_TRACE(uiCut);
        ProtocolCallContext context;
        ASSERT_TRUE(m_pSample->Fill(&context, in, &out));
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(uiCut));
        const qUnsignedInt32 uiCallID = context.GetCallId();
        // The bytes were made for the first call, but every context gets a new id. Without writing
        // it over bytes 2 to 5 the response would be dropped as unknown and the call would stay in
        // progress.
        std::memcpy(cut.data() + 2, &uiCallID, 4);
        Deliver(cut);
        EXPECT_EQ(context.GetState(), CallContext::CallFailure);
        EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Unknown);
    }
}

// Method 1 exists in both protocols, so comparing method ids would not notice the mix-up and
// Echo's outputs could be filled from a foreign body. The call has to be matched by its protocol
// too.
TEST_F(RemoteCallTest, AResponseForACallOfAnotherProtocolFailsThatCallWithoutTouchingItsOutputs)
{
    auto* pEscaped = new EscapedProtocolClient();
    pEscaped->SetEndPoint(&m_endPoint);
    ProtocolCallContext context;
    String strEchoed("mine");
    std::list<qUnsignedInt32> lstValues;
    ASSERT_TRUE(m_pSample->Echo(&context, String("x"), 1, nullptr, &strEchoed, &lstValues));
    // Protocol 127's response naming protocol 126's call.
    Bytes response = Response(127, context.GetCallId(), 1);
    Deliver(response);
    EXPECT_EQ(context.GetState(), CallContext::CallFailure);
    EXPECT_STREQ(strEchoed.CStr(), "mine");
    pEscaped->Release();
}

} // namespace gmtest_call

namespace gmtest_call {

// The generated request dispatcher on the serving side: requests from a peer that it cannot serve.
TEST_F(RemoteCallTest, TheServedSideRefusesAnUnknownMethodAndARequestThatLacksBytes)
{
    // The bodies start at the method id, since protocol id and call id are already taken off when
    // DispatchRequest is called, as in Serve(). In the second case the string "a" is complete and
    // only two of the four bytes of the value follow.
    struct Case {
        const char* m_szBody;
        qResult m_iExpected;
    };
    // Method 4 is not declared; Echo's u32 argument is cut; no method id at all.
    for (const Case& c : {Case{"04 00 00 00", QResult::NotImplemented}, Case{"01 00 00 00 02 00 61 00 07 00", QResult::Unknown},
                          Case{"01 00", QResult::Unknown}}) {
        SCOPED_TRACE(c.m_szBody);
        std::unique_ptr<ByteStream> request(gmtest::StreamOver(FromHex(c.m_szBody)));
        ByteStream response;
        EXPECT_EQ(m_server.DispatchRequest(request.get(), &response), c.m_iExpected);
        // A refused request must leave the body empty, even when part of its arguments had already
        // been read.
        EXPECT_EQ(response.GetBuffer()->GetContentSize(), 0u);
    }
    EXPECT_EQ(m_server.m_uiPings, 0u);
}

} // namespace gmtest_call
