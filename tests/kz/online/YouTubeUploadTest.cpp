// The video upload against the HTTP peer: the multipart body and its Atom entry as python's email
// parser and ElementTree read them, the request headers in order, the answers that count as an
// upload, and the failures before anything is sent.

#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"

#include "kz/online/youtube/kzEscapeXml.h"
#include "kz/online/youtube/kzGMVYouTubeClient.h"

#include "tests/support/PythonOracle.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace youtube_upload {

using kz::online::gmvYouTubeClient;

// script() ties its canned answers to this path, so it has to equal the path the client posts to.
constexpr const char* kFeed = "/feeds/api/users/default/uploads";
// ElementTree spells a qualified name as the namespace in braces followed by the local name, so
// kAtom + "entry" is the root tag exactly as the checker prints it.
constexpr const char* kAtom = "{http://www.w3.org/2005/Atom}";
constexpr const char* kMedia = "{http://search.yahoo.com/mrss/}";

// The path as the upload takes it.
std::u16string widePath(const std::string& path)
{
    // Each byte becomes one UTF-16 unit without any decoding, so this is right only for ASCII
    // paths. A name with other characters has to be given as a u"" literal, as the accented case
    // below does.
    return std::u16string(path.begin(), path.end());
}

// The peer and the client's upload host are shared by every test of the process, while the folder
// and the client object are fresh for each. The constructor therefore resets the peer and points
// the static host at it, and the destructor clears the host, so a test may change the host without
// restoring it.
class YouTubeUploadTest : public testing::Test {
protected:
    YouTubeUploadTest()
    {
        // A fatal ASSERT returns from its function, which a constructor does not allow, hence
        // EXPECT.
        EXPECT_TRUE(peer().IsReady());
        // Checks such as "uploads":1 and the empty request list hold only if nothing is left over
        // from an earlier test.
        peer().Control("/_fixture/reset");
        gmvYouTubeClient::setUploadHost(peer().Url("").c_str());
        gmvYouTubeClient::setUploadProxy(nullptr);
    }
    ~YouTubeUploadTest() override { gmvYouTubeClient::setUploadHost(nullptr); }

