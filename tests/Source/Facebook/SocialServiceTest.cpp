// The social network's service against the HTTP peer as its web and graph hosts: the sign-in
// through the stand-in browser, the message and photo posts, their requests read back by python,
// the answers, time-outs and failed transfers as the listener hears them.

#include "Source/Facebook/tFaceBookTask.h"
#include "tests/Source/Facebook/SocialTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using SnsGraph::FacebookGraph;

// The screenshot file's bytes: a NUL and bytes above 127 among them.
const std::string kPicture("\xff\xd8\xff\xe0 picture \x00\x01\xff\xd9", 17);

// One call of the listener. hasResult is kept apart from the texts, since a missing result and a
// result with empty texts would otherwise look the same.
struct Report {
    int32_t kind;
    int32_t status;
    bool hasResult;
    std::string first;
    std::string second;
};

class RecordingSocialListener : public SnsGraph::IFacebookCallback {
public:
    void onResult(int32_t kind, int32_t code, void* detail) override
    {
        // The detail may be null, as it is after a time-out. The texts are copied out, so a report
        // doesn't depend on the result object after the call.
        const auto* result = static_cast<const SnsGraph::SnsResult*>(detail);
        m_reports.push_back({kind, code, result != nullptr, result != nullptr ? result->m_first : std::string(),
                             result != nullptr ? result->m_second : std::string()});
    }
    std::vector<Report> m_reports;
};

// A screenshot that is ready after a few polls, or fails.
class ScriptedShot : public SnsGraph::IScreenShotCall {
public:
    int32_t requestShot(float, float, float width, float height, uint8_t flag) override
    {
        ++m_requests;
        // True only for a full-size region (1 by 1) with the flag set. Each request overwrites it,
        // so it tells of the latest one.
        m_region = width == 1.0f && height == 1.0f && flag == 1;
        return 0;
    }
    int32_t pollShot(kz::String& path) override
    {
        // Polls 1 and 2 answer 0 and the third gives the outcome. The count runs on across posts,
        // so a test sets m_polls back to 0 to make the next photo wait again.
        if (++m_polls < 3)
            return 0;
        if (m_fail) {
            path = "";
            return -2;
        }
        path = m_path.c_str();
        return 1;
    }
    void notifyShot(int32_t code) override { m_notified.push_back(code); }

    std::string m_path;
    bool m_fail = false;
    bool m_region = false;
    int m_requests = 0;
    int m_polls = 0;
    std::vector<int32_t> m_notified;
};

class SocialServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(socialtest::resetHttpsPeer()) << "the HTTP peer did not start";
        m_host = socialtest::peerHost("tls");
        m_ca = socialtest::peerAuthority();
        m_browser = std::make_unique<platform::browser::StandInBrowserHost>(m_ca);
        // The browser and the sign-in task read the same m_now, so their waiting follows the
        // test's steps and not the real time.
        m_browser->setClock([this] { return m_now; });
        platform::browser::setBrowserHost(m_browser.get());
        m_graph = std::make_unique<FacebookGraph>();
        SnsGraph::SocialHosts hosts;
        hosts.m_webHost = m_host;
        hosts.m_graphHost = m_host;
        hosts.m_appId = "100000000000001";
        // The space, the & and the = are there on purpose: they would come out changed if the
        // photo post encoded its values.
        hosts.m_pageLink = "https://" + m_host + "/zorvan page&x=1";
        m_graph->setHosts(hosts);
        m_graph->setCallback(&m_listener);
        m_graph->setScreenShotCall(&m_shot);
        SnsGraph::FBLoginAsyncTask& login = m_graph->loginTask();
        login.m_clock = [this] { return m_now; };
        // These hooks stand in for the game's window: m_covers says whether it covers the screen,
        // and the two counters record what the sign-in asks of it.
        login.m_gameCoversScreen = [this] { return m_covers; };
        login.m_minimizeGame = [this] { ++m_minimized; };
        login.m_restoreGame = [this] { ++m_restored; };
        // The process id in the name keeps test processes that run side by side from sharing one
        // file.
        m_shot.m_path =
            (std::filesystem::temp_directory_path() / ("zv_social_shot_" + std::to_string(::getpid()) + ".jpg"))
                .string();
        // The unnamed stream closes at the end of this statement, so the whole picture is on disk
        // before any post reads it. Binary mode keeps the bytes as they are.
        std::ofstream(m_shot.m_path, std::ios::binary) << kPicture;
        // The token is percent-encoded here: %2B has to come back as a plus sign, giving TOK+x.
        scriptSignIn("#access_token=TOK%2Bx&expires_in=3600");
    }
    void TearDown() override
    {
        // Browser host and HTTP settings belong to the whole process. Without this the next test
        // would meet a dead browser pointer or the short time-out one test sets.
        platform::browser::setBrowserHost(nullptr);
        SnsGraph::HttpSettings::get() = SnsGraph::HttpSettings();
        std::filesystem::remove(m_shot.m_path);
    }

    // A failed assertion in this helper marks the test as failed but returns only from the helper;
    // the calling test goes on.
    void scriptSignIn(const std::string& tail) { ASSERT_TRUE(socialtest::scriptPeerSignIn(m_host, tail)); }
    void scriptPage(const std::string& path, const std::string& body, int status = 200, int stallMs = 0)
    {
        ASSERT_TRUE(socialtest::scriptPeerPage(path, body, status, stallMs));
    }
    // Steps the queue until done says so; the window's clock runs 100 ms a step.
    bool stepUntil(const std::function<bool()>& done)
    {
        // Two clocks run here. The deadline is real time, while m_now moves 100 ms a step: with at
        // least 1 ms of sleep each, 10 s allow at most about 10000 steps, or 1000 s of window
        // time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before each step, so one that already holds returns true without
        // touching the queue.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_graph->update();
            m_now += 100;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool runQueue()
    {
        // The queue keeps finished tasks until it is cleared, so empty means that sign-in and post
        // have both ended and a new post will be accepted.
        return stepUntil([this] { return m_graph->queue().isEmpty(); });
    }
    // What the peer received on the path, read by python: one line per request.
    std::string received(const std::string& script)
    {
        // The script is appended to these lines as it stands, so it must start at column 0. It
        // finds the peer's requests in the variable requests.
        return socialtest::runPython("import sys, json, urllib.parse, email, email.policy\n"
                                     "requests = json.load(open(sys.argv[1]))\n" +
                                         script,
                                     vxhttp::FixturePeer::Get().Control("/_fixture/requests"));
    }

    std::string m_host;
    std::string m_ca;
    std::unique_ptr<platform::browser::StandInBrowserHost> m_browser;
    std::unique_ptr<FacebookGraph> m_graph;
    RecordingSocialListener m_listener;
    ScriptedShot m_shot;
    int64_t m_now = 0;
    bool m_covers = false;
    int m_minimized = 0;
    int m_restored = 0;
};

TEST_F(SocialServiceTest, MessagePostsSignInAndSendOnlyTheirNonEmptyTexts)
{
    scriptPage("/me/feed", R"({"id":"123_456"})");
    // Six empty texts still make a valid post; only the privacy value is sent for it, as the first
    // line of the bodies below shows.
    ASSERT_EQ(m_graph->postMessage("", "", "", "", "", ""), 0);
    // Refused while anything is queued, finished tasks included.
    EXPECT_EQ(m_graph->postMessage("x", "", "", "", "", ""), -1);
    EXPECT_EQ(m_graph->postPhoto(""), -1);
    // Stops as soon as the sign-in has finished, while the post behind it is still queued, to show
    // that a finished task also blocks a new post.
    ASSERT_TRUE(stepUntil([this] { return m_graph->loginTask().isFinished(); }));
    EXPECT_EQ(m_graph->postMessage("x", "", "", "", "", ""), -1);
    ASSERT_TRUE(runQueue());
    EXPECT_EQ(m_graph->loginTask().accessToken(), "TOK+x");
    // The message holds an &, an =, a space and a two-byte UTF-8 letter, each of which breaks the
    // form body if it isn't encoded. The third and fifth texts are empty and must not appear.
    ASSERT_EQ(m_graph->postMessage("a&b=c d \xc3\xa9", "https://l.invalid/?q=1", "", "N", "", "D"), 0);
    ASSERT_TRUE(runQueue());

    // Two reports for two accepted posts: the three refused calls are told by their return value
    // alone.
    ASSERT_EQ(m_listener.m_reports.size(), 2u);
    for (const Report& report : m_listener.m_reports) {
        EXPECT_EQ(report.kind, 2);
        EXPECT_EQ(report.status, 0);
        EXPECT_EQ(report.first, "123_456");
        EXPECT_EQ(report.second, R"({"id":"123_456"})");
    }
    // The scripted sign-in redirects straight to its end, so the player never gets to see a
    // browser window.
    EXPECT_EQ(m_browser->shownCount(), 0);
    // Latin-1 turns each byte into one character, so no byte is lost or rejected, and blank values
    // are kept so that an empty field would show up. Sorting makes the order of the fields
    // irrelevant.
    const std::string bodies = received(R"(
for r in requests:
    url = urllib.parse.urlsplit(r['path'])
    if url.path == '/me/feed':
        token = urllib.parse.parse_qs(url.query)['access_token']
        pairs = urllib.parse.parse_qsl(bytes.fromhex(r['body_hex']).decode('latin-1'), keep_blank_values=True, encoding='latin-1')
        print(r['method'], token, sorted(pairs))
)");
    // The letter was sent as the bytes C3 A9. Python reads them as two Latin-1 characters and
    // prints each in UTF-8, which gives C3 83 C2 A9 here.
    EXPECT_EQ(bodies, "POST ['TOK+x'] [('privacy', '{\"value\":\"EVERYONE\"}')]\n"
                      "POST ['TOK+x'] [('description', 'D'), ('link', 'https://l.invalid/?q=1'), ('message', 'a&b=c d "
                      "\xc3\x83\xc2\xa9'), ('name', 'N'), ('privacy', '{\"value\":\"EVERYONE\"}')]\n");
}

