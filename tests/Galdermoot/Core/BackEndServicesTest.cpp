// The log-in, log-out and terminate of the back-end object against both roles of the loopback
// back end (processes of their own, on the real clock); the client runs single-threaded on the
// manual clock.

#include "LoopbackBackend.h"

#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/BackEndOperation.h"
#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/Galdermoot.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/JobBackEndServicesLogin.h"
#include "Galdermoot/Core/Client/JobBackEndServicesLogout.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Client/NotificationProtocolDDL.h"
#include "Galdermoot/Core/Common/Data.h"
#include "Galdermoot/Core/Common/NotificationEventHandler.h"
#include "Galdermoot/Core/Common/NotificationEventManager.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/OperationManager.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gmtest_backend_services {

using namespace Vexmar;
using gmtest::BackendProcess;

class BackEndServicesTest : public gmtest::LoopbackBackendTest {
protected:
    BackEndServicesTest()
    {
        // A free port for every stream manager the object makes.
        RootTransport::SetDefaultPort(0);
        m_pServices = new BackEndServices();
    }
    ~BackEndServicesTest() override
    {
        LogOut();
        delete m_pServices;
        for (const std::string& check : m_checks.take())
            ADD_FAILURE() << "system check: " << check;
    }

    struct LogInOutcome {
        CallContext::State m_eState = CallContext::Available;
        qResult m_iOutcome = 0;
        qResult m_iResult = 0;
        Credentials* m_pCredentials = nullptr;
    };
    LogInOutcome LogIn(const char* szName, const char* szPassword, qUnsignedInt16 uiPort = 0,
                       BackEndServices* pServices = nullptr)
    {
        if (pServices == nullptr)
            pServices = m_pServices;
        CallContext context;
        Result oResult;
        String strMessage;
        LogInOutcome outcome;
        outcome.m_pCredentials = reinterpret_cast<Credentials*>(0x1);
        EXPECT_TRUE(pServices->Login(&context, &oResult, String(szName), szPassword, String("127.0.0.1"),
                                       uiPort != 0 ? uiPort : m_backend.m_uiPort, &outcome.m_pCredentials,
                                       &strMessage));
        PumpWhileInProgress(context, 3000);
        outcome.m_eState = context.GetState();
        outcome.m_iOutcome = context.GetOutcome().GetReturnCode();
        outcome.m_iResult = oResult.GetReturnCode();
        return outcome;
    }
    CallContext::State LogOut(BackEndServices* pServices = nullptr)
    {
        if (pServices == nullptr)
            pServices = m_pServices;
        CallContext context;
        if (!pServices->Logout(&context, pServices->GetCredentials()))
            return CallContext::Available;
        PumpWhileInProgress(context, 3000);
        return context.GetState();
    }
    StationURLList OwnURLs()
    {
        StationURLList lstURLs;
        m_pNetwork->GetStationURLs(lstURLs);
        return lstURLs;
    }
    std::string Registrations() { return m_secure.process().ask("registrations", "registrations"); }
    std::string AskSecure(const std::string& command, const std::string& prefix)
    {
        return m_secure.process().ask(command, prefix);
    }
    static bool HasLine(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                   return line.find(text) != std::string::npos;
               }) != lines.end();
    }

    BackendProcess m_secure{m_strKeys, m_strAccounts, "secure", m_backend};
    BackEndServices* m_pServices = nullptr;
};

