// The user storage client logged in through both roles of the loopback back end, whose scripted
// answers for protocol 53 name URLs of the HTTP peer: the data moves by HTTP, the metadata through
// the back end, and the requests the back end saw are decoded by the independent wire check.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/Galdermoot/Services/StorageTestSupport.h"

#include "Galdermoot/Services/UserStorage/src/Client/UserStorageClient.h"

namespace gmservicetest {
namespace {

class UserStorageLoopbackTest : public ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
        gmtest::TakePeerRequests();
        HTTPModule::Install();
        m_pClient = std::make_unique<UserStorageClient>(false);
        LogInAndBind(m_pClient.get());
    }
    void TearDown() override { m_pClient.reset(); }

    std::string Where(const std::string& path) const
    {
        return R"({"m_protocol": "http://", "m_host": ")" + gmtest::PeerHost() + R"(", "m_path": ")" + path + R"("})";
    }

    std::unique_ptr<UserStorageClient> m_pClient;
};

TEST_F(UserStorageLoopbackTest, AnUploadAndADownloadGoThroughTheBackEndsURLs)
{
    gmtest::ScriptPeer("/upload", 200);
    ScriptAnswer(53, 6, R"({"outs": [)" + Where("/upload") + R"(, 99, ["X-Upload: yes"]]})");
    ScriptAnswer(53, 7, R"({"outs": [{"m_typeID": 5, "m_contentID": 4242}]})");
    UserContent content;
    content.m_key.m_typeID = 5;
    gmtest::TextReader reader("track bytes");
    CallContext upload;
    ASSERT_TRUE(m_pClient->UploadContent(&upload, &content, &reader));
    EXPECT_EQ(Complete(upload), CallContext::CallSuccess);
    EXPECT_EQ(content.m_key.m_contentID, 4242u);
    EXPECT_TRUE(SameJson(NextRequestArgs(53), R"([[], 11, {"m_typeID": 5, "m_contentID": 0}])"));
    EXPECT_TRUE(SameJson(NextRequestArgs(53), R"([99, true, {"m_typeID": 5, "m_contentID": 0}])"));
    const std::string requests = gmtest::TakePeerRequests();
    EXPECT_NE(requests.find(R"("method": "PUT", "path": "/upload")"), std::string::npos) << requests;
    EXPECT_NE(requests.find(R"(["X-Upload", "yes"])"), std::string::npos) << requests;

    ScriptAnswer(53, 9, R"({"outs": [)" + Where("/big?n=4") + "]}");
    gmtest::TextWriter sink;
    CallContext download;
    ASSERT_TRUE(m_pClient->DownloadContent(&download, &content, &sink));
    EXPECT_EQ(Complete(download), CallContext::CallSuccess);
    EXPECT_EQ(sink.m_text, "zzzz");
    EXPECT_TRUE(SameJson(NextRequestArgs(53), R"([{"m_typeID": 5, "m_contentID": 4242}])"));
}

// Answers queued for the upload's end go to its next requests one each, in order, ahead of the
// standing answer, which the requests after them get.
TEST_F(UserStorageLoopbackTest, QueuedAnswersGoOneEachInOrderBeforeTheStandingOne)
{
    gmtest::ScriptPeer("/upload", 200);
    ScriptAnswer(53, 6, R"({"outs": [)" + Where("/upload") + R"(, 99, []]})");
    ScriptAnswer(53, 7, R"({"outs": [{"m_typeID": 5, "m_contentID": 3}]})");
    ScriptNext(53, 7, R"({"outs": [{"m_typeID": 5, "m_contentID": 1}]})");
    ScriptNext(53, 7, R"({"outs": [{"m_typeID": 5, "m_contentID": 2}]})");
    for (const qUnsignedInt64 expected : {1u, 2u, 3u, 3u}) {
        SCOPED_TRACE(expected);
        UserContent content;
        content.m_key.m_typeID = 5;
        gmtest::TextReader reader("track bytes");
        CallContext upload;
        ASSERT_TRUE(m_pClient->UploadContent(&upload, &content, &reader));
        EXPECT_EQ(Complete(upload), CallContext::CallSuccess);
        EXPECT_EQ(content.m_key.m_contentID, expected);
    }
}

// A held method's request that finds no queued answer waits, past its standing answer, for the
// next one queued, which reaches it at once; unheld, the method's requests get the standing answer.
TEST_F(UserStorageLoopbackTest, AHeldRequestWaitsForTheNextQueuedAnswer)
{
    gmtest::ScriptPeer("/upload", 200);
    ScriptAnswer(53, 6, R"({"outs": [)" + Where("/upload") + R"(, 99, []]})");
    ScriptAnswer(53, 7, R"({"outs": [{"m_typeID": 5, "m_contentID": 3}]})");
    ASSERT_EQ(AskSecure("hold 53 7", "holding"), "holding 53 7");
    // Pumped for a while at most: a held upload does not end.
    const auto upload = [&](CallContext& context, UserContent& content) {
        content.m_key.m_typeID = 5;
        gmtest::TextReader reader("track bytes");
        ASSERT_TRUE(m_pClient->UploadContent(&context, &content, &reader));
        PumpWhileInProgress(context);
    };
    // A queued answer is taken as before.
    ScriptNext(53, 7, R"({"outs": [{"m_typeID": 5, "m_contentID": 1}]})");
    UserContent first;
    CallContext queued;
    upload(queued, first);
    EXPECT_EQ(queued.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(first.m_key.m_contentID, 1u);

    UserContent second;
    CallContext held;
    upload(held, second);
    EXPECT_EQ(held.GetState(), CallContext::CallInProgress) << "the held request was answered";
    ScriptNext(53, 7, R"({"outs": [{"m_typeID": 5, "m_contentID": 2}]})");
    EXPECT_EQ(Complete(held), CallContext::CallSuccess);
    EXPECT_EQ(second.m_key.m_contentID, 2u);

    ASSERT_EQ(AskSecure("unhold 53 7", "not holding"), "not holding 53 7");
    UserContent third;
    CallContext standing;
    upload(standing, third);
    EXPECT_EQ(standing.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(third.m_key.m_contentID, 3u);
}

} // namespace
} // namespace gmservicetest