TEST_F(SocialServiceTest, PhotoPostSendsTheScreenshotAsTheSourcePartAndTheValuesUnencoded)
{
    scriptPage("/me/photos", R"({"id":"9_10","post_id":"9_11"})");
    ASSERT_EQ(m_graph->postPhoto("/ignored/old.jpg"), 0);
    ASSERT_TRUE(runQueue());
    EXPECT_EQ(m_shot.m_requests, 1);
    EXPECT_TRUE(m_shot.m_region);
    // The 1 that the successful poll returned is passed on to notifyShot, once.
    EXPECT_EQ(m_shot.m_notified, std::vector<int32_t>{1});
    ASSERT_EQ(m_listener.m_reports.size(), 1u);
    EXPECT_EQ(m_listener.m_reports[0].kind, 3);
    EXPECT_EQ(m_listener.m_reports[0].status, 0);
    // The answer carries both an id and a post_id; the id is the one reported.
    EXPECT_EQ(m_listener.m_reports[0].first, "9_10");
    // The path given to postPhoto is dropped: the task ends up with the path the screenshot poll
    // delivered.
    EXPECT_EQ(m_graph->photoTask().m_photoPath, m_shot.m_path);

    // The request's own Content-Type, which names the boundary, is put before the body so that the
    // email parser can split the parts. The source part is printed as hex because it isn't text.
    const std::string parts = received(R"(
for r in requests:
    if urllib.parse.urlsplit(r['path']).path != '/me/photos':
        continue
    kind = [v for n, v in r['headers'] if n.lower() == 'content-type'][0]
    expect = [v for n, v in r['headers'] if n.lower() == 'expect']
    message = email.message_from_bytes(b'Content-Type: ' + kind.encode() + b'\r\n\r\n' + bytes.fromhex(r['body_hex']),
                                       policy=email.policy.HTTP)
    print('expect', expect)
    for part in message.iter_parts():
        name = part.get_param('name', header='content-disposition')
        data = part.get_payload(decode=True)
        print(name, data.hex() if name == 'source' else data.decode('latin-1'))
)");
    const std::string picture = socialtest::toHex(kPicture);
    // The parts aren't sorted by the script, so their order is checked too. The link keeps its
    // space, & and = as they were set, and no Expect header is sent.
    EXPECT_EQ(parts, "expect []\n"
                     "description Picture from Zorvan.\n"
                     "link https://" +
                         m_host +
                         "/zorvan page&x=1\n"
                         "message I am playing Zorvan.\n"
                         "name Zorvan Quellion: Brimmel Edition\n"
                         "privacy {\"value\":\"EVERYONE\"}\n"
                         "source " +
                         picture + "\n");
}