TEST_F(BackEndServicesTest, ALogInRegistersTheStationAndTheLogOutTakesItAllBack)
{
    // Nothing to log out: success at once, without a job.
    CallContext nothing;
    ASSERT_TRUE(m_pServices->Logout(&nothing, nullptr));
    EXPECT_EQ(nothing.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(nothing.GetOutcome().GetReturnCode(), QResult::Success);
    EXPECT_EQ(m_pServices->GetLogoutJob(), nullptr);

    StationURL oLocal("vxudp:/address=127.0.0.1;port=4100;type=1");
    m_pNetwork->AddStationURL(oLocal);
    m_pServices->GetCustomData().Set(new Data());
    // Every trace category on and every log level admitted: the password shows in no line.
    TraceLog::GetInstance()->SetMask(0xFFFFFFFFu);
    const qUnsignedInt32 uiThreshold = EventLog::GetInstance()->GetThreshold();
    EventLog::GetInstance()->SetThreshold(1);
    const LogInOutcome outcome = LogIn("rider", "correct horse");
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    EventLog::GetInstance()->SetThreshold(uiThreshold);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_GT(lines.size(), 100u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("correct horse"), std::string::npos) << line;
    ASSERT_EQ(outcome.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(outcome.m_iResult, QResult::Success);
    Credentials* pCredentials = m_pServices->GetCredentials();
    ASSERT_NE(pCredentials, nullptr);
    EXPECT_EQ(outcome.m_pCredentials, pCredentials);
    EXPECT_EQ(pCredentials->GetPrincipalID(), 1234u);
    EXPECT_EQ(pCredentials->GetConnectionID(), 2u);
    EXPECT_TRUE(m_pServices->IsLoggedIn());
    EXPECT_EQ(m_pServices->GetCredentialsWhileLoggedIn(), pCredentials);
    // Remote calls go to the secure server now; the authentication server was let go.
    EXPECT_EQ(pCredentials->GetCurrentEndPoint(), pCredentials->GetSecureEndPoint());
    EXPECT_EQ(m_secure.process().NextLineStartingWith("connection"), "connection 1234 0");
    const std::string request = m_secure.process().NextLineStartingWith("request 11 ");
    const std::string decoded =
        gmtest::DecodedByWireCheck(11, gmtest::FromHex(request.substr(std::string("request 11 ").size())));
    EXPECT_NE(decoded.find("RegisterEx"), std::string::npos) << decoded;
    EXPECT_NE(Registrations().find(" 2:1234:"), std::string::npos);

    // The external URL carries the connection id, is listed once, and the local URL took the id.
    StationURL oExternal = m_pServices->GetExternalURL();
    EXPECT_EQ(oExternal.GetIntParameter("GVCID", 0), 2);
    StationURLList lstURLs = OwnURLs();
    EXPECT_EQ(std::count_if(lstURLs.begin(), lstURLs.end(), [&](StationURL& oURL) { return oURL == oExternal; }), 1);
    for (StationURL& oURL : lstURLs)
        EXPECT_EQ(oURL.GetIntParameter("GVCID", 0), 2) << oURL.GetText().CStr();
    EXPECT_EQ(lstURLs.size(), 2u);

    // The log-out: no credentials, the external URL gone, the local one without the id.
    EXPECT_EQ(LogOut(), CallContext::CallSuccess);
    EXPECT_EQ(m_pServices->GetCredentials(), nullptr);
    EXPECT_FALSE(m_pServices->IsLoggedIn());
    lstURLs = OwnURLs();
    ASSERT_EQ(lstURLs.size(), 1u);
    EXPECT_EQ(lstURLs.front().GetIntParameter("GVCID", 0), 0);
    EXPECT_EQ(lstURLs.front().GetPort(), 4100u);
    StationURL oCleared = m_pServices->GetExternalURL();
    EXPECT_STREQ(oCleared.GetText().CStr(), StationURL().GetText().CStr());
    m_pNetwork->RemoveStationURL(lstURLs.front());
}

// Each failed log-in ends with its code after a log-out: no credentials are left, none given out.
TEST_F(BackEndServicesTest, AFailedLogInLogsOutBeforeItsCallerHears)
{
    const qUnsignedInt16 uiNobody = gmtest::UnusedUdpPort();
    struct Row {
        const char* m_szName;
        const char* m_szUser;
        const char* m_szPassword;
        // A command of the auth role, or of the secure role when m_bSecure, and the one that undoes it.
        const char* m_szCommand;
        const char* m_szUndo;
        bool m_bSecure;
        qUnsignedInt16 m_uiPort;
        qResult m_iOutcome;
    };
    const Row rows[] = {
        {"an empty user name", "", "x", nullptr, nullptr, false, 0, QResult::InvalidArgument},
        {"an unknown user", "nobody", "x", nullptr, nullptr, false, 0, AuthenticationResult::InvalidUsername},
        {"a wrong password", "rider", "wrong horse", nullptr, nullptr, false, 0, AuthenticationResult::InvalidPassword},
        {"Login refused", "rider", "correct horse", "refuse 1", "serve 1", false, 0, qResult(0x80010001u)},
        {"Login refused with the server's code", "rider", "correct horse", "script 10 1 error 80030069",
         "unscript 10 1", false, 0, qResult(0x80030069u)},
        {"Register refused with the server's code", "rider", "correct horse", "script 11 1 error 80030066",
         "unscript 11 1", true, 0, qResult(0x80030066u)},
        {"no authentication server", "rider", "correct horse", nullptr, nullptr, false, uiNobody, 0},
    };
    // Every log-in from the same port, as the game does: a failed one leaves nothing behind that
    // keeps the back end from taking the next connection.
    RootTransport::SetDefaultPort(gmtest::UnusedUdpPort());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        delete m_pServices;
        m_pServices = new BackEndServices();
        m_pServices->SetLoginTimeout(1000);
        gmtest::BackendProcess& role = row.m_bSecure ? m_secure : m_backend;
        if (row.m_szCommand != nullptr) {
            EXPECT_NE(role.process().ask(row.m_szCommand, row.m_szCommand[0] == 'r' ? "refusing" : "scripted"), "");
        }
        const LogInOutcome outcome = LogIn(row.m_szUser, row.m_szPassword, row.m_uiPort);
        EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
        if (row.m_iOutcome != 0) {
            EXPECT_EQ(outcome.m_iOutcome, row.m_iOutcome);
        }
        EXPECT_EQ(outcome.m_iResult, outcome.m_iOutcome);
        EXPECT_EQ(outcome.m_pCredentials, nullptr);
        EXPECT_EQ(m_pServices->GetCredentials(), nullptr);
        EXPECT_FALSE(m_pServices->IsLoggedIn());
        if (row.m_szUndo != nullptr) {
            EXPECT_NE(role.process().ask(row.m_szUndo, row.m_szUndo[0] == 's' ? "serving" : "unscripted"), "");
        }
    }
    // None of them registered with the secure server.
    EXPECT_EQ(Registrations(), "registrations");
}

TEST_F(BackEndServicesTest, ASecondLogInIsRefusedWhileOneRunsAndFailsAfterOneWithoutLogOut)
{
    CallContext first;
    CallContext second;
    Credentials* pCredentials = nullptr;
    ASSERT_TRUE(m_pServices->Login(&first, nullptr, String("rider"), "correct horse", String("127.0.0.1"),
                                   m_backend.m_uiPort, &pCredentials, nullptr));
    EXPECT_FALSE(m_pServices->Login(&second, nullptr, String("rider"), "correct horse", String("127.0.0.1"),
                                    m_backend.m_uiPort, &pCredentials, nullptr));
    PumpWhileInProgress(first, 3000);
    ASSERT_EQ(first.GetState(), CallContext::CallSuccess);

    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | JobBackEndServicesLogin::kTraceCategory);
    const LogInOutcome again = LogIn("rider", "correct horse");
    EXPECT_EQ(again.m_eState, CallContext::CallFailure);
    EXPECT_EQ(again.m_iOutcome, JobBackEndServicesLogin::kAlreadyLoggedIn);
    EXPECT_EQ(m_pServices->GetCredentials(), nullptr);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.find("JobBackEndServicesLogin can't log in twice.") != std::string::npos;
                           }),
              lines.end());
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
}

