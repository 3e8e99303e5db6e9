// The video site's service against the HTTP peer's https server as the site's OAuth and upload
// hosts, with a wall clock of the test's: the device code, the access token's modes, the streamed
// upload's body read back by python's e-mail parser and xmllint, and the answers as the listener
// hears them.

#include "Source/Youtube/tYoutubeTask.h"
#include "kz/file/kzFileManager.h"
#include "kz/video/kzVP8VideoEncoder.h"
#include "tests/Source/Facebook/SocialTestSupport.h"
#include "Source/Youtube/tVideoSiteStandIn.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WebmFileCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

using SnsGraph::AccessAsyncTask;
using SnsGraph::YoutubeGraph;

// Taken from the upload task itself, so the page scripted on the peer and the path searched for in
// its requests follow the production constant.
const char* const kVideoUploadPath = SnsGraph::UploadAsyncTask::kUploadPath;
// Spaces stand before the colons and line breaks between the members. The device code test also
// sends the same values in a compact form with escaped slashes, and both must give the same
// report.
const char* const kVideoSpacedCode = "{\n  \"device_code\" : \"4/dev-code\",\n  \"user_code\" : \"ABCD-EFGH\",\n"
                                     "  \"verification_url\" : \"https://example.invalid/device\",\n"
                                     "  \"expires_in\" : 1800,\n  \"interval\" : 5\n}\n";
// The smallest answer the tests count as a finished upload: an entry with a media player link
// inside. SetUp serves it with status 201 and the answer cases with 200, and both must end in
// report status 0.
const char* const kVideoEntry =
    "<?xml version='1.0'?><entry xmlns='http://www.w3.org/2005/Atom'><media:group "
    "xmlns:media='urn:m'><media:player url='https://v.invalid/watch?v=1'/></media:group></entry>";
// The video's bytes: NULs, CR LF and the boundary itself among them.
const std::string kVideo =
    std::string("\x1a\x45\xdf\xa3\x00\x01 ride \r\n--k3p8d5n1--\r\n", 25) + std::string(70000, 'v');

// One call of the listener, copied by value. In these tests kind 1 is the outcome of authorize()
// and kind 2 that of upload(), with status 0 for success. hasResult keeps a null result apart from
// one whose texts are empty.
struct VideoReport {
    int32_t kind;
    int32_t status;
    bool hasResult;
    std::string first;
    std::string second;
};

class RecordingVideoListener : public SnsGraph::IYoutubeCallback {
public:
    void onResult(int32_t kind, int32_t code, const SnsGraph::YoutubeResult* result) override
    {
        // A null result is a normal outcome for failures, so it is tested before its texts are
        // read. The texts are copied into std::string, so the tests can read them after the
        // callback has returned.
        m_reports.push_back({kind, code, result != nullptr, result != nullptr ? result->m_first.getData() : "",
                             result != nullptr ? result->m_second.getData() : ""});
    }
    std::vector<VideoReport> m_reports;
};

// Keeps the refresh token in memory in place of the game's saved data. The write count shows
// whether the service stored a token at all, which comparing the text alone could not tell if the
// same value were written again.
class MemoryTokenStore : public SnsGraph::IYoutubeDataCallback {
public:
    kz::String getRefreshToken() override { return kz::String(m_token.c_str()); }
    void setRefreshToken(const char* token) override
    {
        // A null token is stored as an empty one, because assigning a null pointer to std::string
        // is undefined. An empty m_token is what the tests read as signed out.
        m_token = token != nullptr ? token : "";
        ++m_writes;
    }
    std::string m_token;
    int m_writes = 0;
};

// A frame of a replay video: a bright bar on a dark ground that moves with k.
class VideoSiteBarFrame : public kz::VideoEncoder::VideoFrame {
public:
    // Both sides are even, so each chroma plane has exactly a quarter of the luma samples: 32 x 24
    // = 768 = 64 * 48 / 4.
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    explicit VideoSiteBarFrame(int k) : m_k(k) {}
    int32_t getWidth() override { return kWidth; }
    int32_t getHeight() override { return kHeight; }
    int32_t convertToYUV420(uint8_t* y, uint8_t* u, uint8_t* v) override
    {
        // The width holds eight bars of 8 pixels, and the lit one is k modulo 8. For k = 3 the
        // columns 24 to 31 get 235 and the rest 40; k = 8 lights the first bar again. Rows are
        // written with no padding between them.
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x)
                y[row * kWidth + x] = x / 8 == m_k % 8 ? 235 : 40;
        // 128 is the neutral chroma value, so the picture is grey and only the luma plane carries
        // the bar.
        std::memset(u, 128, kWidth * kHeight / 4);
        std::memset(v, 128, kWidth * kHeight / 4);
        return 0;
    }

private:
    int m_k;
};

