// The back end's notices: the client core's global manager hands each event to the manager of
// every log-in, which passes it to its handlers only when the event came on its own connection;
// nothing is ever answered; the hook points around every incoming request.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Client/ClientProtocolRequestBroker.h"
#include "Galdermoot/Core/Client/GlobalNotificationEventManager.h"
#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/LogToClientController.h"
#include "Galdermoot/Core/Common/NotificationEventHandler.h"
#include "Galdermoot/Core/Common/NotificationEventManager.h"

#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <string>
#include <vector>

namespace gmtest_notification {

using namespace Vexmar;
using gmtest::Bytes;
using gmtest::GmCoreTest;

// Drives the client core's notification protocol in two ways: events handed straight to the global
// manager, and request bodies built here and put through a request broker. The fixture registers
// two log-in managers with the global manager, each with its own connection ids and its own
// recording handler, so the handlers show who was given an event. What leaves no mark on a handler
// is read from the trace lines in m_log, the failed checks in m_checks and the messages sent
// through m_endPoint.
class RecordingHandler : public NotificationEventHandler {
public:
    void ProcessNotificationEvent(const NotificationEvent& oEvent) override { m_types.push_back(oEvent.m_uiType); }
    std::vector<qUnsignedInt32> m_types;
};

// The numbers differ from one another, so a field that is read or printed in the wrong place shows
// in the expected trace text.
NotificationEvent Event(qUnsignedInt32 uiType, const char* szText = "bye")
{
    NotificationEvent oEvent;
    oEvent.m_pidSource = 1234;
    oEvent.m_uiType = uiType;
    oEvent.m_uiParam1 = 5;
    oEvent.m_uiParam2 = 6;
    oEvent.m_strParam = szText;
    oEvent.m_uiParam3 = 7;
    return oEvent;
}

// m_pLogIns[i] feeds m_handlers[i]. The two log-ins share no id, so a mixed pair such as 100 and 8
// fits neither of them in full.
class NotificationTest : public GmCoreTest {
protected:
    NotificationTest()
    {
        m_pGlobal = m_pClientCore->GetGlobalNotificationEventManager();
        // Adds the managers' own trace category, since several tests count the lines the managers
        // write.
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | NotificationEventManager::kTraceMask);
        for (int i = 0; i < 2; ++i) {
            m_pLogIns[i] = new NotificationEventManager();
            EXPECT_TRUE(m_pLogIns[i]->RegisterHandler(&m_handlers[i]));
        }
        m_pLogIns[0]->SetLogIn(100, 7);
        m_pLogIns[1]->SetLogIn(200, 8);
        for (NotificationEventManager* pManager : m_pLogIns)
            EXPECT_TRUE(m_pGlobal->Register(pManager));
        // Drops what the set-up traced, so that a test's first look at the log shows its own
        // lines.
        m_log.take();
    }
    ~NotificationTest() override
    {
        // A manager leaves the global manager before its reference is given up, so that no event
        // can be handed to it afterwards. The result of Unregister is not checked, because a test
        // may already have taken a manager out.
        for (NotificationEventManager* pManager : m_pLogIns) {
            m_pGlobal->Unregister(pManager);
            pManager->Release();
        }
    }

    // A request of the notification protocol (call id 3) as it arrives, with the event's fields.
    static Bytes Request(qUnsignedInt32 uiMethod, const NotificationEvent& oEvent, std::size_t uiCut = 0)
    {
        ByteStream stream;
        ProtocolRequestBrokerInterface::WriteProtocolID(&stream, NotificationEventManager::kProtocolID, true);
        DDL::Add(&stream, qUnsignedInt32(3));
        DDL::Add(&stream, uiMethod);
        oEvent.AddFields(&stream);
        const Buffer* pBuffer = stream.GetBuffer();
        // Cuts from the end, so protocol id, call id and method id stay whole for the small cuts
        // used here and just the tail of the event's fields is missing. uiCut must not exceed the
        // content size, or the end of the range would lie before its start.
        return Bytes(pBuffer->GetData(), pBuffer->GetData() + pBuffer->GetContentSize() - uiCut);
    }

    // Returns the operation's outcome.
    qResult Receive(const Bytes& body)
    {
        // The message must live until ProcessMessage returns, as the broker reads from its buffer.
        // Each body gets an operation of its own, so the outcome belongs to that body alone.
        Message* pMessage = gmtest::Delivered(body);
        CallProtocolMethodOperation operation;
        m_broker.ProcessMessage(&operation, &m_endPoint, pMessage->GetBuffer());
        delete pMessage;
        return operation.GetOutcome().GetReturnCode();
    }

