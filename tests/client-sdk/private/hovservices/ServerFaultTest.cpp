// Server faults read from failed results: the fault's JSON for 400 and 401, the status otherwise,
// and each kind's table of error numbers.

#include "tests/client-sdk/private/hovservices/HsTestSupport.h"

#include "client-sdk/private/hovservices/http/FriendsServerFault.h"
#include "client-sdk/private/hovservices/http/HttpStatusError.h"
#include "client-sdk/private/hovservices/http/InitializeUserServerFault.h"
#include "client-sdk/private/hovservices/http/LoginServerFault.h"

#include <memory>

namespace hstest_faults {

using namespace hs;
using Vexmar::String;
using hstest::hasLine;

// Builds HTTP results by hand and checks what each kind of server fault reads from them: the
// number, the description, the raw body and the code that the kind's table makes of the number.
// answered stores the response first and then completes the result with the status's own error,
// and read wraps it in the fault class asked for. The first test runs a table of rows through
// both. The second covers a cancelled request, and a success, for which a fault must not be built.
AsyncResult<HttpResponse> answered(int status, const char* szBody)
{
    AsyncResult<HttpResponse> result{String("fault")};
    HttpResponse response;
    response.body = szBody;
    response.statusCode = status;
    result.setResult(response);
    result.setToComplete(getHttpStatusError(status));
    return result;
}

enum class Kind { Login, InitializeUser, Friends };

// Friends leaves the switch for the return at the end, which gives the function a value on every
// path. A kind added without a case of its own would be read as a friends fault too.
std::unique_ptr<ServerFault> read(Kind kind, const AsyncResult<HttpResponse>& result)
{
    switch (kind) {
    case Kind::Login:
        return std::make_unique<LoginServerFault>(result);
    case Kind::InitializeUser:
        return std::make_unique<InitializeUserServerFault>(result);
    case Kind::Friends:
        break;
    }
    return std::make_unique<FriendsServerFault>(result);
}

using ServerFaultTest = hstest::HsTest;

TEST_F(ServerFaultTest, FaultsMapThroughTheirKindsTables)
{
    // With 401 the body counts: ErrorNumber 3 gives the number 3 and from it 0x81000109. With 500
    // the same body is passed over, the status's own 0x81000057 becomes the number, and as the
    // log-in's table has no such entry the code is the default 0x8100010F.
    const struct {
        Kind m_kind;
        int m_iStatus;
        const char* m_szBody;
        // Unsigned, so the -1 of a fault without a readable number stands here as 0xFFFFFFFF. A
        // number sent as a string or inside an array is not readable either.
        Vexmar::qUnsignedInt32 m_uiNumber;
        const char* m_szDescription;
        Vexmar::qUnsignedInt32 m_uiCode;
        // Null means that the log is not checked, not that it has to be empty: some of those rows
        // end in the default code as well.
        const char* m_szUnhandled;
    } rows[] = {
        {Kind::Login, 401, "{\"ErrorNumber\": 3, \"Description\": \"x\"}", 3, "x", 0x81000109, nullptr},
        {Kind::Login, 401, "{\"FaultNum\": 42, \"FaultDesc\": \"y\"}", 42, "y", 0x8100010F,
         "[HS -Http] ServerFault Unhandled error number: 2a, description: 'y', JSON body: '{\"FaultNum\": 42, \"FaultDesc\": \"y\"}'"},
        {Kind::Login, 500, "{\"ErrorNumber\": 3}", 0x81000057, "Internal Server Error", 0x8100010F,
         "ServerFault Unhandled error number: 81000057"},
        {Kind::Login, 401, "not json", 0xFFFFFFFF, "", 0x8100010F, "ServerFault Unhandled error number: ffffffff"},
        {Kind::Login, 400, "{\"ErrorNumber\": \"3\", \"Description\": 4, \"Other\": 5}", 0xFFFFFFFF, "", 0x8100010F, nullptr},
        {Kind::Login, 400, "[{\"ErrorNumber\": 3}]", 0xFFFFFFFF, "", 0x8100010F, nullptr},
        {Kind::InitializeUser, 400, "{\"ErrorNumber\": 0}", 0, "", 0x81000110, nullptr},
        {Kind::InitializeUser, 400, "{\"ErrorNumber\": 19}", 19, "", 0x81000113, nullptr},
        {Kind::InitializeUser, 400, "{\"ErrorNumber\": 3}", 3, "", 0x81000114, nullptr},
        {Kind::Friends, 401, "{\"ErrorNumber\": 1}", 1, "", 0x81000209, nullptr},
        {Kind::Friends, 401, "{\"ErrorNumber\": 2}", 2, "", 0x8100020A, nullptr},
        {Kind::Friends, 401, "{\"ErrorNumber\": 11}", 11, "", 0x81000213, nullptr},
        {Kind::Friends, 401, "{\"ErrorNumber\": 12}", 12, "", 0x81000202, nullptr},
        {Kind::Friends, 404, "", 0x81000056, "Not Found", 0x81000202, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.m_szBody);
        const std::unique_ptr<ServerFault> fault = read(row.m_kind, answered(row.m_iStatus, row.m_szBody));
        EXPECT_EQ(static_cast<Vexmar::qUnsignedInt32>(fault->getErrorNumber()), row.m_uiNumber);
        EXPECT_EQ(fault->getDescription().CStr(), std::string(row.m_szDescription));
        EXPECT_EQ(fault->getJsonBody().CStr(), std::string(row.m_szBody));
        // Drops what building the fault logged, so the lines taken below come from getErrorCode,
        // which reports numbers missing from the table.
        m_log.take();
        EXPECT_EQ(fault->getErrorCode(), Vexmar::qResult(row.m_uiCode));
        const std::vector<std::string> lines = m_log.take();
        if (row.m_szUnhandled != nullptr) {
            EXPECT_TRUE(hasLine(lines, row.m_szUnhandled)) << hstest::joined(lines);
        }
    }
}

TEST_F(ServerFaultTest, ACancelledRequestAndASuccess)
{
    AsyncResult<HttpResponse> cancelled{String("cancelled")};
    // Starts the call, so that cancel meets a request under way.
    cancelled.callContext()->InitiateCall();
    cancelled.cancel();
    const LoginServerFault fault(cancelled);
    EXPECT_EQ(fault.getErrorNumber(), kCanceled);
    EXPECT_EQ(fault.getDescription().CStr(), std::string("AsyncResult is canceled"));
    // The cancel code comes through as it is and is not turned into the log-in table's default.
    EXPECT_EQ(fault.getErrorCode(), kCanceled);

    const LoginServerFault misuse(answered(200, "{}"));
    // The failed condition is recorded and does not stop the run, so the fault still exists
    // afterwards, without a number.
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"conditionResult"});
    EXPECT_TRUE(hasLine(m_log.take(), "HovServices ASSERT: Must not be called when the result is success."));
    EXPECT_EQ(misuse.getErrorNumber(), -1);
}

} // namespace hstest_faults
