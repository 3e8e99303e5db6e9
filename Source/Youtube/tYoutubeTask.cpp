/*
 * Signs the player in to the video site and uploads a video, with three HTTP tasks that
 * YoutubeGraph runs through one queue. The first fetches a device code for the player to confirm,
 * the second turns that code or a stored refresh token into an access token, and the third streams
 * the video with it. The tasks share the configured hosts and read each other's results directly,
 * so upload queues the access task ahead of the upload task. Results reach the game through the
 * callback while update is being called.
 */
#include "Source/Youtube/tYoutubeTask.h"

#include "Source/Youtube/tVideoSiteStandIn.h"
#include "Source/Youtube/tYoutubeText.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "platform/os/osDocuments.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <memory>

namespace SnsGraph {

namespace {

constexpr long kConnectTimeoutMs = 30000;
// The sign-in's requests are small: a server that holds one for longer has failed.
constexpr long kOAuthTotalTimeoutMs = 30000;
// An upload has no overall limit, but a transfer that moves nothing for this long has stalled.
constexpr long kStallSeconds = 60;
constexpr const char* kDeviceCodePath = "/o/oauth2/device/code";
constexpr const char* kTokenPath = "/o/oauth2/token";
constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";
// Used when the configuration leaves a namespace out, so the entry still parses.
constexpr const char* kFallbackMediaNamespace = "urn:zorvan:video-site:media";
constexpr const char* kFallbackSiteNamespace = "urn:zorvan:video-site:site";
constexpr const char* kFallbackCategoryScheme = "urn:zorvan:video-site:categories.cat";

// Lets ytJson free the whole parsed tree on each return path.
struct ytJsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using ytJson = std::unique_ptr<cJSON, ytJsonDeleter>;

// The answer as a JSON object; null for anything else. Spaced and compact layouts read alike and
// escapes are decoded.
ytJson ytParseObject(const std::string& text)
{
    ytJson root(cJSON_ParseWithLength(text.data(), text.size()));
    // An array or a bare value is valid JSON too, but the readers below look up members by name;
    // reset frees the tree.
    if (root != nullptr && !cJSON_IsObject(root.get()))
        root.reset();
    return root;
}

// Absent, non-text and empty members all give an empty string, so a caller that must know whether
// a member is there has to look it up itself.
std::string ytString(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) && item->valuestring != nullptr ? std::string(item->valuestring) : std::string();
}

// A number member held to 32 bits; 0 when it is absent or not a number.
int32_t ytNumber(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsNumber(item))
        return 0;
    // The range is tested on the double, because converting one that doesn't fit is undefined.
    // 3000000000 gives 2147483647, and 3599.9 is cut to 3599.
    const double value = item->valuedouble;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A form value, percent-encoded so a token holding "&", "+" or "=" arrives whole.
std::string ytFormValue(CURL* easy, const std::string& value)
{
    // "a+b=c" becomes "a%2Bb%3Dc". The text belongs to libcurl, so it is copied and then released
    // with curl_free. If the encoding fails the value is sent empty.
    char* escaped = curl_easy_escape(easy, value.c_str(), static_cast<int>(value.size()));
    if (escaped == nullptr)
        return std::string();
    std::string text(escaped);
    curl_free(escaped);
    return text;
}

// The address of path on host: https, or plain http to the video site's local stand-in alone, a
// loopback service of the game's own that no proxy stands before. After setCommonOptions.
std::string ytAddress(CURL* easy, const std::string& host, const char* path)
{
    const std::string& plain = HttpSettings::get().m_plainLoopbackHost;
    if (plain.empty() || host != plain || plain.rfind("127.0.0.1:", 0) != 0)
        return "https://" + host + path;
    // Narrows this one handle to plain http and stops it from following a redirect away from the
    // loopback address.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1");
    return "http://" + host + path;
}

// libcurl copies the address but not the body: body must stay unchanged until the transfer ends.
// That is why the callers pass their m_body member and not a local string.
void ytPostBody(CURL* easy, const std::string& address, const std::string& body)
{
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
}

// Returns one of its arguments by reference. A fallback given as a literal becomes a temporary
// string that lives only to the end of the calling expression, so the result must be used there
// and not stored.
const std::string& ytOr(const std::string& text, const std::string& fallback)
{
    return text.empty() ? fallback : text;
}

} // namespace