// The game's replay video as the engine's WebM writer makes it: frames of the moving bar.
bool writeReplayVideo(const std::string& path, int frames)
{
    // A file manager is created only when the process has none yet, and it lives until this
    // function returns. It is declared before the encoder so that it is destroyed after it.
    std::unique_ptr<kz::file::FileManager> files;
    if (kz::file::g_fileManager == nullptr)
        files.reset(kz::file::createFileManager());
    kz::VP8VideoEncoder encoder;
    if (encoder.open(path.c_str(), VideoSiteBarFrame::kWidth, VideoSiteBarFrame::kHeight, 1, 30.0f) < 0)
        return false;
    for (int k = 0; k < frames; ++k) {
        // The encoder is handed the frame's address, so the pending work is encoded in the same
        // pass of the loop, before the frame goes out of scope.
        VideoSiteBarFrame frame(k);
        // Times advance by the frame's own duration, so frames follow each other without gaps:
        // frame 3 starts at 99999 and lasts 33333, which is a thirtieth of a second in
        // microseconds.
        if (encoder.pushFrame(&frame, 0, int64_t(k) * 33333, 33333) != 0)
            return false;
        encoder.encodePending();
    }
    // A push without a frame comes last and ends the video, and its return value decides whether
    // the whole file counts as written.
    return encoder.pushFrame(nullptr, 0, 0, 0) == 0;
}