    // Lines that do not match are lost as well, because take() empties the log: two calls in a row
    // cannot search the same output.
    std::vector<std::string> Lines(const std::string& contains)
    {
        std::vector<std::string> texts;
        for (const std::string& text : m_log.take())
            if (text.find(contains) != std::string::npos)
                texts.push_back(text);
        return texts;
    }

    ClientProtocolRequestBroker m_broker;
    // Borrowed from the client core and not released here, unlike the managers in m_pLogIns.
    GlobalNotificationEventManager* m_pGlobal = nullptr;
    NotificationEventManager* m_pLogIns[2] = {};
    RecordingHandler m_handlers[2];
};

TEST_F(NotificationTest, AnEventReachesOnlyTheLogInOfItsConnection)
{
    // m_first and m_second are the event types that handlers 0 and 1 should hold after the row.
    // For 100 and 7 that is {1} and nothing.
    const struct {
        qUnsignedInt32 m_pid;
        qUnsignedInt32 m_cid;
        std::vector<qUnsignedInt32> m_first;
        std::vector<qUnsignedInt32> m_second;
    } cases[] = {
        {100, 7, {1}, {}},
        {200, 8, {}, {1}},
        // Either id of another log-in is enough to keep the event out.
        {100, 8, {}, {}},
        {200, 7, {}, {}},
        // Ids no log-in has: as the named step answers until secure streams carry credentials.
        {0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        m_pGlobal->ProcessNotificationEvent(c.m_pid, c.m_cid, Event(1));
        EXPECT_EQ(m_handlers[0].m_types, c.m_first) << c.m_pid << "/" << c.m_cid;
        EXPECT_EQ(m_handlers[1].m_types, c.m_second) << c.m_pid << "/" << c.m_cid;
        // Without clearing, the type recorded in the first row would still be there in the second.
        m_handlers[0].m_types.clear();
        m_handlers[1].m_types.clear();
        // Every log-in traces the event it received, whoever it was for.
        EXPECT_EQ(Lines("NotificationEvent Received").size(), 2u);
    }
}

TEST_F(NotificationTest, TracesShowTheEventsTextAndItsHandler)
{
    m_pGlobal->ProcessNotificationEvent(200, 8, Event(9, "server going down"));
    const std::vector<std::string> received = Lines("Received");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_NE(received[0].find("NotificationEventManager::ProcessNotificationEvent NotificationEvent Received: Event = "
                               "NotificationEvent ( PIDSource=1234 Type=9 Param1=5 Param2=6 Param3=7 "
                               "StrParam=server going down) "),
              std::string::npos)
        << received[0];
    // Looking for the received lines emptied the log, the handled line of the first event
    // included, so a second event is sent to find one.
    m_pGlobal->ProcessNotificationEvent(200, 8, Event(9));
    char address[40];
    std::snprintf(address, sizeof(address), "Handler = (%p)", static_cast<void*>(&m_handlers[1]));
    const std::vector<std::string> handled = Lines("handled by");
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_NE(handled[0].find(address), std::string::npos) << handled[0];
}

// The event comes in as a request through the broker here. Success together with two received
// lines shows that the body was parsed and passed on to both log-ins.
TEST_F(NotificationTest, ANoticeFromTheBackEndIsServedAndNeverAnswered)
{
    // The ids of the log-in come from the credentials of the stream the request arrived on; until
    // secure streams hold them the event is read whole, traced, and reaches no handler.
    EXPECT_EQ(Receive(Request(1, Event(4))), QResult::Success);
    EXPECT_TRUE(m_endPoint.m_sent.empty());
    EXPECT_EQ(Lines("NotificationEvent Received").size(), 2u);
    EXPECT_TRUE(m_handlers[0].m_types.empty());
    EXPECT_TRUE(m_handlers[1].m_types.empty());

    // Another method: reported to the operation, still not answered.
    EXPECT_EQ(Receive(Request(2, Event(4))), QResult::NotImplemented);
    EXPECT_TRUE(m_endPoint.m_sent.empty());
    // Method 2 is turned down before a log-in manager sees the event.
    EXPECT_TRUE(Lines("Received").empty());
}

TEST_F(NotificationTest, ANoticeThatRunsPastItsEndIsDroppedWithTheBrokersLine)
{
    // Wherever the cut falls in the event's fields, no log-in may trace an event put together from
    // the part that could be read.
    for (const std::size_t uiCut : {std::size_t(1), std::size_t(4), std::size_t(9)}) {
        Receive(Request(1, Event(4), uiCut));
        EXPECT_TRUE(m_endPoint.m_sent.empty());
        const std::vector<std::string> texts = m_log.take();
        bool bBrokerLine = false;
        for (const std::string& text : texts) {
            EXPECT_EQ(text.find("Received: Event"), std::string::npos) << uiCut << ": " << text;
            // Both texts must stand in the same line. 14 is the id under which the core registers
            // the notification protocol.
            bBrokerLine |= text.find("ClientProtocolRequestBroker: Error processing message.") != std::string::npos &&
                           text.find("Protocol ID=14") != std::string::npos;
        }
        EXPECT_TRUE(bBrokerLine) << uiCut;
    }
}

// A refused second registration leaves the first in place, so handler 0 hears the event of type 3
// once. One handler may serve two managers, as handler 1 does here.
TEST_F(NotificationTest, HandlersAndManagersRegisterOnce)
{
    EXPECT_FALSE(m_pLogIns[0]->RegisterHandler(&m_handlers[0]));
    EXPECT_TRUE(m_pLogIns[0]->RegisterHandler(&m_handlers[1]));
    m_pGlobal->ProcessNotificationEvent(100, 7, Event(3));
    EXPECT_EQ(m_handlers[0].m_types, std::vector<qUnsignedInt32>{3});
    EXPECT_EQ(m_handlers[1].m_types, std::vector<qUnsignedInt32>{3});

    EXPECT_FALSE(m_pGlobal->Register(m_pLogIns[0]));
    EXPECT_TRUE(m_pGlobal->Unregister(m_pLogIns[0]));
    EXPECT_FALSE(m_pGlobal->Unregister(m_pLogIns[0]));
    m_pGlobal->ProcessNotificationEvent(100, 7, Event(3));
    // Still the one event from before: a manager that has been unregistered passes nothing on.
    EXPECT_EQ(m_handlers[0].m_types.size(), 1u);
    // Registering or unregistering twice is answered with false alone and raises no system check,
    // unlike a null handler.
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(NotificationTest, OnlyAManagerWithoutAMasterTakesHandlers)
{
    // The constructor argument makes log-in 0 the master of this manager, which is why it refuses
    // handlers of its own.
    auto* pSub = new NotificationEventManager(m_pLogIns[0]);
    EXPECT_FALSE(pSub->RegisterHandler(&m_handlers[0]));
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"m_pMaster==NULL"});
    EXPECT_FALSE(m_pLogIns[0]->RegisterHandler(nullptr));
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"pHandler!=NULL"});
    pSub->Release();
}

