// The web-services tasks over finished results made by hand: the mapping of HTTP outcomes to the
// web services' codes, what each task reads from its answer, the lines it logs and the Steam
// ticket given back after the log-in with Steam.

#include "tests/client-sdk/private/hovservices/HsTestSupport.h"

#include "kz/online/hovservice/kzHovServiceGetAccountInfoTask.h"
#include "kz/online/hovservice/kzHovServiceHelper.h"
#include "kz/online/hovservice/kzHovServiceLinkSteamIdToVelbyIdTask.h"
#include "kz/online/hovservice/kzHovServiceLoginWithSteamTask.h"
#include "kz/online/hovservice/kzHovServiceLogoutWithSteamTask.h"
#include "kz/online/hovservice/kzHovServiceLookupVelbyIdByExternalLinkIdTask.h"

#include "platform/steam/steamUser.h"

#include "tests/support/LogCapture.h"

#include <string>
#include <vector>

namespace hovservice_tasks {

using namespace kz::online;
using hs::AsyncResult;
using hs::HttpResponse;

// Checks what the web-services tasks and their HTTP error helper make of a finished request, with
// no network involved. A test builds a finished result, hands it to a task together with a
// callback, and lets the fixture run the task's report, delete the task and return the logged
// lines. The callbacks and the Steam cancel observer write into the one Seen record of the
// fixture, so a test can compare reported values as well as the order of callback and ticket
// cancel. The helper is also called directly for its code mapping, base64 decoding and URL
// encoding.
enum class Outcome { Succeeded, Failed, Cancelled };

// A result finished as an HTTP job would leave it.
AsyncResult<HttpResponse> finished(Outcome outcome, int status, const std::string& body)
{
    AsyncResult<HttpResponse> result(Vexmar::String("request"));
    HttpResponse response;
    response.statusCode = status;
    response.body = Vexmar::String(body.c_str());
    // The response goes in before the outcome is chosen, so a failed result still carries its
    // status and body, from which the mapping reads the error number and description of a 401.
    result.setResult(response);
    if (outcome == Outcome::Cancelled) {
        result.callContext()->InitiateCall();
        result.cancel();
    }
    else
        result.setToComplete(hs::ErrorDetails(outcome == Outcome::Succeeded ? hs::kSuccess : hs::kHttpFailure, "http"));
    return result;
}

// What the callbacks saw, in order, Steam ticket cancels among them.
struct Seen {
    // Carried over by the callbacks when they replace the rest of the record, so it grows over
    // several reports until a test clears it.
    std::vector<std::string> events;
    int32_t taskId = 0;
    bool ok = false;
    int32_t code = 0;
    std::string description;
    std::string first;
    std::string second;
    HovServiceIdPairs pairs;
};

class AccountInfoCallback : public kzHovServiceTaskGetAccountInfoCallback {
public:
    explicit AccountInfoCallback(Seen& seen) : m_seen(seen) {}
    void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description, const std::string& velbyId,
                    const std::string& steamId) override
    {
        // Replaces the whole record, so no value of an earlier report survives; the old events are
        // copied before the assignment overwrites them. The initialisers go by position and must
        // follow the order of Seen's fields.
        m_seen = Seen{m_seen.events, taskId, ok, code, description, velbyId, steamId, {}};
        m_seen.events.push_back("callback");
    }
    Seen& m_seen;
};

class SteamLoginCallback : public kzHovServiceTaskLoginWithSteamCallback {
public:
    explicit SteamLoginCallback(Seen& seen) : m_seen(seen) {}
    void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description, const std::string& token,
                    const std::string& velbyId) override
    {
        m_seen = Seen{m_seen.events, taskId, ok, code, description, token, velbyId, {}};
        m_seen.events.push_back("callback");
    }
    Seen& m_seen;
};

class LookupCallback : public kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback {
public:
    explicit LookupCallback(Seen& seen) : m_seen(seen) {}
    void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description,
                    const HovServiceIdPairs& pairs) override
    {
        m_seen = Seen{m_seen.events, taskId, ok, code, description, {}, {}, pairs};
        m_seen.events.push_back("callback");
    }
    Seen& m_seen;
};

