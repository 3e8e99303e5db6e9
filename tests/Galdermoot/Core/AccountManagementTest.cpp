// Account creation through a guest session and the log-in that makes the account it lacks,
// against both roles of the loopback back end (processes of their own, on the real clock); the
// client runs single-threaded on the manual clock.

#include "LoopbackBackend.h"

#include "Galdermoot/Core/Client/AccountManagementClient.h"
#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/CreateAccountCommand.h"
#include "Galdermoot/Core/Client/JobLoginOrCreateAccount.h"
#include "Galdermoot/Core/Client/JobManageAccount.h"

#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gmtest_account_management {

using namespace Vexmar;

// Matches text anywhere in a line, so a caller can leave out whatever the log puts before or after
// it. An empty list gives false, so an EXPECT_FALSE on it also passes when nothing was logged at
// all.
bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Writes two digits for each byte, high half first: "o" (0x6F) becomes "6f". The password goes to
// the python peer in this form because its space would otherwise split a command whose words are
// separated by spaces.
std::string LowerHex(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The bytes are read as unsigned: where char is signed, a byte above 0x7F would be negative
    // and index in front of the digit table.
    for (const unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xF];
    }
    return hex;
}

// The log-in that makes its account with a plain creation command; the account's name may differ
// from the log-in's, so that the log-in after the creation still meets an unknown name.
class PlainLoginOrCreate : public JobLoginOrCreateAccount {
public:
    PlainLoginOrCreate(qUnsignedInt32 uiCallID, BackEndServices* pServices, const SandboxConnectionInfo& oSandbox,
                       const Arguments& oArguments, const std::string& strCreatedName)
        : JobLoginOrCreateAccount("PlainLoginOrCreate", uiCallID, pServices, oSandbox, oArguments)
    {
        // Only the name can differ from the log-in's arguments; password, e-mail and groups are
        // the same, so when the names match the repeated log-in fits the account just made.
        SetCreateAccountCommand(new CreateAccountCommand(String("Create test account"), oSandbox,
                                                         String(strCreatedName.c_str()), oArguments.m_pszPassword,
                                                         oArguments.m_strEmail, oArguments.m_uiGroups));
        // The job begins with the log-in, not with the creation command set above.
        SetStep(VX_STEP(PlainLoginOrCreate::GVLogin));
    }
};

// Holds one back-end object for the client and the secure role beside the base fixture's back end.
// Tests may delete m_pServices and put a new one in its place; whichever is there at the end is
// logged out and deleted by the destructor.
class AccountManagementTest : public gmtest::LoopbackBackendTest {
protected:
    AccountManagementTest()
    {
        // Port 0 leaves the choice of a free port to the system, so runs do not collide on a fixed
        // one.
        RootTransport::SetDefaultPort(0);
        m_pServices = new BackEndServices();
    }
    ~AccountManagementTest() override
    {
        // The context must outlive the pumping, since the log-out reports to it. Without
        // credentials, or if the log-out is refused, there is nothing to wait for.
        CallContext context;
        if (m_pServices->GetCredentials() != nullptr && m_pServices->Logout(&context, m_pServices->GetCredentials()))
            PumpWhileInProgress(context, 3000);
        delete m_pServices;
        // The trace log is shared by the whole process, so a mask widened by one test would carry
        // over into the next, even after a failed ASSERT.
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        for (const std::string& check : m_checks.take())
            ADD_FAILURE() << "system check: " << check;
    }

    SandboxConnectionInfo Sandbox(const std::string& guestKey = zvtest::sdkTestValue("guestKey")) const
    {
        return SandboxConnectionInfo(String("127.0.0.1"), m_backend.m_uiPort, String("zv7Kq2sample"),
                                     String(guestKey.c_str()));
    }