// Without connection data the secure server is the authentication server's next port, principal
// 2, connection 1; the secure server's own principal needs no secure connection at all.
TEST_F(BackEndServicesTest, TheDefaultSecureServerAndTheSecureServersOwnLogIn)
{
    EXPECT_EQ(Ask("empty-connection-data", "connection data"), "connection data empty");
    // Not storing the external URL: the station's list stays as it was, the object keeps it.
    m_pServices->SetStoreExternalURLs(false);
    ASSERT_EQ(LogIn("rider", "correct horse").m_eState, CallContext::CallSuccess);
    EXPECT_TRUE(OwnURLs().empty());
    StationURL oExternal = m_pServices->GetExternalURL();
    EXPECT_EQ(oExternal.GetIntParameter("GVCID", 0), 2);
    EXPECT_EQ(m_secure.process().NextLineStartingWith("connection"), "connection 1234 0");
    EXPECT_EQ(m_pServices->GetCredentials()->GetSecureEndPoint()->GetURL().GetPort(), m_backend.m_uiPort + 1u);
    EXPECT_EQ(LogOut(), CallContext::CallSuccess);

    const LogInOutcome own = LogIn("secure", zvtest::sdkTestValue("secureServerPassword").c_str());
    ASSERT_EQ(own.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(m_pServices->GetCredentials()->GetPrincipalID(), 2u);
    EXPECT_EQ(m_pServices->GetCredentials()->GetConnectionID(), 1u);
    EXPECT_EQ(m_pServices->GetCredentials()->GetSecureEndPoint(), nullptr);
}

// The registration's answer scripted on the secure server (written by the wire check): the log-in
// takes the connection id and the public URL it names.
TEST_F(BackEndServicesTest, AScriptedRegistrationAnswerIsTheOneTheLogInTakes)
{
    std::string response = gmtest::WireCheck(
        "encode-response 11 1 1 '{\"return\": 65537, \"outs\": [77, \"vxudp:/address=127.0.0.1;port=4100;type=2\"]}'");
    response.erase(response.find_last_not_of("\r\n") + 1);
    // From the method id on: less the length, the protocol, the result byte and the call id.
    ASSERT_GT(response.size(), 20u);
    EXPECT_EQ(AskSecure("script 11 1 body " + response.substr(20), "scripted"), "scripted 11 1");
    const LogInOutcome outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(AskSecure("unscript 11 1", "unscripted"), "unscripted 11 1");
    ASSERT_EQ(outcome.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(m_pServices->GetCredentials()->GetConnectionID(), 77u);
    StationURL oExternal = m_pServices->GetExternalURL();
    EXPECT_EQ(oExternal.GetPort(), 4100u);
    EXPECT_EQ(oExternal.GetIntParameter("GVCID", 0), 77);
    // The answer was the script's: the secure server registered nobody.
    EXPECT_EQ(Registrations(), "registrations");
}

TEST_F(BackEndServicesTest, TerminateCancelsALogInAndLogsOutOnce)
{
    CallContext login;
    Credentials* pCredentials = nullptr;
    ASSERT_TRUE(m_pServices->Login(&login, nullptr, String("rider"), "correct horse", String("127.0.0.1"),
                                   m_backend.m_uiPort, &pCredentials, nullptr));
    CallContext terminate;
    ASSERT_TRUE(m_pServices->Terminate(&terminate));
    EXPECT_FALSE(m_pServices->TerminateImpl());
    PumpWhileInProgress(terminate, 3000);
    EXPECT_EQ(login.GetState(), CallContext::CallFailure);
    EXPECT_EQ(terminate.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(terminate.GetOutcome().GetReturnCode(), QResult::Success);
    EXPECT_EQ(pCredentials, nullptr);
    EXPECT_EQ(m_pServices->GetCredentials(), nullptr);
}

// A log-out whose end points never close (one is still held open) and whose secure server answers
// nothing, not even the disconnection: the failed disconnection is let go, then ten waits of 50 ms,
// the two lines and the stream manager's state, and the manager goes with its end points; the
// log-out succeeds all the same.
TEST_F(BackEndServicesTest, ALogOutWhoseEndPointsNeverCloseGivesUpAfterTenWaits)
{
    ASSERT_EQ(LogIn("rider", "correct horse").m_eState, CallContext::CallSuccess);
    StationURL oHeld = m_secure.URL();
    ASSERT_NE(m_pServices->GetCredentials()->GetStreamManager()->GetConnectionManager()->OpenEndPoint(oHeld), nullptr);
    EXPECT_EQ(AskSecure("stop-answering", "answering"), "answering nothing");
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | BackEndServices::kLogoutTraceCategory);
    m_log.take();
    CallContext context;
    ASSERT_TRUE(m_pServices->Logout(&context, m_pServices->GetCredentials()));
    const std::string waitStep = "JobBackEndServicesLogout::WaitForStreamManagerTermination";
    // The secure disconnection that nobody acknowledges, in big steps of the clock.
    for (int i = 0; i < 600 && m_pServices->GetLogoutJob()->GetCurrentStep().m_szName != waitStep; ++i) {
        m_pClock->advance(100);
        PumpOnce();
    }
    ASSERT_EQ(m_pServices->GetLogoutJob()->GetCurrentStep().m_szName, waitStep);
    int iRounds = 0;
    for (; iRounds < 400 && context.GetState() == CallContext::CallInProgress; ++iRounds)
        PumpOnce();
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    EXPECT_EQ(AskSecure("resume-answering", "answering"), "answering again");
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Success);
    EXPECT_EQ(m_pServices->GetCredentials(), nullptr);
    // Ten waits of 50 ms on the manual clock, not one more (a round moves it 5 ms).
    EXPECT_GE(iRounds * 5, 500);
    EXPECT_LT(iRounds * 5, 550);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(HasLine(lines, "EndPoint(s) remain(s) unclosed after waiting 500ms."));
    EXPECT_TRUE(HasLine(lines, "The Stream Manager will now be deleted with all EndPoints."));
    EXPECT_TRUE(HasLine(lines, "StreamManager State"));
}

// A notification of the secure server reaches the handlers of the log-in it was sent to: two
// log-ins in this process, one notified.
TEST_F(BackEndServicesTest, ANotificationReachesTheLogInItWasSentToAndNoOther)
{
    struct Heard : NotificationEventHandler {
        void ProcessNotificationEvent(const NotificationEvent& oEvent) override
        {
            m_events.push_back(std::to_string(oEvent.m_pidSource) + " " + std::to_string(oEvent.m_uiType) + " " +
                               std::to_string(oEvent.m_uiParam1) + " " + oEvent.m_strParam.CStr());
        }
        std::vector<std::string> m_events;
    };
    EXPECT_EQ(Ask("account racer 1235 other horse", "account"), "account racer 1235");
    Heard rider;
    Heard racer;
    auto* pOther = new BackEndServices();
    ASSERT_TRUE(m_pServices->GetNotifications()->RegisterHandler(&rider));
    ASSERT_TRUE(pOther->GetNotifications()->RegisterHandler(&racer));
    ASSERT_EQ(LogIn("rider", "correct horse").m_eState, CallContext::CallSuccess);
    RootTransport::SetDefaultPort(gmtest::UnusedUdpPort());
    ASSERT_EQ(LogIn("racer", "other horse", 0, pOther).m_eState, CallContext::CallSuccess);

    EXPECT_EQ(AskSecure("notify 1234 7 42 the track is open", "notified"), "notified 1234");
    for (int i = 0; i < 200 && rider.m_events.empty(); ++i)
        Pump(1);
    Pump(10);
    EXPECT_EQ(rider.m_events, std::vector<std::string>{"2 7 42 the track is open"});
    EXPECT_TRUE(racer.m_events.empty());
    // Nobody logged in as that principal: nothing is sent.
    EXPECT_EQ(AskSecure("notify 999 7 42 nobody", "no"), "no connection of 999");

    EXPECT_EQ(LogOut(pOther), CallContext::CallSuccess);
    delete pOther;
}

// The plain back end's log-in and log-out, announced to the operation manager: its listeners
// below 0 hear them begin, in rising priority, those above 0 hear them end; the blocking log-out
// refused during a log-in ends the operation it announced at once.
TEST_F(BackEndServicesTest, TheLogInAndLogOutAreAnnouncedOperations)
{
    struct Heard : OperationListener {
        Heard(qInt32 iPriority, std::vector<std::string>* pHeard) : OperationListener(iPriority), m_pHeard(pHeard) {}
        void Notify(Operation* pOperation) override
        {
            m_pHeard->push_back(std::string(static_cast<BackEndOperation*>(pOperation)->GetName().CStr()) + " " +
                                std::to_string(GetPriority()));
        }
        std::vector<std::string>* m_pHeard;
    };
    std::vector<std::string> heard;
    Heard listeners[] = {{1024, &heard}, {-1, &heard}, {1, &heard}, {-1024, &heard}};
    OperationManager* pManager = GetGaldermootOperationManager();
    for (Heard& listener : listeners)
        pManager->AddListener(&listener);
    delete m_pServices;
    auto* pServices = new Galdermoot();
    m_pServices = pServices;
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_OPERATION);

    CallContext login;
    Credentials* pCredentials = nullptr;
    ASSERT_TRUE(pServices->Login(&login, String("rider"), "correct horse", String("127.0.0.1"), m_backend.m_uiPort,
                                 &pCredentials, nullptr));
    EXPECT_FALSE(pServices->Logout(pServices->GetCredentials()));
    PumpWhileInProgress(login, 3000);
    ASSERT_EQ(login.GetState(), CallContext::CallSuccess);
    CallContext logout;
    ASSERT_TRUE(pServices->Logout(&logout, pCredentials));
    PumpWhileInProgress(logout, 3000);
    EXPECT_EQ(logout.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(pManager->GetStackDepth(), 0u);

    const std::vector<std::string> expected = {
        "GaldermootLogin -1024",  "GaldermootLogin -1",  "GaldermootLogout -1024", "GaldermootLogout -1",
        "GaldermootLogout 1",     "GaldermootLogout 1024", "GaldermootLogin 1",    "GaldermootLogin 1024",
        "GaldermootLogout -1024", "GaldermootLogout -1",   "GaldermootLogout 1",   "GaldermootLogout 1024"};
    EXPECT_EQ(heard, expected);
    const std::vector<std::string> lines = m_log.take();
    for (const char* szLine : {"GaldermootLogin->begin operation", "GaldermootLogin->end operation",
                               "GaldermootLogout->begin operation", "GaldermootLogout->end operation"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), szLine), lines.end()) << szLine;
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    for (Heard& listener : listeners)
        pManager->RemoveListener(&listener);
}