class LinkCallback : public kzHovServiceTaskLinkSteamIdToVelbyIdCallback {
public:
    explicit LinkCallback(Seen& seen) : m_seen(seen) {}
    void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description) override
    {
        m_seen = Seen{m_seen.events, taskId, ok, code, description, {}, {}, {}};
        m_seen.events.push_back("callback");
    }
    Seen& m_seen;
};

class HovServiceTasksTest : public hstest::HsTest {
protected:
    HovServiceTasksTest() { platform::steam::SteamUser::setCancelObserver(&recordCancel, &m_seen); }
    // The observer is static state that holds a pointer into this fixture; left in place, a cancel
    // in a later test would write to a destroyed record.
    ~HovServiceTasksTest() override { platform::steam::SteamUser::setCancelObserver(nullptr, nullptr); }

    static void recordCancel(uint32_t handle, void* context)
    {
        static_cast<Seen*>(context)->events.push_back("cancel " + std::to_string(handle));
    }

    // Runs the task's report as the task list does, and deletes it; the lines it logged.
    std::string report(implHovServiceClient::HovServiceTask* task)
    {
        task->m_taskId = 7;
        EXPECT_FALSE(task->isRunning());
        zvtest::LogCapture log;
        task->doCallback();
        // Deleted before the capture ends, so what the destructor logs or gives back belongs to
        // the report too.
        delete task;
        return log.finish();
    }

    Seen m_seen;
};

