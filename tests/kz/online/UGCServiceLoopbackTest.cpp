// The content service against the loopback back end: operations run strictly one at a time, each
// over at least three updates; a request that cannot be sent fails one update after it started; a
// call the back end fails reports kind 5 with its return code; the queue refuses its 301st.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/support/LogCapture.h"

#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"

#include "Galdermoot/Core/Client/Credentials.h"

#include <functional>
#include <string>
#include <vector>

namespace ugcservicetest {
namespace {

using kz::online::GMVUserGeneratedContentService;
using gmservicetest::Member;
using gmservicetest::SameJson;

// Passed to ScriptAnswer, ScriptError and NextRequest alike, so scripted replies and recorded
// requests belong to the same service.
constexpr unsigned kUgc = 101;

struct Heard {
    int32_t kind;
    int32_t param;
    int update;
};
// Kept outside the fixtures because record is passed as a plain function pointer and can carry no
// object. It outlives a test, so both fixtures empty it first.
std::vector<Heard> g_heard;
int g_update = 0;

// The param is the number given when the operation was queued. It comes back unchanged and tells
// which operation has reported.
void record(int32_t kind, int32_t param) { g_heard.push_back(Heard{kind, param, g_update}); }

// Updates of the service alone, with no back end behind it.
void updates(GMVUserGeneratedContentService& service, int count)
{
    for (int i = 0; i < count; ++i) {
        ++g_update;
        service.updateOperations();
    }
}

class UGCServiceTest : public ::testing::Test {
protected:
    UGCServiceTest()
    {
        g_heard.clear();
        g_update = 0;
    }
    GMVUserGeneratedContentService m_service;
};

TEST_F(UGCServiceTest, BeforeLogInAnOperationFailsWithKindFiveAndThe301stIsRefusedAtTheNextUpdate)
{
    zvtest::LogCapture log;
    // No update runs inside this loop, so nothing leaves the queue: params 0 to 299 fill it and
    // param 300 is refused.
    for (int i = 0; i < 301; ++i)
        m_service.publishTrack(10 + i, &record, i);
    EXPECT_EQ(m_service.getQueuedCount(), 300);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "UGC operation 5 refused: 300 operations are waiting"), 1);

    // The refusal is not reported from inside publishTrack but at the next update, ahead of the
    // 300 operations that were queued earlier.
    updates(m_service, 1);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].param, 300);
    EXPECT_EQ(g_heard[0].kind, GMVUserGeneratedContentService::ResultFailure);
    // The first has no client to run on: it fails at the update after its start.
    updates(m_service, 1);
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[1].param, 0);
    EXPECT_EQ(g_heard[1].kind, GMVUserGeneratedContentService::ResultFailure);
    EXPECT_EQ(m_service.getQueuedCount(), 299);
}

class UGCServiceLoopbackTest : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        g_heard.clear();
        g_update = 0;
        Vexmar::CallContext context;
        // Login only starts here. The credentials may be used once the pumping below has ended in
        // CallSuccess; a failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse",
                                       Vexmar::String("127.0.0.1"), m_backend.m_uiPort, &m_pCredentials, nullptr));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        m_service.login(m_pCredentials);
        ASSERT_TRUE(m_service.isBound());
    }

    // Tests done before each round, so no further update runs once the condition holds. After
    // iRounds rounds it gives up and returns the last answer.
    bool Run(const std::function<bool()>& done, int iRounds = 3000)
    {
        for (int i = 0; i < iRounds; ++i) {
            if (done())
                return true;
            Pump(1);
            // Counted before the update runs, so a callback made inside the first update is
            // recorded as update 1.
            ++g_update;
            m_service.updateOperations();
        }
        return done();
    }

    GMVUserGeneratedContentService m_service;
    Vexmar::Credentials* m_pCredentials = nullptr;
};

TEST_F(UGCServiceLoopbackTest, OperationsRunOneAtATimeEachOverAtLeastThreeUpdates)
{
    ScriptAnswer(kUgc, 3, R"({"outs": []})");
    ScriptAnswer(kUgc, 8, R"({"outs": []})");
    ScriptAnswer(kUgc, 4, R"({"outs": [{"m_contentID": 5, "m_creatorPID": 1234, "m_properties": []}]})");
    // All three are queued before the first update, so the distances measured below come from the
    // service's own pacing.
    m_service.publishTrack(41, &record, 1);
    m_service.rateUserTrack(41, 80, &record, 2);
    m_service.downloadTrackMetadata(5, &record, 3);
    ASSERT_TRUE(Run([] { return g_heard.size() == 3; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_heard[i].param, i + 1);
        EXPECT_EQ(g_heard[i].kind, GMVUserGeneratedContentService::ResultSuccess);
        // Each starts at the update after the one before it was delivered.
        EXPECT_GE(g_heard[i].update, (i > 0 ? g_heard[i - 1].update : 0) + 3) << i;
    }
    EXPECT_EQ(m_service.getMetadataResult().m_idContent, 5u);
    EXPECT_EQ(m_service.getMetadataResult().m_pidCreator, 1234u);
    // Each call takes the next recorded request, so these three lines look at the publish, the
    // rating and the download in the order sent.
    EXPECT_EQ(Member(NextRequest(kUgc), "name"), "\"PublishContent\"");
    EXPECT_TRUE(SameJson(NextRequestArgs(kUgc), "[41, 80]"));
    EXPECT_TRUE(SameJson(NextRequestArgs(kUgc), "[5]"));
}

TEST_F(UGCServiceLoopbackTest, ContentIdZeroFailsAfterTwoUpdatesAndABackEndFailureCarriesItsCode)
{
    zvtest::LogCapture log;
    m_service.downloadTrackMetadata(0, &record, 1);
    ASSERT_TRUE(Run([] { return !g_heard.empty(); }));
    EXPECT_EQ(g_heard[0].update, 2);
    EXPECT_EQ(g_heard[0].kind, GMVUserGeneratedContentService::ResultFailure);

    ScriptError(kUgc, 2, "8006000A");
    // ids and values run in parallel, and the 1 passed after them is their common length.
    const uint32_t ids[] = {8};
    const Vexmar::Variant values[] = {Vexmar::Variant("Dune")};
    m_service.uploadTrackMetadata(0, ids, values, 1, "\x04\x04", 2, &record, 2);
    ASSERT_TRUE(Run([] { return g_heard.size() == 2; }));
    EXPECT_EQ(g_heard[1].kind, GMVUserGeneratedContentService::ResultFailure);
    // Compared as unsigned because the top bit is set; as a signed 32-bit number the code would be
    // negative.
    EXPECT_EQ(static_cast<uint32_t>(m_service.getReturnCode()), 0x8006000Au);
    const std::string text = log.finish();
    // The capture covers both failed operations, yet this line may appear only once.
    EXPECT_EQ(zvtest::countInLog(text, "Operation failed with error"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "GMVUserGeneratedContentService failed with error 0x05 - 0x8006000A"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Uploading user track metadata: TrackID=0; PropertiesNum=1; BufferSize=2"), 1);
    // The first request recorded is the upload, which shows that the download with content id 0
    // sent nothing.
    EXPECT_EQ(Member(NextRequest(kUgc), "name"), "\"UploadMetadata\"");
}

} // namespace
} // namespace ugcservicetest