TEST_F(SocialServiceTest, AnswersReportTheirKindAndStatus)
{
    struct AnswerCase {
        const char* body;
        int status;
        int32_t messageKind, messageStatus, photoKind, photoStatus;
        const char* id;
    };
    // Status 0 needs an id, 1 stands for an error object and 4 for a body with neither, even when
    // the HTTP status is 200. A photo reports kind 3 only on success; its refused or unreadable
    // answers come as kind 2.
    const AnswerCase cases[] = {
        {R"({"id":"123_456"})", 200, 2, 0, 3, 0, "123_456"},
        {R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException"}})", 400, 2, 1, 2, 1, ""},
        {R"({"ok":true})", 200, 2, 4, 2, 4, ""},
        {"<html><body>Not Found</body></html>", 404, 2, 4, 2, 4, ""},
    };
    for (const AnswerCase& test : cases) {
        scriptPage("/me/feed", test.body, test.status);
        scriptPage("/me/photos", test.body, test.status);
        m_listener.m_reports.clear();
        ASSERT_EQ(m_graph->postMessage("m", "", "", "", "", ""), 0);
        ASSERT_TRUE(runQueue());
        // Makes the photo of this round wait for its third poll again, as in the first round.
        m_shot.m_polls = 0;
        ASSERT_EQ(m_graph->postPhoto(""), 0);
        ASSERT_TRUE(runQueue());
        ASSERT_EQ(m_listener.m_reports.size(), 2u) << test.body;
        const Report& message = m_listener.m_reports[0];
        const Report& photo = m_listener.m_reports[1];
        EXPECT_EQ(std::make_pair(message.kind, message.status), std::make_pair(test.messageKind, test.messageStatus))
            << test.body;
        EXPECT_EQ(std::make_pair(photo.kind, photo.status), std::make_pair(test.photoKind, test.photoStatus))
            << test.body;
        EXPECT_EQ(message.first, test.id);
        // The second text is the answer's body, unchanged, also for an error or an HTML page.
        EXPECT_EQ(message.second, test.body);
        EXPECT_EQ(photo.second, test.body);
    }
}

TEST_F(SocialServiceTest, TimeOutsAndFailedTransfersReportTheirKinds)
{
    // Keeps the stalled pages below from holding the test up: each post gives up after 300 ms,
    // well inside the 10 s of runQueue. TearDown restores the default.
    SnsGraph::HttpSettings::get().m_totalTimeoutMs = 300;
    scriptPage("/me/feed", "", 200, -1);
    scriptPage("/me/photos", "", 200, -1);
    ASSERT_EQ(m_graph->postMessage("m", "", "", "", "", ""), 0);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_graph->postPhoto(""), 0);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_listener.m_reports.size(), 2u);
    // A time-out is status 3 and brings no result. Unlike a bad answer, it leaves the photo its
    // own kind 3.
    EXPECT_EQ(std::make_pair(m_listener.m_reports[0].kind, m_listener.m_reports[0].status), std::make_pair(2, 3));
    EXPECT_FALSE(m_listener.m_reports[0].hasResult);
    EXPECT_EQ(std::make_pair(m_listener.m_reports[1].kind, m_listener.m_reports[1].status), std::make_pair(3, 3));
    EXPECT_FALSE(m_listener.m_reports[1].hasResult);
    EXPECT_EQ(m_graph->messageTask().getState(), kz::thread::AsyncTask::StateFailed);

    // A graph host that refuses the connection, and one whose certificate names another host.
    SnsGraph::SocialHosts hosts = m_graph->hosts();
    // Only the graph host changes, so the sign-in still works and the failure is the post's own.
    hosts.m_graphHost = "127.0.0.1:1";
    m_graph->setHosts(hosts);
    m_listener.m_reports.clear();
    ASSERT_EQ(m_graph->postMessage("m", "", "", "", "", ""), 0);
    ASSERT_TRUE(runQueue());
    m_shot.m_polls = 0;
    ASSERT_EQ(m_graph->postPhoto(""), 0);
    ASSERT_TRUE(runQueue());
    // This host is up but its certificate doesn't match, so the transfer ends during the TLS
    // handshake, before any request is sent.
    hosts.m_graphHost = socialtest::peerHost("other");
    m_graph->setHosts(hosts);
    ASSERT_EQ(m_graph->postMessage("m", "", "", "", "", ""), 0);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_listener.m_reports.size(), 3u);
    // A refused connection is status 1 with a result, for message and photo alike, each under its
    // own kind.
    EXPECT_EQ(std::make_pair(m_listener.m_reports[0].kind, m_listener.m_reports[0].status), std::make_pair(2, 1));
    EXPECT_TRUE(m_listener.m_reports[0].hasResult);
    EXPECT_EQ(std::make_pair(m_listener.m_reports[1].kind, m_listener.m_reports[1].status), std::make_pair(3, 1));
    // The other host's server is never spoken to: nothing came back to judge.
    EXPECT_EQ(std::make_pair(m_listener.m_reports[2].kind, m_listener.m_reports[2].status), std::make_pair(2, 4));
    EXPECT_EQ(m_listener.m_reports[2].second, "");
}