// The same client threaded, on the real clock: a log-in waited for, then the object destroyed
// while logged in, which says so and terminates, blocking, before it goes.
class ThreadedBackEndServicesTest : public zvtest::ThreadedSdkTest {
protected:
    ThreadedBackEndServicesTest()
    {
        gmtest::SetSharedKeys();
        GaldermootInitialize();
        Core::AcquireCore();
        m_pNetwork = Network::CreateInstance();
        // A port that was free, fixed for the test: the game logs in again from the same port.
        RootTransport::SetDefaultPort(gmtest::UnusedUdpPort());
        EXPECT_EQ(m_backend.process().ask("account rider 1234 correct horse", "account"), "account rider 1234");
    }
    ~ThreadedBackEndServicesTest() override
    {
        m_pNetwork->Release();
        Core::ReleaseCore();
        gmtest::ClearSharedKeys();
        GaldermootFinalize();
    }

    // Logs in and waits; on failure the log-in is terminated, so that nothing outlives the SDK.
    bool LogInAndWait(BackEndServices* pServices)
    {
        CallContext context;
        Credentials* pCredentials = nullptr;
        EXPECT_TRUE(pServices->Login(&context, nullptr, String("rider"), "correct horse", String("127.0.0.1"),
                                     m_backend.m_uiPort, &pCredentials, nullptr));
        EXPECT_TRUE(context.Wait(20000));
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess)
            << pServices->GetLoginJob()->GetCurrentStep().m_szName;
        if (context.GetState() == CallContext::CallSuccess) {
            EXPECT_EQ(pCredentials, pServices->GetCredentials());
            return true;
        }
        CallContext terminate;
        if (pServices->Terminate(&terminate))
            terminate.Wait(20000);
        return false;
    }

    SystemSetting m_distinctPorts{"UseDistinctPortForStreamManager", 1};
    zvtest::ScratchFolder m_folder{"threaded-backend"};
    const std::string m_strAccounts = m_folder.path() + "/accounts.json";
    const std::string m_strKeys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    BackendProcess m_backend{m_strKeys, m_strAccounts};
    BackendProcess m_secure{m_strKeys, m_strAccounts, "secure", m_backend};
    Network* m_pNetwork = nullptr;
};