// Reads any of the site's sign-in answers; members an answer lacks stay empty or 0. Text that is
// not an object comes back with m_isObject unset, which callers must test first.
OAuthAnswer OAuthAnswer::read(const std::string& text)
{
    OAuthAnswer answer;
    const ytJson root = ytParseObject(text);
    if (root == nullptr)
        return answer;
    const cJSON* object = root.get();
    answer.m_isObject = true;
    // Presence alone counts, whatever the member's type, since m_error would be empty for an error
    // that is not text.
    answer.m_hasError = cJSON_GetObjectItemCaseSensitive(object, "error") != nullptr;
    answer.m_error = ytString(object, "error");
    answer.m_deviceCode = ytString(object, "device_code");
    answer.m_userCode = ytString(object, "user_code");
    answer.m_verificationUrl = ytString(object, "verification_url");
    answer.m_accessToken = ytString(object, "access_token");
    answer.m_tokenType = ytString(object, "token_type");
    answer.m_refreshToken = ytString(object, "refresh_token");
    answer.m_expiresIn = ytNumber(object, "expires_in");
    answer.m_interval = ytNumber(object, "interval");
    return answer;
}

// --- The device code.

void AuthrizeAsyncTask::clear()
{
    m_deviceCode.clear();
    m_userCode.clear();
    m_verificationUrl.clear();
    m_interval = 0;
    m_expiresIn = 0;
}

void AuthrizeAsyncTask::report(int32_t status, const YoutubeResult* result)
{
    if (m_callback != nullptr)
        m_callback->onResult(YoutubeSignIn, status, result);
}

void AuthrizeAsyncTask::start()
{
    // Fails at once, with no transfer, and drops a code from an earlier sign-in so that it can't
    // be exchanged later.
    if (!m_hosts.hasOAuth()) {
        clear();
        KZ_LOG_INFO("The video site is not configured: no sign-in\n");
        report(YoutubeFailed, nullptr);
        setState(StateFailed);
        return;
    }
    HttpAsyncTask::start();
    setState(StateRunning);
}

void AuthrizeAsyncTask::setupRequest(CURL* easy)
{
    // Kept in a member because libcurl reads it during the transfer; OnDone clears it.
    m_body = "client_id=" + ytFormValue(easy, m_hosts.m_clientId) + "&scope=" + ytFormValue(easy, m_hosts.m_scope);
    setCommonOptions(easy, kConnectTimeoutMs, kOAuthTotalTimeoutMs);
    ytPostBody(easy, ytAddress(easy, m_hosts.m_oauthHost, kDeviceCodePath), m_body);
}