TEST_F(HovServiceTasksTest, HttpOutcomesMapToTheWebServicesCodes)
{
    // In the rows the numbers 1, 3 and 8 give 0x81000107, 0x81000109 and 0x8100010E, which is
    // 0x81000106 plus the number. Numbers 9, 10 and 11 break that pattern and give 0x81000801,
    // 0x81000803 and 0x81000802, the last two crossed over. Number 3 under status 500 falls to the
    // unhandled code with the status text as description, so the status counts as well as the
    // number.
    const struct {
        Outcome m_outcome;
        int m_status;
        const char* m_body;
        uint32_t m_code;
        const char* m_description;
    } cases[] = {
        {Outcome::Failed, 401, R"({"ErrorNumber": 3, "Description": "x"})", 0x81000109u, "x"},
        {Outcome::Failed, 400, R"({"FaultNum": 11, "FaultDesc": "y"})", 0x81000802u, "y"},
        {Outcome::Failed, 400, R"({"FaultNum": 10, "FaultDesc": "y"})", 0x81000803u, "y"},
        {Outcome::Failed, 400, R"({"FaultNum": 9})", 0x81000801u, ""},
        {Outcome::Failed, 401, R"({"Description": "d", "ErrorNumber": 1})", 0x81000107u, "d"},
        {Outcome::Failed, 401, R"({"ErrorNumber": 8, "FaultDesc": 5})", 0x8100010Eu, ""},
        // A number member that is no number, or no JSON at all: no valid number.
        {Outcome::Failed, 401, R"({"ErrorNumber": "3"})", 0x8100010Fu, ""},
        {Outcome::Failed, 400, "not json", 0x8100010Fu, ""},
        {Outcome::Failed, 400, R"({"ErrorNumber": 42})", 0x8100010Fu, ""},
        {Outcome::Failed, 500, R"({"ErrorNumber": 3})", 0x8100010Fu, "Internal Server Error"},
        {Outcome::Failed, 404, "", 0x8100010Fu, "Not Found"},
        {Outcome::Failed, 0, "", 0x8100010Fu, "HTTP failure"},
        {Outcome::Succeeded, 200, "", 0x81000000u, ""},
        {Outcome::Succeeded, 202, "", 0x81000000u, ""},
        {Outcome::Succeeded, 204, "", 0x8100005Du, "Expected HTTP status code 200. Received 204"},
        {Outcome::Cancelled, 200, "", 0x81000032u, "AsyncResult is canceled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_status) + " " + c.m_body);
        const AsyncResult<HttpResponse> result = finished(c.m_outcome, c.m_status, c.m_body);
        // Neither 0 nor "unset" is an expected value, so a row fails when the helper leaves an
        // output untouched, including the rows that expect an empty description.
        int32_t code = 0;
        std::string description = "unset";
        zvtest::LogCapture log;
        EXPECT_EQ(hovServiceHelper::ParseHovServiceHttpError(result, &code, &description), c.m_code == 0x81000000u);
        const std::string lines = log.finish();
        EXPECT_EQ(static_cast<uint32_t>(code), c.m_code);
        EXPECT_EQ(description, c.m_description);
        // Only an unhandled fault is logged, with the body that carried it.
        EXPECT_EQ(lines.find(" ServerFault Unhandled error number:0x") != std::string::npos, c.m_code == 0x8100010Fu) << lines;
        if (c.m_code == 0x8100010Fu) {
            EXPECT_NE(lines.find(std::string("  Body:") + c.m_body), std::string::npos) << lines;
        }
        // Either output may be left out.
        EXPECT_EQ(hovServiceHelper::ParseHovServiceHttpError(result, nullptr, nullptr), c.m_code == 0x81000000u);
    }
    // Number 42 is logged in hexadecimal as 0x2a, and the line must be written even when the
    // caller asks for neither output.
    const AsyncResult<HttpResponse> unknown = finished(Outcome::Failed, 400, R"({"ErrorNumber": 42})");
    zvtest::LogCapture log;
    hovServiceHelper::ParseHovServiceHttpError(unknown, nullptr, nullptr);
    EXPECT_NE(log.finish().find(" ServerFault Unhandled error number:0x2a description:\n"), std::string::npos);
}

TEST_F(HovServiceTasksTest, AccountInformationReportsTheLastLinkedSteamAccount)
{
    // First row: both accounts have type 11, so the later id 222 replaces 111. Second row: type 2
    // is not taken as a Steam account and the id stays empty. Third row: 444 stays, because the
    // empty id and the type given as the string "11" are passed over, and the numeric "Id": 5
    // leaves the Velby id empty.
    const struct {
        const char* m_body;
        const char* m_velbyId;
        const char* m_steamId;
    } cases[] = {
        {R"({"GetResult": {"Id": "acc", "ExternalAccounts": [{"ExternalAccountType": 11, "Id": "111"},
            {"ExternalAccountType": 11, "Id": "222"}]}})", "acc", "222"},
        {R"({"GetResult": {"Id": "acc", "ExternalAccounts": [{"ExternalAccountType": 2, "Id": "333"}]}})", "acc", ""},
        // An empty id, a type that is no number and members of other objects change nothing.
        {R"({"Other": {"Id": "no"}, "GetResult": {"ExternalAccounts": [{"ExternalAccountType": 11, "Id": "444"},
            {"ExternalAccountType": 11, "Id": ""}, {"ExternalAccountType": "11", "Id": "555"}], "Id": 5}})", "", "444"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_body);
        const std::string lines = report(new HovServiceGetAccountInfoTask(new AccountInfoCallback(m_seen),
                                                                          finished(Outcome::Succeeded, 200, c.m_body)));
        EXPECT_TRUE(m_seen.ok);
        EXPECT_EQ(m_seen.taskId, 7);
        EXPECT_EQ(m_seen.first, c.m_velbyId);
        EXPECT_EQ(m_seen.second, c.m_steamId);
        EXPECT_NE(lines.find("HovServiceGetAccountInfoTask now return[success] code:0x81000000 description:\n"),
                  std::string::npos)
            << lines;
    }
}