TEST_F(SocialServiceTest, APhotoWhoseScreenshotFailsReportsAndSendsNothing)
{
    // Has to be set before the post: the third poll then answers -2 with an empty path.
    m_shot.m_fail = true;
    ASSERT_EQ(m_graph->postPhoto(""), 0);
    ASSERT_TRUE(runQueue());
    ASSERT_EQ(m_listener.m_reports.size(), 1u);
    // Kind 2 although a photo was posted: a failed screenshot is reported in the same way as an
    // unreadable answer, but without a result.
    EXPECT_EQ(std::make_pair(m_listener.m_reports[0].kind, m_listener.m_reports[0].status), std::make_pair(2, 4));
    EXPECT_FALSE(m_listener.m_reports[0].hasResult);
    // notifyShot is for a picture that was delivered; the failed poll doesn't lead to it.
    EXPECT_TRUE(m_shot.m_notified.empty());
    // Only paths under /me/ are counted, so requests of the sign-in wouldn't disturb the zero.
    EXPECT_EQ(received("print(sum(1 for r in requests if r['path'].startswith('/me/')))\n"), "0\n");
}

TEST_F(SocialServiceTest, SignInThroughTheStandInBrowser)
{
    // One way the sign-in can go: the first fields set the scene, while token, shown and minimized
    // are what must come of it.
    struct SignInCase {
        const char* name;
        const char* dialog; // a redirect's tail, or null for a page that needs the player
        bool browser;
        bool hosts;
        bool covers;
        bool token;
        int shown;
        int minimized;
    };
    const SignInCase cases[] = {
        {"straight to the success page", "#access_token=T1&expires_in=60", true, true, true, true, 0, 0},
        {"a page needing the player, full screen", nullptr, true, true, true, false, 1, 1},
        {"a page needing the player, windowed", nullptr, true, true, false, false, 1, 0},
        {"an error redirect",
         "?error_reason=user_denied&error=access_denied&error_description=The+user+denied+your+request.", true, true,
         true, false, 0, 0},
        {"no browser", "#access_token=T1", false, true, true, false, 0, 0},
        {"no hosts", "#access_token=T1", true, false, true, false, 0, 0},
    };
    for (const SignInCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Drops the pages and requests of the case before, so its redirect can't answer for this
        // one.
        vxhttp::FixturePeer::Get().Control("/_fixture/reset", "{}");
        if (test.dialog != nullptr)
            scriptSignIn(test.dialog);
        else
            scriptPage("/dialog/oauth", "<html><form>Allow Zorvan to post?</form></html>");
        scriptPage("/me/feed", R"({"id":"1_2"})");
        // A new browser for each case starts shownCount() at 0 again. It needs its clock set anew,
        // since SetUp gave one only to the first browser.
        m_browser = std::make_unique<platform::browser::StandInBrowserHost>(m_ca);
        m_browser->setClock([this] { return m_now; });
        platform::browser::setBrowserHost(test.browser ? m_browser.get() : nullptr);
        SnsGraph::SocialHosts hosts = m_graph->hosts();
        hosts.m_webHost = test.hosts ? m_host : "";
        m_graph->setHosts(hosts);
        m_covers = test.covers;
        m_minimized = 0;
        m_restored = 0;
        m_listener.m_reports.clear();

        ASSERT_EQ(m_graph->postMessage("m", "", "", "", "", ""), 0);
        ASSERT_TRUE(runQueue());
        // All cases share one graph. The first leaves the token T1 and the second expects none, so
        // a new sign-in must not fall back on an old token.
        EXPECT_EQ(!m_graph->loginTask().accessToken().empty(), test.token);
        EXPECT_EQ(m_graph->loginTask().getState(),
                  test.token ? kz::thread::AsyncTask::StateDone : kz::thread::AsyncTask::StateFailed);
        EXPECT_FALSE(m_graph->loginTask().hasWindow());
        EXPECT_EQ(m_browser->shownCount(), test.shown);
        // The game is minimized only when a page has to be shown and the game covers the screen:
        // the windowed case shows the page too, but leaves the window alone.
        EXPECT_EQ(m_minimized, test.minimized);
        EXPECT_EQ(m_restored, 0);
        ASSERT_EQ(m_listener.m_reports.size(), 1u);
        // Without a token the message is never judged by an answer: the listener hears status 2,
        // with no result, whatever stopped the sign-in.
        EXPECT_EQ(std::make_pair(m_listener.m_reports[0].kind, m_listener.m_reports[0].status),
                  test.token ? std::make_pair(2, 0) : std::make_pair(2, 2));
        EXPECT_EQ(m_listener.m_reports[0].hasResult, test.token);
    }
}

} // namespace