int32_t AuthrizeAsyncTask::OnDone(int32_t code)
{
    // Cleared before the answer is looked at, so a failed sign-in never leaves the previous code
    // behind.
    clear();
    m_body.clear();
    // Both the task's code and libcurl's result must be good. Otherwise an empty answer takes the
    // same failure path as a malformed one.
    const OAuthAnswer answer = code == 0 && lastResult() == CURLE_OK ? OAuthAnswer::read(response()) : OAuthAnswer();
    if (!answer.m_isObject || answer.m_hasError) {
        KZ_LOG_INFO("The video site gave no sign-in code (%d)\n", code);
        report(YoutubeFailed, nullptr);
        return -1;
    }
    m_deviceCode = answer.m_deviceCode;
    m_userCode = answer.m_userCode;
    m_verificationUrl = answer.m_verificationUrl;
    m_expiresIn = answer.m_expiresIn;
    m_interval = answer.m_interval;
    // The player needs the address and the user code, and the exchange needs the device code, so
    // one missing value makes the others useless. The interval and lifetime may be 0.
    if (m_deviceCode.empty() || m_userCode.empty() || m_verificationUrl.empty()) {
        clear();
        KZ_LOG_INFO("The video site's sign-in answer lacks its codes\n");
        report(YoutubeFailed, nullptr);
        return -1;
    }
    KZ_LOG_INFO("Get youtube authorization information:[%s], [%s], [%d], [%d]\n", m_userCode.c_str(),
                m_verificationUrl.c_str(), m_expiresIn, m_interval);
    YoutubeResult result;
    // Both pointers lead into this task's own strings, which the next clear empties: a callback
    // that needs them later must copy them.
    result.m_first = m_verificationUrl.c_str();
    result.m_second = m_userCode.c_str();
    report(YoutubeDone, &result);
    return 0;
}

// --- The access token.