// Each test drives a fresh graph by hand: authorize() or upload() queues the work, runQueue()
// steps it until the queue is empty, and the listener, the token store and the peer's recorded
// requests are then compared with what was expected. Time comes from m_now, so a token's age is
// set by arithmetic and not by waiting.
class VideoSiteServiceTest : public ::testing::Test {
protected:
    // This must stay repeatable, since the access token test calls it again for each case to get a
    // new graph and a peer without old requests. It does not clear the listener, the store or
    // m_now, so such a caller resets what it needs.
    void SetUp() override
    {
        ASSERT_TRUE(socialtest::resetHttpsPeer()) << "the HTTP peer did not start";
        m_host = socialtest::peerHost("tls");
        m_graph = std::make_unique<YoutubeGraph>();
        m_graph->setHosts(hosts(m_host));
        m_graph->setCallback(&m_listener);
        m_graph->setDataCallback(&m_store);
        // The lambda reads m_now at each call, so a test moves the service's time by changing the
        // field after the graph was set up.
        m_graph->accessTask().m_clock = [this] { return m_now; };
        // m_metadata is empty by default, which stands for a metadata file that does not exist, so
        // the texts passed to upload() are used as they are.
        m_graph->m_readFile = [this](const char*) { return m_metadata; };
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder, which TearDown deletes whole.
        m_folder = std::filesystem::temp_directory_path() / ("zv_video_site_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        m_video = (m_folder / "ride 1.webm").string();
        std::ofstream(m_video, std::ios::binary) << kVideo;
        scriptPage("/o/oauth2/device/code", kVideoSpacedCode);
        // The answer has both tokens, so an exchange has a refresh token to hand to the store.
        // Tests that need a refusal or another token script this path again.
        scriptPage("/o/oauth2/token", R"({"access_token":"ACC/1+2=","expires_in":3600,"token_type":"Bearer",)"
                                      R"("refresh_token":"1/REF&x"})");
        scriptPage(kVideoUploadPath, kVideoEntry, 201);
    }
    void TearDown() override
    {
        // The settings are shared by the whole process, and some tests shorten the timeout or
        // change the plain loopback host. Without this reset those changes would leak into the
        // next test.
        SnsGraph::HttpSettings::get() = SnsGraph::HttpSettings();
        std::filesystem::remove_all(m_folder);
    }

    // Both hosts are the same server here; a test that needs them apart changes one field of the
    // returned copy. The values are made up, but several are repeated literally in the expected
    // requests, so a change here must be made there too.
    static SnsGraph::YoutubeHosts hosts(const std::string& host)
    {
        SnsGraph::YoutubeHosts hosts;
        hosts.m_oauthHost = host;
        hosts.m_uploadHost = host;
        hosts.m_clientId = "100000000001.apps.zorvan.invalid";
        hosts.m_clientSecret = "SECRETsecret0123456789ab";
        hosts.m_scope = "https://example.invalid/feeds/";
        hosts.m_grantType = "http://oauth.zorvan.invalid/grant_type/device/1.0";
        hosts.m_developerKey = "DEVKEY-0123_abc";
        hosts.m_mediaNamespace = "urn:zorvan:test:media";
        hosts.m_siteNamespace = "urn:zorvan:test:site";
        hosts.m_categoryScheme = "https://example.invalid/schemas/2007/categories.cat";
        hosts.m_homePage = "https://example.invalid/my_videos";
        return hosts;
    }
    void scriptPage(const std::string& path, const std::string& body, int status = 200, int stallMs = 0)
    {
        // A fatal assertion in a helper returns from the helper alone, so the calling test is
        // marked as failed but runs on.
        ASSERT_TRUE(socialtest::scriptPeerPage(path, body, status, stallMs));
    }
    // Steps the graph on the test's own thread. True means only that the queue has emptied, not
    // that the tasks succeeded, so callers check the reports as well. The ten second limit uses
    // the steady clock, which m_now does not affect, and turns a hung request into a failure.
    bool runQueue()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_graph->queue().isEmpty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_graph->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The peer's requests, read by python: one line per request the script prints.
    std::string received(const std::string& script)
    {
        // The prelude loads the peer's request list into the variable requests, and the caller's
        // script prints what it wants compared. The result is the printed text, so the expected
        // strings end with a line break.
        return socialtest::runPython("import sys, json, urllib.parse, email, email.policy\n"
                                     "requests = json.load(open(sys.argv[1]))\n" +
                                         script,
                                     vxhttp::FixturePeer::Get().Control("/_fixture/requests"));
    }
    int requestsTo(const std::string& path)
    {
        // The query is cut off before the comparison, so a request counts whatever its parameters
        // are. std::stoi stops at the line break that print adds.
        return std::stoi(
            received("print(sum(1 for r in requests if urllib.parse.urlsplit(r['path']).path == '" + path + "'))\n"));
    }
    std::pair<int32_t, int32_t> lastReport() const
    {
        // Without a report the pair is {-1, -1}, which matches no expected outcome, so a callback
        // that never came fails the comparison instead of reading an empty vector.
        if (m_listener.m_reports.empty())
            return {-1, -1};
        return {m_listener.m_reports.back().kind, m_listener.m_reports.back().status};
    }
    // Signs in: the device code, then an upload exchanges it.
    void signIn()
    {
        ASSERT_EQ(m_graph->authorize(), 0);
        ASSERT_TRUE(runQueue());
        ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
        ASSERT_TRUE(runQueue());
        ASSERT_EQ(lastReport(), std::make_pair(2, 0));
    }

    std::string m_host;
    std::unique_ptr<YoutubeGraph> m_graph;
    RecordingVideoListener m_listener;
    MemoryTokenStore m_store;
    std::optional<std::string> m_metadata;
    std::filesystem::path m_folder;
    std::string m_video;
    int64_t m_now = 1700000000;
};

TEST_F(VideoSiteServiceTest, DeviceCodeAnswersReportTheAddressAndTheUserCode)
{
    struct CodeCase {
        const char* name;
        std::string answer;
        bool reachable;
        int32_t status;
    };
    // The failing cases come after the good ones on the same graph, so they also show that an
    // error clears the device code and lifetime left by an earlier success. The last case scripts
    // a good answer but never reaches it, as the host is replaced by a closed port.
    const CodeCase cases[] = {
        {"spaced", kVideoSpacedCode, true, 0},
        {"compact",
         R"({"device_code":"4/dev-code","user_code":"ABCD-EFGH","verification_url":)"
         R"("https:\/\/example.invalid\/device","expires_in":1800,"interval":5})",
         true, 0},
        {"an error member", R"({"error" : "invalid_client"})", true, 1},
        {"not an object", "<html>502</html>", true, 1},
        {"a refused connection", kVideoSpacedCode, false, 1},
    };
    for (const CodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        scriptPage("/o/oauth2/device/code", test.answer);
        m_graph->setHosts(hosts(test.reachable ? m_host : "127.0.0.1:1"));
        m_listener.m_reports.clear();
        ASSERT_EQ(m_graph->authorize(), 0);
        // A second call while the first is still queued is refused with -1, and the single report
        // counted below shows that it added no work.
        EXPECT_EQ(m_graph->authorize(), -1);
        ASSERT_TRUE(runQueue());
        ASSERT_EQ(m_listener.m_reports.size(), 1u);
        const VideoReport& report = m_listener.m_reports[0];
        EXPECT_EQ(std::make_pair(report.kind, report.status), std::make_pair(1, test.status));
        EXPECT_EQ(report.hasResult, test.status == 0);
        EXPECT_EQ(report.first, test.status == 0 ? "https://example.invalid/device" : "");
        EXPECT_EQ(report.second, test.status == 0 ? "ABCD-EFGH" : "");
        EXPECT_EQ(m_graph->authorizeTask().m_deviceCode, test.status == 0 ? "4/dev-code" : "");
        EXPECT_EQ(m_graph->authorizeTask().m_expiresIn, test.status == 0 ? 1800 : 0);
    }
    // The form fields are sorted so that their order in the body does not matter. The script stops
    // at the first device code request, since the cases above sent several with the same fields.
    EXPECT_EQ(received("for r in requests:\n"
                       "    if r['path'] == '/o/oauth2/device/code':\n"
                       "        print(sorted(urllib.parse.parse_qsl(bytes.fromhex(r['body_hex']).decode())))\n"
                       "        break\n"),
              "[('client_id', '100000000001.apps.zorvan.invalid'), ('scope', 'https://example.invalid/feeds/')]\n");

    // Nobody listening: the code is fetched and kept, and the upload exchanges it.
    m_graph->setHosts(hosts(m_host));
    scriptPage("/o/oauth2/device/code", kVideoSpacedCode);
    m_graph->setCallback(nullptr);
    ASSERT_EQ(m_graph->authorize(), 0);
    ASSERT_TRUE(runQueue());
    EXPECT_EQ(m_graph->authorizeTask().m_deviceCode, "4/dev-code");
    m_graph->setCallback(&m_listener);
    m_listener.m_reports.clear();
    ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
    ASSERT_TRUE(runQueue());
    EXPECT_EQ(lastReport(), std::make_pair(2, 0));
    EXPECT_EQ(m_store.m_token, "1/REF&x");
}

TEST_F(VideoSiteServiceTest, TheAccessTokenIsKeptRefreshedOrExchangedByItsAge)
{
    struct TokenCase {
        const char* name;
        const char* access;
        int64_t age;
        const char* stored;
        bool deviceCode;
        int32_t mode;
        const char* body; // the token request's grant, or null without one
        std::pair<int32_t, int32_t> report;
    };
    // The first two cases bracket the margin with a lifetime of 3600 seconds: at age 3569 the
    // token has 31 seconds left and is kept, at age 3580 it has 20 left and is refreshed. With
    // neither a token nor a code, the upload ends with status 2 and asks the token page nothing.
    const TokenCase cases[] = {
        {"good beyond the margin", "OLD", 3569, "", false, AccessAsyncTask::ModeKept, nullptr, {2, 0}},
        {"within the margin", "OLD", 3580, "1/STORED", false, AccessAsyncTask::ModeRefresh, "refresh_token", {2, 0}},
        {"no access token, a refresh token",
         "",
         0,
         "1/STORED",
         false,
         AccessAsyncTask::ModeRefresh,
         "refresh_token",
         {2, 0}},
        {"nothing", "", 0, "", false, AccessAsyncTask::ModeNothing, nullptr, {2, 2}},
        {"a device code",
         "",
         0,
         "",
         true,
         AccessAsyncTask::ModeExchange,
         "http://oauth.zorvan.invalid/grant_type/device/1.0",
         {2, 0}},
    };
    for (const TokenCase& test : cases) {
        SCOPED_TRACE(test.name);
        vxhttp::FixturePeer::Get().Control("/_fixture/reset", "{}");
        SetUp();
        // SetUp has just replaced the graph, so the reference is taken anew in each pass; one kept
        // from the pass before would point into a destroyed graph.
        AccessAsyncTask& access = m_graph->accessTask();
        access.m_accessToken = test.access;
        access.m_expiresIn = 3600;
        // The age is turned into an acquisition time on the test's clock: with m_now at
        // 1700000000, age 3580 gives 1699996420.
        access.m_acquiredAt = m_now - test.age;
        m_store.m_token = test.stored;
        m_store.m_writes = 0;
        if (test.deviceCode) {
            ASSERT_EQ(m_graph->authorize(), 0);
            ASSERT_TRUE(runQueue());
        }
        // The device code case has already reported its authorization, so the list is emptied to
        // leave the upload's outcome alone.
        m_listener.m_reports.clear();
        ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
        ASSERT_TRUE(runQueue());
        EXPECT_EQ(access.m_mode, test.mode);
        EXPECT_EQ(lastReport(), test.report);
        EXPECT_EQ(requestsTo("/o/oauth2/token"), test.body != nullptr ? 1 : 0);
        if (test.body != nullptr) {
            const std::string fields =
                received("for r in requests:\n"
                         "    if r['path'] == '/o/oauth2/token':\n"
                         "        print(urllib.parse.parse_qs(bytes.fromhex(r['body_hex']).decode()))\n");
            // parse_qs gives a dictionary of lists, so the search is for Python's printed form of
            // one field. The values are already decoded, which lets the slashes and colons of the
            // grant be compared as plain text.
            EXPECT_NE(fields.find("'grant_type': ['" + std::string(test.body) + "']"), std::string::npos) << fields;
            EXPECT_NE(fields.find("'client_secret': ['SECRETsecret0123456789ab']"), std::string::npos) << fields;
            const std::string spent = test.deviceCode ? "'code': ['4/dev-code']" : "'refresh_token': ['1/STORED']";
            EXPECT_NE(fields.find(spent), std::string::npos) << fields;
            EXPECT_EQ(access.m_accessToken, "ACC/1+2=");
            EXPECT_EQ(access.m_acquiredAt, m_now);
        }
        // The exchange spends the code and gives the refresh token to the store; a refresh keeps it.
        EXPECT_EQ(m_graph->authorizeTask().m_deviceCode, "");
        // The count matters beside the text: after a refresh the stored token would look the same
        // if the service had written it back.
        EXPECT_EQ(m_store.m_writes, test.deviceCode ? 1 : 0);
        EXPECT_EQ(m_store.m_token, test.deviceCode ? "1/REF&x" : test.stored);
    }

    // A second upload 10 seconds later reuses the token.
    m_now += 10;
    ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
    ASSERT_TRUE(runQueue());
    EXPECT_EQ(m_graph->accessTask().m_mode, AccessAsyncTask::ModeKept);
    EXPECT_EQ(requestsTo("/o/oauth2/token"), 1);
}

TEST_F(VideoSiteServiceTest, ARefusedRefreshSignsOutOnlyOnAnInvalidGrant)
{
    // Both answers come with status 400, so it is the error's name in the body that decides.
    // invalid_grant empties the store and reports 2; the other error keeps the refresh token and
    // reports 1, so a later upload can try it again.
    for (const auto& [answer, signedOut] :
         {std::pair{R"({"error" : "invalid_grant"})", true}, std::pair{R"({"error":"invalid_request"})", false}}) {
        SCOPED_TRACE(answer);
        scriptPage("/o/oauth2/token", answer, 400);
        m_store.m_token = "1/STORED";
        m_listener.m_reports.clear();
        ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
        ASSERT_TRUE(runQueue());
        EXPECT_EQ(m_graph->accessTask().getState(), kz::thread::AsyncTask::StateFailed);
        EXPECT_EQ(m_store.m_token, signedOut ? "" : "1/STORED");
        EXPECT_EQ(lastReport(), std::make_pair(2, signedOut ? 2 : 1));
    }
    // The upload page must stay untouched: a failed token request ends the whole chain before the
    // video is sent.
    EXPECT_EQ(requestsTo(kVideoUploadPath), 0);
}

TEST_F(VideoSiteServiceTest, TheUploadStreamsTheEntryAndTheFileAsTwoParts)
{
    // A token this long checks that the Authorization header is not cut short: "Bearer " and 300
    // letters make the 307 characters expected below.
    const std::string longToken(300, 'T');
    scriptPage("/o/oauth2/token", R"({"access_token" : ")" + longToken + R"(", "expires_in" : 3600})");
    m_store.m_token = "1/STORED";
    // The title mixes XML markup, a two-byte UTF-8 letter, a control character that XML 1.0
    // forbids and a ready-made character reference, so the check covers what is escaped, what is
    // replaced and what passes through.
    const std::string title = "Ride & \"jump\" <1> \xc3\xa9 \x01 &#x41;";
    ASSERT_EQ(m_graph->upload(m_video.c_str(), title.c_str(), "about", "bike, track"), 0);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_listener.m_reports.size(), 1u);
    EXPECT_EQ(lastReport(), std::make_pair(2, 0));
    EXPECT_EQ(m_listener.m_reports[0].first, "https://example.invalid/my_videos");
    const SnsGraph::UploadAsyncTask& upload = m_graph->uploadTask();
    // The body is the entry part, the file and the closing boundary, so the bytes handed out must
    // be the exact sum of the three, with none skipped or sent twice.
    EXPECT_EQ(upload.sent(), upload.prefix().size() + kVideo.size() + upload.trailer().size());