TEST_F(HovServiceTasksTest, AnAnswerWithoutWhatWasAskedForIsAFailure)
{
    const std::string accountInfo = R"({"GetResult": {"Id": "acc"}})";
    // The HTTP part succeeds here, so 0x8100005C comes from reading the answer: an empty body,
    // text that is not JSON, an array at the top, a wrong member name, and GetResult holding an
    // array where an object is needed.
    for (const char* body : {"", "not json", "[1]", R"({"Result": {"Id": "acc"}})", R"({"GetResult": []})"}) {
        SCOPED_TRACE(body);
        const std::string lines = report(
            new HovServiceGetAccountInfoTask(new AccountInfoCallback(m_seen), finished(Outcome::Succeeded, 200, body)));
        EXPECT_FALSE(m_seen.ok);
        EXPECT_EQ(static_cast<uint32_t>(m_seen.code), 0x8100005Cu);
        EXPECT_FALSE(m_seen.description.empty());
        EXPECT_NE(lines.find("HovServiceGetAccountInfoTask now return[failed] code:0x8100005c"), std::string::npos)
            << lines;

        report(new HovServiceLoginWithSteamTask(new SteamLoginCallback(m_seen), finished(Outcome::Succeeded, 200, body), 0));
        EXPECT_EQ(static_cast<uint32_t>(m_seen.code), 0x8100005Cu);
        report(new HovServiceLookupVelbyIdByExternalLinkIdTask(new LookupCallback(m_seen),
                                                               finished(Outcome::Succeeded, 200, body), {"a"}));
        EXPECT_EQ(static_cast<uint32_t>(m_seen.code), 0x8100005Cu);
    }
    // A failed request reports its code and no values, whatever its body holds.
    report(new HovServiceGetAccountInfoTask(new AccountInfoCallback(m_seen),
                                            finished(Outcome::Failed, 400, R"({"FaultNum": 2, "GetResult": {"Id": "a"}})")));
    EXPECT_FALSE(m_seen.ok);
    // Fault number 2 gives 0x81000108. The failed outcome outweighs the answer, so the id "a" in
    // the same body must not reach the callback.
    EXPECT_EQ(static_cast<uint32_t>(m_seen.code), 0x81000108u);
    EXPECT_EQ(m_seen.first, "");
}

TEST_F(HovServiceTasksTest, LookUpAnswersFillTheRequestedPairsTheLaterWinning)
{
    const std::string body = R"({"LookupHovAccountIDsByExternalAccountIDsResult": [
        {"Key": "s1", "Value": "v1"}, {"Key": "unknown", "Value": "vx"}, {"Key": "s2", "Value": "old"},
        {"Key": "s2", "Value": "new"}, {"Key": "s3", "Value": ""}, {"Key": "s3", "Value": 4}, {"Value": "v3"}]})";
    // The requested ids set the size and order of the result, three pairs for s1, s2 and s3. The
    // answer just fills in values: "unknown" was not asked for and is dropped, s2 ends as "new",
    // s3 stays empty after an empty and a numeric value, and the entry without a key matches
    // nothing.
    const std::string lines = report(new HovServiceLookupVelbyIdByExternalLinkIdTask(
        new LookupCallback(m_seen), finished(Outcome::Succeeded, 200, body), {"s1", "s2", "s3"}));
    ASSERT_TRUE(m_seen.ok);
    ASSERT_EQ(m_seen.pairs.size(), 3u);
    EXPECT_EQ(m_seen.pairs[0].externalId, "s1");
    EXPECT_EQ(m_seen.pairs[0].velbyId, "v1");
    EXPECT_EQ(m_seen.pairs[1].velbyId, "new");
    EXPECT_EQ(m_seen.pairs[2].externalId, "s3");
    EXPECT_EQ(m_seen.pairs[2].velbyId, "");
    EXPECT_NE(lines.find("HovServiceLookupVelbyIdByExternalLinkIdTask now return[success]"), std::string::npos);
}