int64_t AccessAsyncTask::now() const
{
    // A clock set from outside takes precedence and must count in seconds, like m_expiresIn.
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Forgets the waiting device code and the tokens, in memory and in the store; otherwise the next
// upload would load the old refresh token again. m_acquiredAt may stay, since start ignores it
// without an access token.
void AccessAsyncTask::signOut()
{
    m_authorize.clear();
    m_accessToken.clear();
    m_tokenType.clear();
    m_refreshToken.clear();
    m_expiresIn = 0;
    if (m_tokenStore != nullptr)
        m_tokenStore->setRefreshToken("");
}

void AccessAsyncTask::start()
{
    // The cheapest way to a token comes first: keep it, refresh it, then exchange a device code. A
    // token acquired at 1000 for 3600 seconds is kept while now plus the margin is below 4600. A
    // refresh token is preferred to a waiting device code.
    if (!m_accessToken.empty() && m_acquiredAt + m_expiresIn > now() + kMarginSeconds)
        m_mode = ModeKept;
    else if (!m_refreshToken.empty())
        m_mode = ModeRefresh;
    else if (!m_authorize.m_deviceCode.empty())
        m_mode = ModeExchange;
    else
        m_mode = ModeNothing;
    // A kept token needs no request to the sign-in host, so only the two modes that send one are
    // dropped.
    if ((m_mode == ModeExchange || m_mode == ModeRefresh) && !m_hosts.hasOAuth())
        m_mode = ModeNothing;
    KZ_LOG_INFO("void AccessAsyncTask::perform(void)\n");
    // The other two modes have no transfer; update settles them on its next call.
    if (m_mode == ModeExchange || m_mode == ModeRefresh)
        HttpAsyncTask::start();
    setState(StateRunning);
}

// With nothing to offer the task fails and with a kept token it is done, both without the network.
// The base class is updated only in the modes for which start began a transfer.
void AccessAsyncTask::update()
{
    if (isFinished())
        return;
    if (m_mode == ModeNothing)
        setState(StateFailed);
    else if (m_mode == ModeKept)
        setState(StateDone);
    else
        HttpAsyncTask::update();
}

void AccessAsyncTask::setupRequest(CURL* easy)
{
    m_body = "client_id=" + ytFormValue(easy, m_hosts.m_clientId) +
             "&client_secret=" + ytFormValue(easy, m_hosts.m_clientSecret);
    // Relies on the mode chosen in start. The exchange takes its grant type from the
    // configuration, while the refresh always uses the fixed one.
    if (m_mode == ModeExchange)
        m_body += "&code=" + ytFormValue(easy, m_authorize.m_deviceCode) +
                  "&grant_type=" + ytFormValue(easy, m_hosts.m_grantType);
    else
        m_body += "&refresh_token=" + ytFormValue(easy, m_refreshToken) + "&grant_type=refresh_token";
    setCommonOptions(easy, kConnectTimeoutMs, kOAuthTotalTimeoutMs);
    ytPostBody(easy, ytAddress(easy, m_hosts.m_oauthHost, kTokenPath), m_body);
}

// Empties the access token first, so a failure leaves none and the upload behind it won't start.
// An exchange replaces all tokens and spends the device code even if the transfer failed. A
// refresh keeps the refresh token unless code is negative or the site says invalid_grant.
int32_t AccessAsyncTask::OnDone(int32_t code)
{
    // The body held the secret and the tokens: gone with the request.
    m_body.assign(m_body.size(), '\0');
    m_body.clear();
    m_accessToken.clear();
    m_expiresIn = 0;
    const bool transferred = code == 0 && lastResult() == CURLE_OK;
    if (m_mode == ModeExchange) {
        m_tokenType.clear();
        m_refreshToken.clear();
        // A device code is offered to the site once only.
        m_authorize.clear();
        if (!transferred)
            return -1;
        const OAuthAnswer answer = OAuthAnswer::read(response());
        if (!answer.m_isObject || answer.m_hasError)
            return -1;
        m_accessToken = answer.m_accessToken;
        m_tokenType = answer.m_tokenType;
        m_refreshToken = answer.m_refreshToken;
        m_expiresIn = answer.m_expiresIn;
        KZ_LOG_INFO("Get youtube auth polling information: access token of %zu bytes, [%d], [%s], refresh token of "
                    "%zu bytes\n",
                    m_accessToken.size(), m_expiresIn, m_tokenType.c_str(), m_refreshToken.size());
        if (m_accessToken.empty())
            return -1;
        // Stored only once an access token has come with it, so a failed exchange doesn't
        // overwrite the store.
        if (m_tokenStore != nullptr)
            m_tokenStore->setRefreshToken(m_refreshToken.c_str());
    } else {
        m_tokenType.clear();
        // The refresh token is kept here, so a later upload can try again without a new sign-in; a
        // negative code signs out.
        if (code > 0)
            return -1;
        if (code < 0) {
            signOut();
            return -1;
        }
        if (!transferred)
            return -1;
        const OAuthAnswer answer = OAuthAnswer::read(response());
        if (!answer.m_isObject)
            return -1;
        if (answer.m_hasError) {
            // Only this error drops the refresh token. After others it stays for the next attempt.
            if (answer.m_error == "invalid_grant")
                signOut();
            return -1;
        }
        // The refresh token is left out on purpose of the assignments: a refresh answer need not
        // carry one, and the old one stays in use.
        m_accessToken = answer.m_accessToken;
        m_tokenType = answer.m_tokenType;
        m_expiresIn = answer.m_expiresIn;
        KZ_LOG_INFO("Get youtube auth refresh information: access token of %zu bytes, [%d], [%s]\n",
                    m_accessToken.size(), m_expiresIn, m_tokenType.c_str());
        if (m_accessToken.empty())
            return -1;
    }
    // Set on success only; start adds m_expiresIn to it to judge whether the token can be kept.
    m_acquiredAt = now();
    return 0;
}

// --- The upload.

UploadAsyncTask::~UploadAsyncTask()
{
    closeFile();
}

// Can be called repeatedly: the pointer is cleared, so the destructor and the failure paths may
// all call it.
void UploadAsyncTask::closeFile()
{
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
}

void UploadAsyncTask::report(int32_t status, const YoutubeResult* result)
{
    if (m_callback != nullptr)
        m_callback->onResult(YoutubeUpload, status, result);
}

// Searches the text without parsing it, and the order decides. An answer with "<errors>" gives -1
// even if it also says "Token revoked"; only without it does that phrase give -1000. -100 means no
// entry and -101 an entry without a player address.
int32_t UploadAsyncTask::classifyAnswer(const std::string& answer)
{
    if (answer.find("<errors>") != std::string::npos)
        return -1;
    if (answer.find("Token revoked") != std::string::npos)
        return -1000;
    if (answer.find("<entry") == std::string::npos)
        return -100;
    if (answer.find("<media:player url=") == std::string::npos)
        return -101;
    return 0;
}

// Opens the video and builds the text before and after it. All of it is fixed before the transfer,
// because the body's exact length is declared in advance. Returns 0 with the file open at its
// start, or a negative number with it closed: -1 not opened, -2 no size, -3 empty, -4 too large.
int32_t UploadAsyncTask::PrepareRequestInfo()
{
    closeFile();
    m_fileSize = 0;
    m_sent = 0;
    m_prefix.clear();
    m_trailer.clear();
    m_file = std::fopen(m_videoPath.c_str(), "rb");
    if (m_file == nullptr) {
        KZ_LOG_INFO("Can't open file, \"%s\". \n", m_videoPath.c_str());
        return -1;
    }
    if (std::fseek(m_file, 0, SEEK_END) != 0) {
        closeFile();
        KZ_LOG_INFO("Seek file failed.\n");
        return -2;
    }
    const long size = std::ftell(m_file);
    // Goes back to the first byte, where readBody begins; the search for the size left the
    // position at the end.
    if (size < 0 || std::fseek(m_file, 0, SEEK_SET) != 0) {
        closeFile();
        KZ_LOG_INFO("Seek file failed.\n");
        return -2;
    }
    if (size == 0) {
        KZ_LOG_INFO("Video file is no content.\n");
        closeFile();
        return -3;
    }
    // m_fileSize holds 32 bits: 4294967295 bytes still pass, and one more would wrap to 0.
    if (static_cast<uint64_t>(size) > UINT32_MAX) {
        KZ_LOG_INFO("The video file is too large to upload (%ld bytes)\n", size);
        closeFile();
        return -4;
    }
    m_fileSize = static_cast<uint32_t>(size);
    const std::string boundary = kBoundary;
    m_prefix =
        "--" + boundary + "\r\nContent-Type: application/atom+xml; charset=UTF-8\r\n\r\n<?xml version=\"1.0\"?>\r\n";
    m_prefix += std::string("<entry xmlns=\"") + kAtomNamespace + "\" xmlns:media=\"" +
                escapeXml(ytOr(m_hosts.m_mediaNamespace, kFallbackMediaNamespace)) + "\" xmlns:yt=\"" +
                escapeXml(ytOr(m_hosts.m_siteNamespace, kFallbackSiteNamespace)) + "\">\r\n";
    m_prefix += "<media:group>\r\n";
    // Empty texts are left out entirely, so no empty element is sent.
    if (!m_title.empty())
        m_prefix += "<media:title type=\"plain\">" + escapeXml(m_title) + "</media:title>\r\n";
    if (!m_description.empty())
        m_prefix += "<media:description type=\"plain\">" + escapeXml(m_description) + "</media:description>\r\n";
    if (!m_keywords.empty())
        m_prefix += "<media:keywords>" + escapeXml(m_keywords) + "</media:keywords>\r\n";
    m_prefix += "<media:category scheme=\"" + escapeXml(ytOr(m_hosts.m_categoryScheme, kFallbackCategoryScheme)) +
                "\">Games</media:category>\r\n";
    m_prefix += "</media:group>\r\n</entry>\r\n";
    // The blank line ends the second part's headers, and the video's bytes must follow it
    // directly.
    m_prefix += "--" + boundary + "\r\nContent-Type: video/webm\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    m_trailer = "\r\n--" + boundary + "--";
    return 0;
}

// Serves the body as one stream of prefix, file and trailer, with m_sent as the position in it.
// With 800, 1000 and 30 bytes and room for 1024, the first call gives the prefix and 224 file
// bytes, the second 776 and the trailer, and the third returns 0, which ends the body.
size_t UploadAsyncTask::readBody(char* buffer, size_t room)
{
    size_t written = 0;
    const uint64_t fileEnd = m_prefix.size() + uint64_t(m_fileSize);
    while (written < room && m_sent < total()) {
        if (m_sent < m_prefix.size()) {
            const size_t piece = std::min(room - written, size_t(m_prefix.size() - m_sent));
            m_prefix.copy(buffer + written, piece, size_t(m_sent));
            written += piece;
            m_sent += piece;
        } else if (m_sent < fileEnd) {
            const size_t piece = size_t(std::min<uint64_t>(room - written, fileEnd - m_sent));
            // A short read is fine: the loop asks again for the rest. Only a read of nothing ends
            // the upload.
            const size_t got = m_file != nullptr ? std::fread(buffer + written, 1, piece, m_file) : 0;
            if (got == 0) {
                // The file shrank after its size was taken: the body can't be what was declared.
                KZ_LOG_INFO("The video file ended early, the upload is abandoned\n");
                return CURL_READFUNC_ABORT;
            }
            written += got;
            m_sent += got;
        } else {
            const size_t at = size_t(m_sent - fileEnd);
            const size_t piece = std::min(room - written, m_trailer.size() - at);
            m_trailer.copy(buffer + written, piece, at);
            written += piece;
            m_sent += piece;
        }
    }
    return written;
}

// libcurl takes a plain function, so this static one finds its task through the pointer set as
// CURLOPT_READDATA. The room is size times count.
size_t UploadAsyncTask::readFunction(char* buffer, size_t size, size_t count, void* task)
{
    if (task == nullptr)
        return CURL_READFUNC_ABORT;
    return static_cast<UploadAsyncTask*>(task)->readBody(buffer, size * count);
}

void UploadAsyncTask::start()
{
    // Without a token or a site the first update reports.
    if (!hasTransfer() && present() && !m_access.m_accessToken.empty() && PrepareRequestInfo() == 0)
        HttpAsyncTask::start();
    // Set even if no transfer began, so that update runs and reports the reason in one place.
    setState(StateRunning);
}

void UploadAsyncTask::setupRequest(CURL* easy)
{
    // 0 means no overall time limit, since a large video may take long; the low-speed options
    // below catch a stall instead.
    setCommonOptions(easy, kConnectTimeoutMs, 0L);
    m_address = ytAddress(easy, m_hosts.m_uploadHost, kUploadPath);
    curl_easy_setopt(easy, CURLOPT_URL, m_address.c_str());
    // The file's name: after the last slash or backslash.
    const size_t slash = m_videoPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? m_videoPath : m_videoPath.substr(slash + 1);
    // The empty "Expect:" removes the header libcurl would add to a large POST, so the upload
    // doesn't pause for an interim answer. The boundary here must be the one PrepareRequestInfo
    // wrote into the body.
    const std::string lines[] = {
        "Expect:",          "Authorization: Bearer " + m_access.m_accessToken,
        "GData-Version: 2", "X-GData-Key: key=" + m_hosts.m_developerKey,
        "Slug: " + name,    std::string("Content-Type: multipart/related; boundary=\"") + kBoundary + "\"",
    };
    // The append copies each line, so these strings may go, but the list itself must last until
    // the transfer ends.
    for (const std::string& line : lines)
        headers() = curl_slist_append(headers(), line.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // Promises the exact length that readBody has to deliver, which is why a file that ends early
    // aborts the upload.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(total()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &UploadAsyncTask::readFunction);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    // Together these end a transfer that averages below one byte a second for kStallSeconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
}

// Checks in turn that there is a site, a token and a transfer, and reports the first that is
// missing. The token is checked on each call, so signing out during an upload fails it too.
void UploadAsyncTask::update()
{
    if (isFinished())
        return;
    if (!present()) {
        setState(StateFailed);
        report(YoutubeFailed, nullptr);
        return;
    }
    if (m_access.m_accessToken.empty()) {
        setState(StateFailed);
        // A refresh token still held means that getting access failed for now and may work later.
        // Without one, the player has to sign in again.
        report(!m_access.m_refreshToken.empty() ? YoutubeFailed : YoutubeSignInNeeded, nullptr);
        return;
    }
    // By now there is a site and a token, so what is missing is the transfer, for instance because
    // PrepareRequestInfo refused the file.
    if (!hasTransfer()) {
        closeFile();
        setState(StateFailed);
        report(YoutubeFailed, nullptr);
        return;
    }
    HttpAsyncTask::update();
}

int32_t UploadAsyncTask::OnDone(int32_t code)
{
    closeFile();
    m_address.clear();
    const bool succeeded = code == 0 && lastResult() == CURLE_OK;
    const int32_t answer = succeeded ? classifyAnswer(response()) : -1;
    if (m_callback != nullptr) {
        YoutubeResult result;
        if (succeeded && answer == 0) {
            // Points into m_hosts, so the text stays good only while the configuration is
            // unchanged.
            result.m_first = m_hosts.m_homePage.c_str();
            report(YoutubeDone, &result);
        } else if (succeeded && answer == -1000) {
            report(YoutubeSignInNeeded, nullptr);
            m_access.signOut();
        } else if (succeeded && (answer == -100 || answer == -101)) {
            // The site's raw answer goes to the callback, which must copy it to keep it.
            result.m_first = response().c_str();
            report(YoutubeUnexpected, &result);
        } else {
            report(code == TransferTimedOut ? YoutubeTimedOut : YoutubeFailed, nullptr);
        }
    }
    if (!succeeded)
        KZ_LOG_INFO("The video's upload did not reach the site (%d)\n", lastResult());
    // Tells whether the transfer worked, not whether the site accepted the video: a refusal still
    // returns 0 and is told through the callback.
    return succeeded ? 0 : -1;
}

// --- The service.

YoutubeGraph::YoutubeGraph()
    : m_queue(kQueueCapacity), m_authorize(m_hosts), m_access(m_hosts, m_authorize), m_upload(m_hosts, m_access)
{
}

YoutubeGraph::~YoutubeGraph()
{
    stopLocalSite();
}

void YoutubeGraph::setDataCallback(IYoutubeDataCallback* store)
{
    // The pointer is kept, not the object: the store must outlive its use here. Null is allowed
    // and means nothing is saved.
    m_access.m_tokenStore = store;
}

void YoutubeGraph::setCallback(IYoutubeCallback* callback)
{
    // The access task gets no callback; its failure shows when the upload after it finds no token.
    m_authorize.m_callback = callback;
    m_upload.m_callback = callback;
}

void YoutubeGraph::update()
{
    // The queued tasks advance here, so this has to be called regularly while one is under way.
    m_queue.process();
}

bool YoutubeGraph::isLocal(const std::string& host)
{
    return host == kLocalHost;
}

void YoutubeGraph::startLocalSite()
{
    // Once the placeholder has been replaced by a real address, neither host matches and later
    // calls return here.
    if (!isLocal(m_hosts.m_oauthHost) && !isLocal(m_hosts.m_uploadHost))
        return;
    if (m_localSite == nullptr)
        m_localSite = std::make_unique<VideoSiteStandIn>();
    if (!m_localSite->isRunning() && !m_localSite->start(platform::os::getDocumentsFolder()))
        KZ_LOG_WARNING("The video site's local stand-in did not start: sharing videos fails\n");
    const std::string host = m_localSite->isRunning() ? m_localSite->host() : std::string();
    HttpSettings::get().m_plainLoopbackHost = host;
    for (std::string* configured : {&m_hosts.m_oauthHost, &m_hosts.m_uploadHost})
        if (isLocal(*configured))
            *configured = host;
}

void YoutubeGraph::stopLocalSite()
{
    if (m_localSite == nullptr)
        return;
    // The placeholders go back first, since stop clears the address they are compared with. The
    // next startLocalSite can then fill in the new port.
    for (std::string* configured : {&m_hosts.m_oauthHost, &m_hosts.m_uploadHost})
        if (m_localSite->isRunning() && *configured == m_localSite->host())
            *configured = kLocalHost;
    m_localSite->stop();
    HttpSettings::get().m_plainLoopbackHost.clear();
}

// Returns -1 while earlier work is queued, because the task objects are reused and hold a single
// request's state. 0 means queued, not signed in.
int32_t YoutubeGraph::authorize()
{
    if (!m_queue.isEmpty())
        return -1;
    startLocalSite();
    m_authorize.setState(kz::thread::AsyncTask::StateNew);
    m_queue.push(&m_authorize);
    return 0;
}

void YoutubeGraph::readMetadata()
{
    if (m_metadataRead)
        return;
    std::optional<std::string> text;
    if (m_readFile) {
        text = m_readFile(kMetadataPath);
    } else if (kz::file::g_fileManager != nullptr) {
        std::unique_ptr<kz::file::File> file(
            kz::file::g_fileManager->openFile(kz::String(kMetadataPath), kz::file::FILE_MODE_READ, false));
        if (file != nullptr) {
            std::string bytes(file->getSize(), '\0');
            // Cut to what was really read, so a short read leaves no zero bytes at the end.
            bytes.resize(file->read(bytes.data(), static_cast<uint32_t>(bytes.size())));
            text = std::move(bytes);
        }
    }
    if (!text)
        return;
    // Set once the file has been read, even if it then proves malformed. A file that couldn't be
    // read is looked for again at the next upload.
    m_metadataRead = true;
    const ytJson meta = ytParseObject(*text);
    if (meta == nullptr) {
        KZ_LOG_INFO("The video metadata file is not a JSON object: the menus' texts are used\n");
        return;
    }
    // These append, so running them twice would double the texts; m_metadataRead prevents that.
    m_metaTitle += ytString(meta.get(), "title");
    m_metaDescription += ytString(meta.get(), "description");
    m_metaKeywords += ytString(meta.get(), "keywords");
}

// Queues the access task and then the upload, which uses the token the first one leaves. Returns
// -1 and changes nothing while the queue is busy; 0 means only that both are queued.
int32_t YoutubeGraph::upload(const char* videoPath, const char* title, const char* description, const char* keywords)
{
    if (!m_queue.isEmpty())
        return -1;
    startLocalSite();
    // The refresh token is loaded anew from the store for each upload, so without a store it
    // doesn't outlast the upload that obtained it. The access token is left alone, so it can still
    // be kept.
    m_access.m_tokenType.clear();
    m_access.m_refreshToken.clear();
    if (m_access.m_tokenStore != nullptr)
        m_access.m_refreshToken = m_access.m_tokenStore->getRefreshToken().getData();
    m_access.setState(kz::thread::AsyncTask::StateNew);
    m_queue.push(&m_access);
    readMetadata();
    // A text from the metadata file wins over the caller's, and a null argument counts as empty.
    const auto pick = [](const std::string& meta, const char* given) {
        return !meta.empty() ? meta : std::string(given != nullptr ? given : "");
    };
    m_upload.m_videoPath = videoPath != nullptr ? videoPath : "";
    m_upload.m_title = pick(m_metaTitle, title);
    m_upload.m_description = pick(m_metaDescription, description);
    m_upload.m_keywords = pick(m_metaKeywords, keywords);
    m_upload.setState(kz::thread::AsyncTask::StateNew);
    m_queue.push(&m_upload);
    return 0;
}

void YoutubeGraph::signOut()
{
    m_access.signOut();
}

YoutubeGraph* getYoutubeGraph()
{
    static YoutubeGraph graph;
    return &graph;
}

} // namespace SnsGraph