TEST_F(ThreadedBackEndServicesTest, ALogInAndADestroyedObjectThatTerminatesItself)
{
    auto* pServices = new BackEndServices();
    if (!LogInAndWait(pServices)) {
        delete pServices;
        return;
    }
    EXPECT_TRUE(pServices->IsLoggedIn());
    EXPECT_EQ(m_secure.process().NextLineStartingWith("connection"), "connection 1234 0");

    m_log.take();
    delete pServices;
    const std::vector<std::string> lines = m_log.take();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.find("BackEndServices is destroyed with valid credentials, a blocking "
                                                "Terminate will now be done.  You should call Logout or Terminate "
                                                "prior to the object destruction.") != std::string::npos;
                           }),
              lines.end());
    for (const std::string& check : m_checks.take())
        ADD_FAILURE() << "system check: " << check;
}

// The calling order the game keeps: log in and wait, the blocking log-out, destroy the object (then
// the fixture finalises); and a terminate during a log-out, which waits for it and logs out once.
TEST_F(ThreadedBackEndServicesTest, TheGamesCallingOrderAndATerminateDuringALogOut)
{
    auto* pServices = new BackEndServices();
    if (LogInAndWait(pServices)) {
        EXPECT_TRUE(pServices->Logout(pServices->GetCredentials()));
        EXPECT_EQ(pServices->GetCredentials(), nullptr);
        EXPECT_FALSE(pServices->IsLoggedIn());
    }

    // The game logs in again from the same port with the same object.
    if (LogInAndWait(pServices)) {
        CallContext logout;
        CallContext terminate;
        ASSERT_TRUE(pServices->Logout(&logout, pServices->GetCredentials()));
        JobBackEndServicesLogout* pLogoutJob = pServices->GetLogoutJob();
        ASSERT_TRUE(pServices->Terminate(&terminate));
        EXPECT_TRUE(terminate.Wait(20000));
        EXPECT_TRUE(logout.Wait(20000));
        EXPECT_EQ(terminate.GetState(), CallContext::CallSuccess);
        EXPECT_EQ(terminate.GetOutcome().GetReturnCode(), QResult::Success);
        EXPECT_EQ(logout.GetState(), CallContext::CallSuccess);
        // No second log-out was made.
        EXPECT_EQ(pServices->GetLogoutJob(), pLogoutJob);
        EXPECT_EQ(pServices->GetCredentials(), nullptr);
    }
    m_log.take();
    delete pServices;
    // Logged out before it went: no error line; the client core went with the last object.
    for (const std::string& line : m_log.take())
        EXPECT_EQ(line.find("BackEndServices is destroyed"), std::string::npos) << line;
    EXPECT_EQ(GVClientCore::GetCurrent(), nullptr);
    for (const std::string& check : m_checks.take())
        ADD_FAILURE() << "system check: " << check;
}

} // namespace gmtest_backend_services