TEST_F(NotificationTest, TheClientCoreServesNoticesAsOneWayAndThreadSafe)
{
    EXPECT_EQ(m_pClientCore->FindRegisteredProtocol(14), static_cast<Protocol*>(m_pGlobal));
    EXPECT_EQ(m_pGlobal->GetFlags(), 0x0Bu);
    // The manager reports 0 although the core finds it under 14, so the registered id cannot be
    // read through GetProtocolID.
    EXPECT_EQ(m_pGlobal->GetProtocolID(), 0u);
    EXPECT_EQ(std::string(m_pGlobal->GetName().CStr()), "NotificationEventManager");
}

// Counts the hook calls; its send query answers what the test sets.
class CountingController : public LogToClientController {
public:
    void OnRequestBegins() override { ++m_uiBegun; }
    void OnRequestEnded(EndPoint* pEndPoint) override { m_ended.push_back(pEndPoint); }
    bool HasSomethingToSend() const override { return m_bSend; }

    qUnsignedInt32 m_uiBegun = 0;
    std::vector<EndPoint*> m_ended;
    // While this is false, the end of a request is not reported, though its beginning still is.
    bool m_bSend = false;
};

TEST_F(NotificationTest, AnInstalledControllerHearsEveryRequestBeginAndEnd)
{
    // Sent before the controller is installed, so it is not counted. The next two requests bring
    // m_uiBegun to 1 and 2, and the second of them alone adds to m_ended.
    Receive(Request(1, Event(4)));
    CountingController controller;
    LogToClientController::SetInstance(&controller);
    Receive(Request(1, Event(4)));
    EXPECT_EQ(controller.m_uiBegun, 1u);
    EXPECT_TRUE(controller.m_ended.empty());
    controller.m_bSend = true;
    Receive(Request(1, Event(4)));
    // A response is no request: the controller hears nothing of it.
    Receive(gmtest::GmCoreTest::Response(14, 3, 1));
    // The controller lives on this test's stack, so it must be taken out before it goes out of
    // scope, or a later request would call a destroyed object.
    LogToClientController::SetInstance(nullptr);
    EXPECT_EQ(controller.m_uiBegun, 2u);
    EXPECT_EQ(controller.m_ended, std::vector<EndPoint*>{&m_endPoint});
}

} // namespace gmtest_notification