    // A copy of what the context held once pumping stopped, because the context itself dies with
    // the helper that made it.
    struct Ended {
        CallContext::State m_eState = CallContext::Available;
        qResult m_iOutcome = 0;
    };
    // Goes through the static client call and leaves m_pServices alone, so no log-in of the
    // fixture's own is needed. Group value 32 and the e-mail are fixed here; the first test looks
    // for that 32 in the request.
    Ended CreateAsGuest(const char* szName, const char* szPassword, const std::string& guestKey)
    {
        CallContext context;
        EXPECT_TRUE(AccountManagementClient::CreateAccountAsGuest(&context, guestKey.c_str(), String("127.0.0.1"),
                                                                  m_backend.m_uiPort, String(szName), szPassword, 32,
                                                                  String("rider@zorvan.invalid")));
        PumpWhileInProgress(context, 4000);
        return {context.GetState(), context.GetOutcome().GetReturnCode()};
    }
    // Queues the job directly instead of going through a BackEndServices call, so that the test
    // can choose the created name and let time pass before the first step.
    Ended LoginOrCreate(const char* szName, const char* szPassword, const std::string& createdName,
                        qInt64 iClockStepMs = 0, Credentials** ppCredentials = nullptr)
    {
        CallContext context;
        // No client method starts this call, so the context is started by hand before its call id
        // is handed to the job.
        EXPECT_TRUE(context.InitiateCall());
        JobLoginOrCreateAccount::Arguments oArguments{String(szName), szPassword, String("rider@zorvan.invalid"),
                                                      32, ppCredentials, nullptr, nullptr};
        auto* pJob = new PlainLoginOrCreate(context.GetCallId(), m_pServices, Sandbox(), oArguments, createdName);
        // The clock moves after the job is built but before it is queued, so the step counts
        // against a deadline taken at construction: 31000 ms uses up 30 s before anything runs.
        m_pClock->advance(iClockStepMs);
        m_pCore->GetScheduler()->Queue(pJob);
        PumpWhileInProgress(context, 6000);
        return {context.GetState(), context.GetOutcome().GetReturnCode()};
    }
    std::string Secure(const std::string& command, const std::string& prefix)
    {
        return m_secure.process().ask(command, prefix);
    }

    // Built after the base class's m_backend, which it is given, and destroyed only after the
    // destructor's body, so it can still answer the final log-out.
    gmtest::BackendProcess m_secure{m_strKeys, m_strAccounts, "secure", m_backend};
    BackEndServices* m_pServices = nullptr;
};

// The account's key travels as the text of the password-only derivation (python's hashlib agrees),
// the back end keeps it, and the new account logs in with its password.
TEST_F(AccountManagementTest, AGuestSessionCreatesAnAccountWhoseKeyIsTheDerivedTextOfItsPassword)
{
    const Ended created = CreateAsGuest("newrider", "open sesame", zvtest::sdkTestValue("guestKey"));
    ASSERT_EQ(created.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(created.m_iOutcome, QResult::Success);
    const std::string request = m_secure.process().NextLineStartingWith("request 25 ");
    // What follows the prefix is the request in hex; it is turned back into bytes and decoded by
    // the wire check.
    const std::string decoded =
        gmtest::DecodedByWireCheck(25, gmtest::FromHex(request.substr(std::string("request 25 ").size())));
    zvtest::PythonPeerProcess python({ZV_SOURCE_DIR "/tests/Galdermoot/peers/kerberos_check.py"});
    const std::string key = python.ask("derive " + zvtest::sdkTestValue("kdfRounds") + " " + LowerHex("open sesame"));
    // Checked before use: an empty answer from the peer would make the search below look for the
    // wrong text.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_NE(decoded.find("\"args\": [\"newrider\", \"" + key + "\", 32, "), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("CreateAccount"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("open sesame"), std::string::npos);

    // The client's own derivation must give the same text as python's, so the request is checked
    // against two separate computations.
    ByteArray oKey;
    ASSERT_TRUE(KeyDerivation::GetDefault()->DeriveKey("open sesame", &oKey));
    EXPECT_EQ(std::string(JobManageAccount::KeyText(oKey).CStr()), key);

    CallContext login;
    Credentials* pCredentials = nullptr;
    ASSERT_TRUE(m_pServices->Login(&login, nullptr, String("newrider"), "open sesame", String("127.0.0.1"),
                                   m_backend.m_uiPort, &pCredentials, nullptr));
    PumpWhileInProgress(login, 3000);
    EXPECT_EQ(login.GetState(), CallContext::CallSuccess);
}

TEST_F(AccountManagementTest, AGuestCreationEndsByItsFirstFailure)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | 4);
    // A wrong guest key: the guest log-in fails, no account call, no guest log-out.
    m_log.take();
    Ended created = CreateAsGuest("other", "pw", "wrongguest1");
    EXPECT_EQ(created.m_eState, CallContext::CallFailure);
    EXPECT_EQ(created.m_iOutcome, AuthenticationResult::InvalidPassword);
    std::vector<std::string> lines = m_log.take();
    // The same trace mask shows these jobs' lines in the second half of the test, so their absence
    // here means the steps did not run.
    EXPECT_FALSE(HasLine(lines, "JobManageAccount"));
    EXPECT_FALSE(HasLine(lines, "JobCreateAccount::LogoutGuest"));

    // A name already taken: the account call returns a failing qresult, and the guest logs out
    // before the creation fails with it.
    created = CreateAsGuest("rider", "pw", zvtest::sdkTestValue("guestKey"));
    EXPECT_EQ(created.m_eState, CallContext::CallFailure);
    EXPECT_EQ(created.m_iOutcome, qResult(0x80030066u));
    lines = m_log.take();
    // "Successfully completed" means only that the call was answered; the code it returned still
    // fails the creation.
    EXPECT_TRUE(HasLine(lines, "JobManageAccount was successfully completed"));
    EXPECT_TRUE(HasLine(lines, "JobCreateAccount::ProcessLogoutGuestResult"));
}