    const std::string entryFile = (m_folder / "entry.xml").string();
    // The peer keeps headers and body apart, so the script puts the Content-Type header back in
    // front of the body; without it the parser would not know the boundary. The paths are pasted
    // into single-quoted Python strings and so must not contain a quote.
    const std::string parts = received(R"(
import xml.etree.ElementTree as ET
r = [r for r in requests if r['path'] == ')" +
                                       std::string(kVideoUploadPath) +
                                       R"('][0]
body = bytes.fromhex(r['body_hex'])
names = [n.lower() for n, v in r['headers']]
values = dict((n.lower(), v) for n, v in r['headers'])
print([n for n in names if n in ('authorization', 'gdata-version', 'x-gdata-key', 'slug', 'content-type')])
print(len(values['authorization']), values['gdata-version'], values['x-gdata-key'], values['slug'])
print(values['content-type'], int(values['content-length']) == len(body), 'expect' in names)
message = email.message_from_bytes(b'Content-Type: ' + values['content-type'].encode() + b'\r\n\r\n' + body,
                                   policy=email.policy.HTTP)
parts = list(message.iter_parts())
print(len(parts), [p.get_content_type() for p in parts], parts[1]['Content-Transfer-Encoding'])
entry = parts[0].get_payload(decode=True)
open(')" + entryFile + R"(', 'wb').write(entry)
video = parts[1].get_payload(decode=True)
print(video == open(')" + m_video + R"(', 'rb').read())
root = ET.fromstring(entry)
m = '{urn:zorvan:test:media}'
group = root.find(m + 'group')
print(root.tag, group.find(m + 'title').text.encode('latin-1', 'replace').hex(), group.find(m + 'description').text,
      group.find(m + 'keywords').text, group.find(m + 'category').get('scheme'), group.find(m + 'category').text)
)");
    // The title is compared as hex. Its control character reads as a question mark, and the
    // reference &#x41; comes back as the letter A, while the lone ampersand, quotes and angle
    // brackets return unchanged. The video part must equal the file on disk although the file
    // contains the boundary's text, and no Expect header may be sent.
    EXPECT_EQ(parts, "['authorization', 'gdata-version', 'x-gdata-key', 'slug', 'content-type']\n"
                     "307 2 key=DEVKEY-0123_abc ride 1.webm\n"
                     "multipart/related; boundary=\"k3p8d5n1\" True False\n"
                     "2 ['application/atom+xml', 'video/webm'] binary\n"
                     "True\n"
                     "{http://www.w3.org/2005/Atom}entry " +
                         socialtest::toHex("Ride & \"jump\" <1> \xc3\xa9 ? A") +
                         " about bike, track https://example.invalid/schemas/2007/categories.cat Games\n");
    // A second parser reads the entry as the peer received it; xmllint exits with 0 only if the
    // XML is well formed.
    EXPECT_EQ(std::system(("xmllint --noout '" + entryFile + "'").c_str()), 0);
}

TEST_F(VideoSiteServiceTest, EmptyTextsGiveOnlyTheGroupAndTheCategoryAndTheSlugFollowsTheLastSeparator)
{
    // A token acquired just now is planted, so the upload needs neither a sign-in nor a stored
    // refresh token.
    m_graph->accessTask().m_accessToken = "ACC";
    m_graph->accessTask().m_expiresIn = 3600;
    m_graph->accessTask().m_acquiredAt = m_now;
    // On this platform a backslash is an ordinary character in a name, so this makes one folder
    // called a\b. The slug must therefore be cut at the slash after it and not at the backslash,
    // which would leave b/c.webm.
    std::filesystem::create_directories(m_folder / "a\\b");
    const std::string backslashed = (m_folder / "a\\b" / "c.webm").string();
    std::ofstream(backslashed, std::ios::binary) << "bytes";
    ASSERT_EQ(m_graph->upload(backslashed.c_str(), "", "", ""), 0);
    ASSERT_TRUE(runQueue());
    EXPECT_EQ(lastReport(), std::make_pair(2, 0));
    const std::string prefix = m_graph->uploadTask().prefix();
    const size_t group = prefix.find("<media:group>\r\n");
    ASSERT_NE(group, std::string::npos);
    // The text between the group's tags is compared whole, so an empty title, description or
    // keywords element would fail the test.
    EXPECT_EQ(prefix.substr(group, prefix.find("</media:group>") - group),
              "<media:group>\r\n<media:category scheme=\"https://example.invalid/schemas/2007/categories.cat\">Games"
              "</media:category>\r\n");
    EXPECT_EQ(received("print([v for r in requests for n, v in r['headers'] if n.lower() == 'slug'])\n"),
              "['c.webm']\n");
}

TEST_F(VideoSiteServiceTest, AnswersFilesAndServersReportTheirStatus)
{
    struct AnswerCase {
        const char* name;
        std::string answer;
        int32_t status;
        bool answerPassed;
        bool signedOut;
    };
    // Success is read from the body, as all these answers come with status 200. An answer with
    // neither an error nor a player link gives status 4 and is passed on to the listener as it
    // came, while the two recognised errors pass no text.
    const AnswerCase cases[] = {
        {"errors", "<errors><error>quota</error></errors>", 1, false, false},
        {"token revoked", "<html>Token revoked</html>", 2, false, true},
        {"no entry", "<feed/>", 4, true, false},
        {"no player link", "<entry><title>x</title></entry>", 4, true, false},
        {"an entry with its player", kVideoEntry, 0, false, false},
    };
    for (const AnswerCase& test : cases) {
        SCOPED_TRACE(test.name);
        scriptPage(kVideoUploadPath, test.answer, 200);
        m_store.m_token = "1/STORED";
        // With the access token cleared and a refresh token stored, each case fetches a new access
        // token first. An empty one afterwards can then only mean that the answer signed the user
        // out.
        m_graph->accessTask().m_accessToken.clear();
        m_listener.m_reports.clear();
        ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
        ASSERT_TRUE(runQueue());
        ASSERT_EQ(m_listener.m_reports.size(), 1u);
        EXPECT_EQ(lastReport(), std::make_pair(2, test.status));
        EXPECT_EQ(m_listener.m_reports[0].first, test.answerPassed  ? test.answer
                                                 : test.status == 0 ? "https://example.invalid/my_videos"
                                                                    : "");
        EXPECT_EQ(m_store.m_token.empty(), test.signedOut);
        EXPECT_EQ(m_graph->accessTask().m_accessToken.empty(), test.signedOut);
    }

    // A stalled site times out; a server whose certificate names another host is never trusted.
    struct ServerCase {
        const char* name;
        std::function<void()> arrange;
        int32_t status;
    };
    // The two failures must stay distinguishable: a timeout reports 3 and a refused certificate
    // reports 1.
    const ServerCase servers[] = {
        {"stalled",
         [this] {
             // The access token from the last answer case is still fresh, so the short limit is
             // spent on the upload request and not on a token request. It stays in force for the
             // next case too, until TearDown.
             SnsGraph::HttpSettings::get().m_totalTimeoutMs = 300;
             scriptPage(kVideoUploadPath, "", 200, -1);
         },
         3},
        {"another host's certificate",
         [this] {
             SnsGraph::YoutubeHosts other = hosts(m_host);
             // Only the upload host changes; the OAuth host keeps its valid certificate, so the
             // refusal belongs to the upload's connection.
             other.m_uploadHost = socialtest::peerHost("other");
             m_graph->setHosts(other);
         },
         1},
    };
    for (const ServerCase& test : servers) {
        SCOPED_TRACE(test.name);
        test.arrange();
        m_listener.m_reports.clear();
        ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
        ASSERT_TRUE(runQueue());
        EXPECT_EQ(lastReport(), std::make_pair(2, test.status));
        EXPECT_FALSE(m_listener.m_reports.back().hasResult);
    }
}

TEST_F(VideoSiteServiceTest, EmptyMissingAndShrinkingFilesSendNoBody)
{
    m_store.m_token = "1/STORED";
    const std::string empty = (m_folder / "empty.webm").string();
    std::ofstream(empty, std::ios::binary).flush();
    for (const std::string& path : {empty, (m_folder / "missing.webm").string()}) {
        zvtest::LogCapture log;
        m_listener.m_reports.clear();
        // A bad file is not refused here: upload() still returns 0 and the failure arrives later
        // as a report with status 1 and no result.
        ASSERT_EQ(m_graph->upload(path.c_str(), "t", "", ""), 0);
        ASSERT_TRUE(runQueue());
        EXPECT_EQ(lastReport(), std::make_pair(2, 1));
        EXPECT_FALSE(m_listener.m_reports.back().hasResult);
        EXPECT_EQ(
            zvtest::countInLog(log.finish(), path == empty ? "Video file is no content.\n" : "Can't open file, \""), 1);
    }
    EXPECT_EQ(requestsTo(kVideoUploadPath), 0);

    // A file that shrinks after its size was taken ends the body with libcurl's abort.
    SnsGraph::UploadAsyncTask& upload = m_graph->uploadTask();
    upload.m_videoPath = m_video;
    // The request is prepared directly, without the queue, so the file can be cut between the
    // moment its size is taken and the first read.
    ASSERT_EQ(upload.PrepareRequestInfo(), 0);
    std::filesystem::resize_file(m_video, 10);
    std::vector<char> buffer(16384);
    size_t got = 0;
    do
        got = upload.readBody(buffer.data(), buffer.size());
    while (got != 0 && got != CURL_READFUNC_ABORT);
    // The loop ends on 0, a normal end of the body, or on the abort value, and only the latter is
    // right here. libcurl's value is far larger than the buffer, so it cannot be mistaken for a
    // byte count.
    EXPECT_EQ(got, size_t(CURL_READFUNC_ABORT));
    // The 10 bytes that still exist are handed out, but the closing boundary is not, so the
    // shortened body never looks complete.
    EXPECT_EQ(upload.sent(), upload.prefix().size() + 10);
}

TEST_F(VideoSiteServiceTest, TheMetadataFileReplacesOnlyTheTextsItHolds)
{
    int reads = 0;
    m_graph->m_readFile = [&reads](const char* path) -> std::optional<std::string> {
        EXPECT_STREQ(path, "tms/youtube_meta.json");
        return ++reads == 1 ? std::nullopt : std::optional<std::string>(R"({"title":"Meta \u00e9 \"t\""})");
    };
    m_store.m_token = "1/STORED";
    ASSERT_EQ(m_graph->upload(m_video.c_str(), "mine", "desc", "keys"), 0);
    // The title is checked before the queue runs, so the metadata must have been applied within
    // upload() itself.
    EXPECT_EQ(m_graph->uploadTask().m_title, "mine");
    ASSERT_TRUE(runQueue());
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m_graph->upload(m_video.c_str(), "mine", "desc", "keys"), 0);
        EXPECT_EQ(m_graph->uploadTask().m_title, "Meta \xc3\xa9 \"t\"");
        EXPECT_EQ(m_graph->uploadTask().m_description, "desc");
        EXPECT_EQ(m_graph->uploadTask().m_keywords, "keys");
        ASSERT_TRUE(runQueue());
    }
    // Three uploads cause two reads: a missing file is looked for again at the next upload, while
    // a file once found is remembered, and the third upload gets its title without reading.
    EXPECT_EQ(reads, 2);
}