TEST_F(HovServiceTasksTest, TheSteamLogInReportsTheTokenInBase64AndGivesTheTicketBackAfterwards)
{
    // The first token packs into the bytes 01 02 03 FF, in base64 AQID/w==. In the second the
    // buffer has three bytes, one per element: 256 keeps its low byte 00, "x" is skipped without
    // taking a place, 65 goes in next as 41 and the last byte stays 00, which gives AEEA.
    const struct {
        Outcome m_outcome;
        int m_status;
        const char* m_body;
        const char* m_token;
        const char* m_velbyId;
    } cases[] = {
        {Outcome::Succeeded, 200, R"({"LogInResult": {"Token": [1, 2, 3, 255], "HovAccount": {"Name": 1, "Id": "acc"}}})",
         "AQID/w==", "acc"},
        // Low 8 bits of each number; bytes of other elements stay 0 at the end.
        {Outcome::Succeeded, 200, R"({"LogInResult": {"Token": [256, "x", 65], "HovAccount": null}})", "AEEA", ""},
        {Outcome::Succeeded, 200, R"({"LogInResult": {"Token": []}})", "", ""},
        {Outcome::Failed, 401, R"({"ErrorNumber": 4})", "", ""},
        {Outcome::Cancelled, 200, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_body);
        // The callback copies old events into its new record, so without this the next row would
        // also see the previous row's events.
        m_seen.events.clear();
        const std::string lines = report(new HovServiceLoginWithSteamTask(
            new SteamLoginCallback(m_seen), finished(c.m_outcome, c.m_status, c.m_body), 0xABCDu));
        EXPECT_EQ(m_seen.ok, c.m_outcome == Outcome::Succeeded);
        EXPECT_EQ(m_seen.first, c.m_token);
        EXPECT_EQ(m_seen.second, c.m_velbyId);
        // The callback comes first and the ticket is given back once, for the failed and cancelled
        // rows too: a log-in that did not succeed must not keep its ticket. 43981 is 0xABCD.
        EXPECT_EQ(m_seen.events, (std::vector<std::string>{"callback", "cancel 43981"}));
        EXPECT_NE(lines.find("HovServiceLoginWithSteamTask now return["), std::string::npos);
    }
    // Without a ticket and without a callback nothing is given back and the outcome is only logged.
    m_seen.events.clear();
    // An empty LogInResult object still counts as success: token and account are optional in the
    // answer.
    const std::string lines =
        report(new HovServiceLoginWithSteamTask(nullptr, finished(Outcome::Succeeded, 200, R"({"LogInResult": {}})"), 0));
    EXPECT_TRUE(m_seen.events.empty());
    EXPECT_NE(lines.find("HovServiceLoginWithSteamTask now return[success] code:0x81000000"), std::string::npos);
}

TEST_F(HovServiceTasksTest, LinkAndLogOutReportOnlyTheirOutcome)
{
    // The body is not JSON and the task still succeeds, since a link takes its outcome from the
    // request alone.
    report(new HovServiceLinkSteamIdToVelbyIdTask(new LinkCallback(m_seen), finished(Outcome::Succeeded, 200, "anything")));
    EXPECT_TRUE(m_seen.ok);
    std::string lines = report(new HovServiceLogoutWithSteamTask(new LinkCallback(m_seen), finished(Outcome::Failed, 500, "")));
    EXPECT_FALSE(m_seen.ok);
    EXPECT_EQ(static_cast<uint32_t>(m_seen.code), 0x8100010Fu);
    EXPECT_NE(lines.find("HovServiceLogoutWithSteamTask now return[failed] code:0x8100010f description:Internal Server Error"),
              std::string::npos)
        << lines;
    lines = report(new HovServiceLinkSteamIdToVelbyIdTask(nullptr, finished(Outcome::Succeeded, 204, "")));
    EXPECT_NE(lines.find("HovServiceLinkSteamIdToVelbyIdTask now return[failed] code:0x8100005d"), std::string::npos);
}

TEST(HovServiceHelperTest, ByteArraysAndTheTicketQuery)
{
    EXPECT_EQ(hovServiceHelper::byteArrayOf("AQID"), (std::vector<int32_t>{1, 2, 3}));
    // The byte FF comes out as 255 and not as -1, so bytes are widened unsigned.
    EXPECT_EQ(hovServiceHelper::byteArrayOf("/w=="), (std::vector<int32_t>{255}));
    // Decoding stops at the first character outside the alphabet: two characters give one byte.
    EXPECT_EQ(hovServiceHelper::byteArrayOf("QU!D"), (std::vector<int32_t>{65}));
    EXPECT_TRUE(hovServiceHelper::byteArrayOf("").empty());
    // In this sample just letters and digits pass unchanged; even - _ . ~ are escaped, a space
    // becomes %20 and not +, and the two UTF-8 bytes of the accented letter are escaped one by one
    // with capital hex digits.
    EXPECT_EQ(hovServiceHelper::urlEncode("aZ09+/-_.~ \xC3\xA9="), "aZ09%2B%2F%2D%5F%2E%7E%20%C3%A9%3D");
}

} // namespace hovservice_tasks