TEST_F(AccountManagementTest, AnUnknownNameIsCreatedOnceAndTheLogInMadeAgain)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | JobLoginOrCreateAccount::kTraceCategory);
    m_log.take();
    // A value that is neither null nor a real object, so the checks below pass only if the job
    // wrote the pointer.
    Credentials* pCredentials = reinterpret_cast<Credentials*>(0x1);
    const Ended ended = LoginOrCreate("newbie", "first try", "newbie", 0, &pCredentials);
    ASSERT_EQ(ended.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(pCredentials, m_pServices->GetCredentials());
    EXPECT_NE(pCredentials, nullptr);
    std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(HasLine(lines, "Invalid user name: newbie. An account will be created."));
    EXPECT_TRUE(HasLine(lines, "Remaining time for login: "));
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("first try"), std::string::npos) << line;
    // Logged out before the delete below, because an object destroyed with valid credentials does
    // a blocking terminate first.
    CallContext logout;
    ASSERT_TRUE(m_pServices->Logout(&logout, m_pServices->GetCredentials()));
    PumpWhileInProgress(logout, 3000);

    // The account made is not the one logged in with: the second unknown name ends the job.
    delete m_pServices;
    m_pServices = new BackEndServices();
    // "ghost" is unknown, "someoneelse" gets created, and "ghost" is still unknown at the second
    // log-in, whose code becomes the outcome.
    const Ended again = LoginOrCreate("ghost", "pw", "someoneelse");
    EXPECT_EQ(again.m_eState, CallContext::CallFailure);
    EXPECT_EQ(again.m_iOutcome, AuthenticationResult::InvalidUsername);
    lines = m_log.take();
    EXPECT_TRUE(HasLine(lines, "Failed to log in ghost after account creation."));
    EXPECT_TRUE(HasLine(lines, "Check if backend is configured properly with the right package."));
}

TEST_F(AccountManagementTest, TheLogInsDeadlineUnlessTheBackEndObjectHasItsOwnTimeOut)
{
    // The job's 30 s spent before its first step.
    const Ended late = LoginOrCreate("rider", "correct horse", "rider", 31000);
    // Name and password are right, as the second half shows, so only the spent time can fail this
    // log-in.
    EXPECT_EQ(late.m_eState, CallContext::CallFailure);
    EXPECT_EQ(late.m_iOutcome, JobLoginOrCreateAccount::kTimeout);

    delete m_pServices;
    m_pServices = new BackEndServices();
    m_pServices->SetLoginTimeout(5000);
    // The same 31 s pass, yet the log-in succeeds: with a time-out set on the object, the job's 30
    // s no longer apply.
    const Ended own = LoginOrCreate("rider", "correct horse", "rider", 31000);
    EXPECT_EQ(own.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(m_pServices->GetLoginTimeout(), 5000u);
}

// A caller that destroys its context while the account call is being prepared hears nothing; the
// job says it was cancelled.
TEST_F(AccountManagementTest, ADestroyedCallerContextCancelsTheAccountJob)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | JobManageAccount::kTraceCategory);
    m_log.take();
    AccountManagementClient client;
    // On the heap, so that the test can give up its reference in the middle of the call.
    auto* pContext = new CallContext();
    Result qReturned(QResult::Success);
    ASSERT_TRUE(client.CreateAccount(pContext, &qReturned, String("late"), "pw", 32, String("late@zorvan.invalid")));
    // Nothing has been pumped since the call was made, so the single-threaded client has had no
    // chance to finish it. The pointer must not be used after the release.
    pContext->Cancel();
    pContext->Release();
    Pump(20);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(HasLine(lines, "JobManageAccount cancelled"));
    EXPECT_FALSE(HasLine(lines, "JobManageAccount was successfully completed"));
    EXPECT_EQ(qReturned.GetReturnCode(), QResult::Success);
}

} // namespace gmtest_account_management