TEST_F(VideoSiteServiceTest, WithoutTheSiteNothingIsRequested)
{
    m_graph->setHosts(SnsGraph::YoutubeHosts());
    m_store.m_token = "1/STORED";
    ASSERT_EQ(m_graph->authorize(), 0);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
    // The first upload is still queued, so this one is refused and adds no report of its own.
    EXPECT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), -1);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_listener.m_reports.size(), 2u);
    EXPECT_EQ(std::make_pair(m_listener.m_reports[0].kind, m_listener.m_reports[0].status), std::make_pair(1, 1));
    EXPECT_EQ(std::make_pair(m_listener.m_reports[1].kind, m_listener.m_reports[1].status), std::make_pair(2, 1));
    EXPECT_FALSE(m_listener.m_reports[0].hasResult || m_listener.m_reports[1].hasResult);
    // Both calls above were accepted with 0 and failed with status 1 later, yet nothing may have
    // reached the peer even though a refresh token was stored.
    EXPECT_EQ(received("print(len(requests))\n"), "0\n");
}

TEST_F(VideoSiteServiceTest, NoCredentialReachesTheLog)
{
    zvtest::LogCapture log;
    ASSERT_EQ(m_graph->authorize(), 0);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
    ASSERT_TRUE(runQueue());
    // 4000 seconds is more than the token's lifetime of 3600, so the second upload must refresh.
    // The log then covers both the exchange and the refresh, which the two counts below confirm
    // before the search for credentials.
    m_now += 4000;
    ASSERT_EQ(m_graph->upload(m_video.c_str(), "t", "", ""), 0);
    ASSERT_TRUE(runQueue());
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "auth polling information"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "auth refresh information"), 1);
    // Two of the entries are just the first part of the configured value, so a credential that was
    // logged cut short is found as well.
    for (const char* secret : {"ACC/1+2=", "1/REF&x", "SECRETsecret", "DEVKEY-0123", "4/dev-code"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// The game's own stand-in on the loopback as both hosts: the device code, the exchange at the
// first upload, the video stored in the documents folder's "SharedVideos" with its entry beside
// it, and a second upload on the same token.
TEST_F(VideoSiteServiceTest, TheLocalStandInSignsInAndKeepsTheUploadedVideo)
{
    zvtest::DocumentsOverride documents("zv_video_standin");
    SnsGraph::YoutubeHosts local = hosts("local");
    local.m_clientSecret.clear();
    m_graph->setHosts(local);
    m_graph->accessTask().m_clock = nullptr;
    ASSERT_EQ(m_graph->authorize(), 0);
    ASSERT_NE(m_graph->localSite(), nullptr);
    const std::string host = m_graph->localSite()->host();
    // rfind with position 0 can match only at the start, so this is a prefix test; the port after
    // the colon is not fixed.
    ASSERT_EQ(host.rfind("127.0.0.1:", 0), 0u);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_listener.m_reports.size(), 1u);
    EXPECT_EQ(lastReport(), std::make_pair(1, 0));
    EXPECT_EQ(m_listener.m_reports[0].first, "http://" + host + "/device");
    EXPECT_EQ(m_listener.m_reports[0].second.rfind("ZVRN-", 0), 0u);

    // Replaces the bytes SetUp wrote with a real video, because the saved copies are decoded
    // below. The copy in memory is read only after the writer has finished.
    ASSERT_TRUE(writeReplayVideo(m_video, 6));
    std::ifstream source(m_video, std::ios::binary);
    const std::string video((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const std::string title = "Ride <1> & \xc3\xa9";
    for (int upload = 1; upload <= 2; ++upload) {
        ASSERT_EQ(m_graph->upload(m_video.c_str(), title.c_str(), "about", "bike"), 0);
        ASSERT_TRUE(runQueue());
        EXPECT_EQ(lastReport(), std::make_pair(2, 0)) << upload;
        EXPECT_EQ(m_listener.m_reports.back().first, "https://example.invalid/my_videos");
    }
    // Two uploads but one token request: the first exchanges the device code and the second finds
    // the access token still good.
    EXPECT_EQ(m_graph->localSite()->requestCount("/o/oauth2/token"), 1);
    EXPECT_EQ(m_store.m_token.rfind("1/", 0), 0u);
    const std::filesystem::path shared = std::filesystem::path(documents.path()) / "SharedVideos";
    // Both uploads send the same file name, so the second must be saved beside the first under a
    // numbered name and not overwrite it.
    for (const char* name : {"ride 1.webm", "ride 1 (2).webm"}) {
        std::ifstream saved(shared / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        // The comparison is wrapped in EXPECT_TRUE so that a failure prints the name and size and
        // not the whole binary video.
        EXPECT_TRUE(bytes == video) << name << " holds " << bytes.size() << " bytes";
        // A person finds it playable: its frames decode.
        const zvtest::WebmFile file = zvtest::readWebm((shared / name).string());
        ASSERT_TRUE(file.parsed) << name;
        const std::vector<zvtest::I420Picture> pictures = zvtest::decodeVp8(file);
        ASSERT_EQ(pictures.size(), 6u) << name;
        // The size assertion above makes index 3 valid. That frame has its bright bar in columns
        // 24 to 31, which is easy to see in the written picture.
        const zvtest::I420Picture& shown = pictures[3];
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("video_site_shared_frame.png"), uint32_t(shown.width),
                                      uint32_t(shown.height), zvtest::rgbOf(shown)));
        EXPECT_EQ(std::system(("xmllint --noout '" + (shared / name).string() + ".xml'").c_str()), 0) << name;
    }

    // Plain http goes to the stand-in alone: the peer's plain server as the site is never spoken to.
    m_graph->stopLocalSite();
    EXPECT_EQ(m_graph->hosts().m_oauthHost, "local");
    m_graph->setHosts(hosts(socialtest::peerHost("plain")));
    // The one host allowed over plain http is set to the https server's address, which differs
    // from the plain server used as the site, so the request must fail with status 1.
    SnsGraph::HttpSettings::get().m_plainLoopbackHost = socialtest::peerHost("tls");
    ASSERT_EQ(m_graph->authorize(), 0);
    ASSERT_TRUE(runQueue());
    EXPECT_EQ(lastReport(), std::make_pair(1, 1));
}

} // namespace