    static vxhttp::FixturePeer& peer() { return vxhttp::FixturePeer::Get(); }
    static void script(int status, int stallMs = 0)
    {
        // A failure here returns from script() alone; the calling test records it and runs on.
        ASSERT_TRUE(peer().Script("{\"path\": \"" + std::string(kFeed) + "\", \"status\": " + std::to_string(status) +
                                  ", \"body\": \"<ok/>\", \"stall_ms\": " + std::to_string(stallMs) + "}"));
    }
    // A video file of the given bytes.
    std::string video(const std::string& bytes, const char* name = "ride.webm")
    {
        const std::string path = (std::filesystem::path(m_folder.path()) / name).string();
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before its path is returned. Binary mode and the string's own length keep line ends and
        // zero bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // What the checker read of the last upload the peer received.
    std::string checked()
    {
        const std::string listing = (std::filesystem::path(m_folder.path()) / "requests.json").string();
        std::ofstream(listing) << peer().Control("/_fixture/requests");
        // The script finds the listing's path in sys.argv[1], as if started from a command line.
        // The path goes unescaped into a single-quoted Python literal, so it must hold no quote or
        // backslash.
        return zvtest::runPython("import runpy, sys\nsys.argv = ['check', '" + listing + "']\nrunpy.run_path('" +
                                 std::string(ZV_SOURCE_DIR) + "/tests/kz/online/upload_check.py')\n");
    }

    zvtest::ScratchFolder m_folder{"youtube_upload"};
    gmvYouTubeClient m_client;
};

// The rule shown by the table is that an "&" survives only at the start of a complete hexadecimal
// reference to a character that can exist. Any other "&" becomes "&amp;", even one that already
// begins "&amp;", so escaping a text twice can change it again.
TEST(EscapeXmlTest, MarkupAndControlBytesAreEscapedWellFormedReferencesKept)
{
    const struct {
        const char* m_text;
        const char* m_escaped;
    } cases[] = {
        {"a<b & c", "a&lt;b &amp; c"},
        {"&#x41;", "&#x41;"},
        {"tab\there", "tab&#x09;here"},
        {"\"q\" 'a' >", "&quot;q&quot; &apos;a&apos; &gt;"},
        {"\n\r\x7F", "&#x0A;&#x0D;\x7F"},
        // Control characters XML cannot carry at all.
        {"\x01\x0B\x1F", "&#xFFFD;&#xFFFD;&#xFFFD;"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        // A reference XML could not read is no reference: its "&" is escaped.
        {"&#x;", "&amp;#x;"},
        {"&#xZZ;", "&amp;#xZZ;"},
        {"&#x41", "&amp;#x41"},
        {"&#x0;", "&amp;#x0;"},
        {"&#x1234567;", "&amp;#x1234567;"},
        {"&#x10FFFF;&amp;", "&#x10FFFF;&amp;amp;"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kz::online::escapeXml(c.m_text), c.m_escaped) << c.m_text;
    // A null text counts as an empty one, which lets upload() be called without a title or
    // description.
    EXPECT_EQ(kz::online::escapeXml(nullptr), "");
}

// Follows one upload from end to end: what the client prints, the headers, the entry as an XML
// parser reads it, and the file's bytes by their digest.
TEST_F(YouTubeUploadTest, TheBodyCarriesTheEntryAndTheFileWithTheHeadersInOrder)
{
    script(201);
    // The file holds a line that starts with the very boundary the Content-Type announces,
    // followed by more text. A body cut at that point would fail the digest and size checks at the
    // end.
    std::string bytes = "webm\r\n--Rk4tLw9ZqBv2 inside";
    // The zero bytes catch any handling of the file as a C string, and the length exceeds 64 KiB.
    // In all the file has 27 + 70000 + 5 = 70032 bytes.
    bytes += std::string(70000, '\0') + "\xFF end";
    const std::string path = video(bytes);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_client.upload("ride.webm", widePath(path).c_str(), "a<b & c", "x &#x41; y\tz", "bike, track",
                                "Sports"));
    // Comparing the whole output also shows that a successful upload prints nothing besides this
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The file '" + path + "' was opened\n");
    EXPECT_FALSE(m_client.isUploading());

    // The checker prints compact JSON: its pieces are looked for as text.
    const std::string text = checked();
    // The comma after a count keeps "uploads":1 from matching 10 or 12. The authorization and key
    // values end right after "Bearer " and "key=", since the test configures neither credential.
    for (const std::string& expected :
         {std::string("\"uploads\":1,"), std::string("\"defects\":0,"), std::string("\"multipart\":true,"),
          std::string("\"epilogue_ok\":true"), std::string("\"authorization\":\"Bearer \""),
          std::string("\"gdata-version\":\"2\""), std::string("\"x-gdata-key\":\"key=\""),
          std::string("\"slug\":\"ride.webm\""),
          std::string("\"content-type\":\"multipart/related; boundary=\\\"Rk4tLw9ZqBv2\\\"\""),
          std::string("\"expect\":null"),
          // The announced length: the entry's head, the file and the tail, without chunking.
          "\"content-length\":\"" +
              std::to_string(m_client.buildEntryHead("a<b & c", "x &#x41; y\tz", "bike, track", "Sports").size() +
                             bytes.size() + gmvYouTubeClient::buildTail().size()) +
              "\""})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Ours in the order they were given.
    const std::size_t names = text.find("\"header_names\":[");
    ASSERT_NE(names, std::string::npos) << text;
    // Cutting at the first closing bracket leaves only the array of names, so a header name
    // elsewhere in the JSON cannot be taken for a position here.
    const std::string listed = text.substr(names, text.find(']', names) - names);
    std::vector<std::size_t> positions;
    for (const char* ours : {"\"Authorization\"", "\"GData-Version\"", "\"X-GData-Key\"", "\"Slug\"", "\"Content-Type\""})
        positions.push_back(listed.find(ours));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << listed;
    // The order check alone would miss an absent last header: npos is the largest size_t, so
    // positions such as 5, 20, 31, 50, npos still count as sorted.
    EXPECT_EQ(std::count(positions.begin(), positions.end(), std::string::npos), 0) << listed;

    const std::string& parts = text;
    EXPECT_NE(parts.find("\"type\":\"application/atom+xml\""), std::string::npos) << parts;
    EXPECT_NE(parts.find("\"charset\":\"UTF-8\""), std::string::npos);
    EXPECT_NE(parts.find(std::string("\"root\":\"") + kAtom + "entry\""), std::string::npos) << parts;
    // The title comes back with its plain "<" and "&", which shows that it was escaped once and
    // only once on the way out.
    EXPECT_NE(parts.find(std::string("[\"") + kMedia + "title\",{\"type\":\"plain\"},\"a<b & c\"]"), std::string::npos)
        << parts;
    // The reference &#x41; was passed through and resolved to "A" by the parser, and the tab
    // survived as a character reference. The doubled backslash matches the JSON spelling of that
    // tab.
    EXPECT_NE(parts.find(std::string("[\"") + kMedia + "description\",{\"type\":\"plain\"},\"x A y\\tz\"]"),
              std::string::npos)
        << parts;
    EXPECT_NE(parts.find(std::string("[\"") + kMedia + "keywords\",{},\"bike, track\"]"), std::string::npos) << parts;
    EXPECT_NE(parts.find(std::string("[\"") + kMedia +
                         "category\",{\"scheme\":\"http://gdata.youtube.com/schemas/2007/categories.cat\"},\"Sports\"]"),
              std::string::npos)
        << parts;
    // No extra text from the back end: no developer tag.
    EXPECT_EQ(parts.find("developertags.cat"), std::string::npos);
    EXPECT_NE(parts.find("\"type\":\"application/octet-stream\",\"encoding\":\"binary\""), std::string::npos) << parts;
    // The expected digest is taken from the file on disk, independently of the client, and
    // compared with that of the part the peer received.
    const std::string digest = zvtest::runPython("import hashlib, sys\nsys.stdout.write(hashlib.sha256(open('" + path +
                                                 "', 'rb').read()).hexdigest())\n");
    EXPECT_NE(parts.find("\"sha256\":\"" + digest + "\",\"size\":" + std::to_string(bytes.size())), std::string::npos)
        << digest;
}

// The null title, description, keywords and category are accepted, so the result depends on the
// answer's status alone. A redirect counts as a failure just like 400 or 500.
TEST_F(YouTubeUploadTest, OnlyASuccessfulAnswerIsAnUpload)
{
    const std::string path = video("frames");
    for (const auto& [status, uploaded] : {std::pair{200, true}, std::pair{201, true}, std::pair{302, false},
                                           std::pair{400, false}, std::pair{403, false}, std::pair{500, false}}) {
        script(status);
        testing::internal::CaptureStdout();
        EXPECT_EQ(m_client.upload("s", widePath(path).c_str(), nullptr, nullptr, nullptr, nullptr), uploaded) << status;
        testing::internal::GetCapturedStdout();
    }
    // No server: a transfer error.
    gmvYouTubeClient::setUploadHost("http://127.0.0.1:1");
    testing::internal::CaptureStdout();
    // The path is the one that uploaded successfully above, so the refusal can come only from the
    // changed host.
    EXPECT_FALSE(m_client.upload("s", widePath(path).c_str(), nullptr, nullptr, nullptr, nullptr));
    testing::internal::GetCapturedStdout();
}

// The expected output of each row also fixes the order of the checks: the file is opened first,
// then its size is read, and the host is looked at last.
TEST_F(YouTubeUploadTest, FailuresBeforeTheTransferSendNothing)
{
    script(201);
    const std::string empty = video("", "empty.webm");
    const std::string missing = (std::filesystem::path(m_folder.path()) / "missing.webm").string();
    const std::string present = video("x");
    // A null m_host leaves the current host in place, while "" really sets an empty one. That
    // setting stays for the rows after it, so the row with the empty host has to come last.
    const struct {
        std::string m_path;
        const char* m_host;
        std::string m_printed;
    } cases[] = {
        {empty, nullptr, "The file '" + empty + "' was opened\nget size failed\n"},
        {missing, nullptr, "The file '" + missing + "' was not opened\n"},
        {present, "", "The file '" + present + "' was opened\nNo video upload host is configured\n"},
    };
    for (const auto& c : cases) {
        if (c.m_host != nullptr)
            gmvYouTubeClient::setUploadHost(c.m_host);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(m_client.upload("s", widePath(c.m_path).c_str(), "t", nullptr, nullptr, nullptr));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.m_printed);
    }
    // This must stand before the accented upload below, which does reach the peer.
    EXPECT_EQ(peer().Control("/_fixture/requests"), "[]");
    // Names outside ASCII reach the file system as UTF-8.
    gmvYouTubeClient::setUploadHost(peer().Url("").c_str());
    // The bytes C3 B0 are the UTF-8 form of U+00F0, so this narrow name and the wide one on the
    // next line mean the same file.
    const std::string accented = video("bytes", "ri\xC3\xB0ing.webm");
    const std::u16string wide = widePath(m_folder.path()) + u"/ri\u00F0ing.webm";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_client.upload("s", wide.c_str(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The file '" + accented + "' was opened\n");
}

// The first upload runs on its own thread and is held open by the peer's delay, while this thread
// tries a second one on the same client.
TEST_F(YouTubeUploadTest, ASecondUploadWhileOneRunsIsRefused)
{
    script(201, 800);
    const std::string path = video("frames");
    std::atomic<bool> first{false};
    testing::internal::CaptureStdout();
    // The lambda works on the test's own variables by reference, so the thread has to be joined
    // before they go out of scope.
    std::thread uploader([&] { first = m_client.upload("s", widePath(path).c_str(), nullptr, nullptr, nullptr, nullptr); });
    // The peer holds its answer 800 ms: once it has the request, the first upload is running.
    EXPECT_EQ(peer().Control("/_fixture/wait", "{\"requests\": 1}"), "1");
    EXPECT_TRUE(m_client.isUploading());
    EXPECT_FALSE(m_client.upload("s", widePath(path).c_str(), nullptr, nullptr, nullptr, nullptr));
    // Joining before the capture ends keeps the first upload from printing while the output is
    // collected, and makes its result final before it is read.
    uploader.join();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(first);
    // One upload at the peer shows that the refused call sent no request of its own.
    EXPECT_NE(checked().find("\"uploads\":1,"), std::string::npos);
}

} // namespace youtube_upload
