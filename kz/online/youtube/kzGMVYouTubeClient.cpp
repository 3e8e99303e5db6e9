/*
 * Obtains a YouTube user code and an access token through the back end's service, and uploads a
 * video with libcurl as one multipart POST. The two service calls are asynchronous: each gets a
 * context and pointers to members for its answers, and whichever poll first sees the call ended,
 * processAsyncOperations or the matching result method, releases the context. The upload blocks
 * its caller and streams an XML head, the file and a closing boundary through one read position.
 * It sends the token, key and extra text of the token call, so that call must have succeeded
 * first.
 */
#include "kz/online/youtube/kzGMVYouTubeClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/online/youtube/kzEscapeXml.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/ZorvanPC/YouTube/YouTubeService.h"

#include <curl/curl.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace kz::online {

namespace {

// Holds the first client constructed, until that client is destroyed.
std::atomic<gmvYouTubeClient*> g_instance{nullptr};
std::atomic<bool> g_saveResponses{false};

// Guards the two strings below; readers copy what they need and let go before any transfer.
std::mutex g_configMutex;
std::string g_uploadHost;
std::string g_uploadProxy;

constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr const char* kMediaNamespace = "http://search.yahoo.com/mrss/";
constexpr const char* kSiteSchema = "http://gdata.youtube.com/schemas/2007";
constexpr const char* kCrLf = "\r\n";

// One optional element of the entry's media group: four spaces, the tag with its attributes, the
// escaped text, the end tag.
void appendElement(std::string& out, const char* tag, const std::string& attributes, const char* text)
{
    // A null or empty text leaves the whole element out of the entry.
    if (text == nullptr || *text == '\0')
        return;
    out += std::string("    <") + tag + attributes + ">" + escapeXml(text) + "</" + tag + ">" + kCrLf;
}

// Serves what remains of a text region at the read position.
std::size_t serveText(const std::string& text, uint64_t offset, char* buffer, std::size_t room)
{
    // The offset must not lie beyond the text, or the unsigned subtraction would wrap. A text of
    // 300 bytes at offset 290 with room for 64 gives 10.
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(room, text.size() - offset));
    text.copy(buffer, count, static_cast<std::size_t>(offset));
    return count;
}

// The transfer goes back to the start of the body (a redirection repeats the POST).
int seekCallback(void* data, curl_off_t offset, int origin)
{
    auto* state = static_cast<gmvYouTubeClient::UploadState*>(data);
    const uint64_t total = state->headLength + state->fileSize + state->tailLength;
    // Only absolute positions within the body are accepted. CANTSEEK, unlike FAIL, leaves libcurl
    // free to look for another way.
    if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > total)
        return CURL_SEEKFUNC_CANTSEEK;
    state->readPosition = static_cast<uint64_t>(offset);
    // Maps the body position to a file position, held between 0 and the file size. With a head of
    // 500 and a file of 1000 bytes, offset 100 gives 0, 700 gives 200 and 1520 gives 1000. Taking
    // the larger value first keeps the unsigned subtraction from wrapping.
    const uint64_t fileOffset = std::min(std::max(state->readPosition, state->headLength) - state->headLength, state->fileSize);
    return std::fseek(state->file, static_cast<long>(fileOffset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

} // namespace

gmvYouTubeClient::gmvYouTubeClient()
{
    gmvYouTubeClient* none = nullptr;
    // The exchange succeeds only while no client is registered, so a second client leaves the
    // first in place.
    g_instance.compare_exchange_strong(none, this);
}

gmvYouTubeClient::~gmvYouTubeClient()
{
    gmvYouTubeClient* self = this;
    // Unregisters this client only if it is the registered one.
    g_instance.compare_exchange_strong(self, nullptr);
    if (m_authorizeContext != nullptr)
        m_authorizeContext->Release();
    if (m_tokenContext != nullptr)
        m_tokenContext->Release();
    delete m_service;
}

gmvYouTubeClient* gmvYouTubeClient::getInstance()
{
    return g_instance.load();
}

void gmvYouTubeClient::setUploadHost(const char* host)
{
    const std::lock_guard<std::mutex> lock(g_configMutex);
    g_uploadHost = host != nullptr ? host : "";
}

void gmvYouTubeClient::setUploadProxy(const char* proxy)
{
    const std::lock_guard<std::mutex> lock(g_configMutex);
    g_uploadProxy = proxy != nullptr ? proxy : "";
}

std::string gmvYouTubeClient::getUploadUrl()
{
    const std::lock_guard<std::mutex> lock(g_configMutex);
    if (g_uploadHost.empty())
        return {};
    // A host that names its own scheme keeps it; any other gets https.
    const std::string scheme = g_uploadHost.find("://") == std::string::npos ? "https://" : "";
    return scheme + g_uploadHost + kUploadPath;
}

void gmvYouTubeClient::setSaveResponses(bool save)
{
    g_saveResponses.store(save);
}

bool gmvYouTubeClient::init()
{
    if (!OnlineClient::init())
        return false;
    // The service is made once and survives deinit, so a later init uses it again. Calls stay
    // refused until onLogin sets the flag.
    if (m_service == nullptr)
        m_service = new Vexmar::YouTubeService(kProtocolId);
    m_loggedIn = false;
    KZ_LOG_INFO("gmvYouTubeClient Initialize Complete\n");
    return true;
}

void gmvYouTubeClient::deinit()
{
    m_loggedIn = false;
    KZ_LOG_INFO("gmvYouTubeClient Shutdown Complete\n");
}

void gmvYouTubeClient::onLogin(Vexmar::Credentials* credentials)
{
    // Null credentials are passed on to the service as well, and the flag then turns the calls
    // off.
    if (m_service != nullptr)
        m_service->Bind(credentials);
    m_loggedIn = credentials != nullptr;
}

gmvYouTubeClient::Finished gmvYouTubeClient::finishCall(Vexmar::ProtocolCallContext*& context, bool authorize)
{
    // The context must not be null. A pending call is left as it is; an ended one is logged,
    // released and its member set to null through the reference, so each call is collected once.
    const Vexmar::CallContext::State state = context->GetState();
    if (state == Vexmar::CallContext::CallInProgress)
        return Finished::Pending;
    const bool success = state == Vexmar::CallContext::CallSuccess;
    if (!success)
        KZ_LOG_INFO("Youtube CallAuthorize maybe failed : outcome is 0x%x\n",
                    static_cast<uint32_t>(context->GetOutcome().GetReturnCode()));
    else if (authorize)
        KZ_LOG_INFO("Youtube CallAuthorize return : code[%s] url[%s] interval[%d] expired_in[%d]\n", m_userCode.CStr(),
                    m_verificationUrl.CStr(), static_cast<int>(m_interval), static_cast<int>(m_codeLifetime));
    else
        // The token and the developer key are secrets: only whether they came is shown.
        KZ_LOG_INFO("Youtube GetAccessToken return : token[%s] expired_in[%d] developkey[%s] extra[%s]\n",
                    m_accessToken.GetLength() != 0 ? "****" : "", static_cast<int>(m_tokenLifetime),
                    m_developerKey.GetLength() != 0 ? "****" : "", m_extra.CStr());
    context->Release();
    context = nullptr;
    return success ? Finished::Success : Finished::Failure;
}

void gmvYouTubeClient::processAsyncOperations()
{
    if (!m_loggedIn)
        return;
    // The outcome is not needed here: the answers are in the members, and collecting the call
    // frees its context.
    if (m_authorizeContext != nullptr)
        finishCall(m_authorizeContext, true);
    if (m_tokenContext != nullptr)
        finishCall(m_tokenContext, false);
}

int32_t gmvYouTubeClient::CallAuthorize()
{
    if (!m_loggedIn)
        return -3;
    if (m_service == nullptr)
        return -1;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // A code still within its lifetime is kept: one requested at second 1000 with a lifetime of
    // 1800 is reused until 2800. While no code has arrived the lifetime is 0, so the test does not
    // hold and a new request goes out.
    if (m_lastAuthorizeTime > 0 && now - m_lastAuthorizeTime < static_cast<int64_t>(m_codeLifetime))
        return 0;
    // The reset also zeroes the request time, so the new time has to be stored after it.
    resetAuthorize();
    m_lastAuthorizeTime = now;
    if (m_authorizeContext != nullptr)
        m_authorizeContext->Release();
    m_authorizeContext = new Vexmar::ProtocolCallContext();
    return m_service->CallAuthorize(m_authorizeContext, &m_userCode, &m_verificationUrl, &m_interval, &m_codeLifetime,
                                    &m_authorizeStamp)
               ? 0
               : -2;
}

int32_t gmvYouTubeClient::GetAsynAuthorizeResult()
{
    if (!m_loggedIn)
        return -3;
    // A lifetime other than 0 means the code has arrived, even when processAsyncOperations
    // collected the call and the context is already null.
    if (m_codeLifetime != 0)
        return 0;
    if (m_authorizeContext == nullptr)
        return -1;
    switch (finishCall(m_authorizeContext, true)) {
    case Finished::Pending: return 1;
    case Finished::Success: return 0;
    default: return -2;
    }
}

int32_t gmvYouTubeClient::CallGetAccessToken()
{
    if (!m_loggedIn)
        return -4;
    // One token call at a time: a new one is refused until the last has been collected.
    if (m_tokenContext != nullptr)
        return -1;
    if (m_service == nullptr)
        return -2;
    m_tokenContext = new Vexmar::ProtocolCallContext();
    return m_service->GetAccessToken(m_tokenContext, &m_accessToken, &m_tokenLifetime, &m_tokenStamp, &m_developerKey,
                                     &m_extra)
               ? 0
               : -3;
}

int32_t gmvYouTubeClient::GetAsynAccesseResult()
{
    if (!m_loggedIn)
        return -3;
    if (m_tokenContext == nullptr)
        return -1;
    // 1 asks the caller to poll again, 0 means the token has arrived, and -2 that the call failed.
    switch (finishCall(m_tokenContext, false)) {
    case Finished::Pending: return 1;
    case Finished::Success: return 0;
    default: return -2;
    }
}

int32_t gmvYouTubeClient::getAccessTokenInfo(Vexmar::String& token, uint32_t& lifetime, Vexmar::String& developerKey)
{
    if (!m_loggedIn)
        return -1;
    // These are the members as the token call left them; the lifetime is the one the service gave,
    // not the time that remains.
    token = m_accessToken;
    lifetime = m_tokenLifetime;
    developerKey = m_developerKey;
    return 0;
}

int32_t gmvYouTubeClient::getAuthorizeInfo(Vexmar::String& userCode, Vexmar::String& verificationUrl)
{
    if (!m_loggedIn)
        return -1;
    userCode = m_userCode;
    verificationUrl = m_verificationUrl;
    return 0;
}

void gmvYouTubeClient::resetAuthorize()
{
    m_lastAuthorizeTime = 0;
    m_userCode = Vexmar::String();
    m_verificationUrl = Vexmar::String();
    m_interval = 0;
    // The zero lifetime marks the code as absent, both for the reuse test in CallAuthorize and for
    // GetAsynAuthorizeResult.
    m_codeLifetime = 0;
}

std::string gmvYouTubeClient::buildEntryHead(const char* title, const char* description, const char* keywords,
                                             const char* category) const
{
    // The first part of the multipart body is the Atom entry. A second line end after the header
    // makes the empty line that separates headers from content.
    std::string head = std::string("--") + kBoundary + kCrLf + "Content-Type: application/atom+xml; charset=UTF-8" +
                       kCrLf + kCrLf + "<?xml version=\"1.0\"?>" + kCrLf;
    head += std::string("<entry xmlns=\"") + kAtomNamespace + "\" xmlns:media=\"" + kMediaNamespace + "\" xmlns:yt=\"" +
            kSiteSchema + "\">" + kCrLf;
    head += std::string("  <media:group>") + kCrLf;
    appendElement(head, "media:title", " type=\"plain\"", title);
    appendElement(head, "media:description", " type=\"plain\"", description);
    appendElement(head, "media:keywords", "", keywords);
    appendElement(head, "media:category", std::string(" scheme=\"") + kSiteSchema + "/categories.cat\"", category);
    // The extra text from the token call travels as a developer tag, and is left out when empty.
    appendElement(head, "media:category", std::string(" scheme=\"") + kSiteSchema + "/developertags.cat\"",
                  m_extra.CStr());
    head += std::string("  </media:group>") + kCrLf + "</entry>" + kCrLf;
    // The head ends with the second part's headers and their empty line, so the first byte of the
    // file must follow directly.
    head += std::string("--") + kBoundary + kCrLf + "Content-Type: application/octet-stream" + kCrLf +
            "Content-Transfer-Encoding: binary" + kCrLf + kCrLf;
    return head;
}

std::string gmvYouTubeClient::buildTail()
{
    // The leading line end belongs to the boundary, not to the file, and the two closing dashes
    // end the multipart body.
    return std::string(kCrLf) + "--" + kBoundary + "--";
}

bool gmvYouTubeClient::upload(const char* slug, const char16_t* path, const char* title, const char* description,
                              const char* keywords, const char* category)
{
    // The exchange sets the flag and returns its old value in one step, so of two concurrent
    // uploads one is refused before it touches the shared m_upload. A null path is refused first
    // and leaves the flag alone.
    if (path == nullptr || m_uploading.exchange(true))
        return false;
    const bool ok = uploadFile(slug, path, title, description, keywords, category);
    // uploadFile has closed the file on each of its returns by now, so the next upload may take
    // over the state.
    m_uploading.store(false);
    return ok;
}

bool gmvYouTubeClient::uploadFile(const char* slug, const char16_t* path, const char* title, const char* description,
                                  const char* keywords, const char* category)
{
    UploadState& state = m_upload;
    String name;
    name.assign(path, 2);
    state.file = std::fopen(name.getData(), "rb");
    if (state.file == nullptr) {
        std::printf("The file '%s' was not opened\n", name.getData());
        return false;
    }
    std::printf("The file '%s' was opened\n", name.getData());
    if (std::fseek(state.file, 0, SEEK_END) != 0) {
        std::printf("Fseek failed\n");
        closeFile();
        return false;
    }
    const long size = std::ftell(state.file);
    // An empty file is refused in the same way as a failed size query.
    if (size <= 0) {
        std::printf("get size failed\n");
        closeFile();
        return false;
    }
    if (std::fseek(state.file, 0, SEEK_SET) != 0) {
        std::printf("Fseek failed\n");
        closeFile();
        return false;
    }
    state.fileSize = static_cast<uint64_t>(size);
    // Both texts are built before the transfer because their lengths are part of the announced
    // body size, and the callbacks use them to find the region a position falls in.
    state.head = buildEntryHead(title, description, keywords, category);
    state.headLength = state.head.size();
    state.tail = buildTail();
    state.tailLength = state.tail.size();

    const std::string url = getUploadUrl();
    if (url.empty()) {
        std::printf("No video upload host is configured\n");
        closeFile();
        return false;
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        closeFile();
        return false;
    }
    state.transfer = handle;
    std::string proxy;
    {
        // The proxy is copied so that the lock is not held through the transfer.
        const std::lock_guard<std::mutex> lock(g_configMutex);
        proxy = g_uploadProxy;
    }
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Verbose output would print the request's headers, the access token among them.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // With no post fields set, libcurl takes the body from the read callback. The size announced
    // next must match what that callback serves: 500 head, 1000 file and 40 tail bytes make 1540.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(state.headLength + state.fileSize + state.tailLength));
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &gmvYouTubeClient::readCallback);
    curl_easy_setopt(handle, CURLOPT_READDATA, &state);
    curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &seekCallback);
    curl_easy_setopt(handle, CURLOPT_SEEKDATA, &state);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &gmvYouTubeClient::writeCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    // An empty proxy keeps the environment's proxy variables out as well.
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());

    const std::string authorization = std::string("Authorization: Bearer ") + m_accessToken.CStr();
    const std::string key = std::string("X-GData-Key: key=") + m_developerKey.CStr();
    const std::string slugLine = std::string("Slug: ") + (slug != nullptr ? slug : "");
    const std::string contentType = std::string("Content-Type: multipart/related; boundary=\"") + kBoundary + "\"";
    // "Expect:" without a value stops libcurl from sending its own Expect header. The list copies
    // each line, so the strings above are needed only until it is built.
    for (const char* line : {"Expect:", authorization.c_str(), "GData-Version: 2", key.c_str(), slugLine.c_str(),
                             contentType.c_str()})
        state.headers = curl_slist_append(state.headers, line);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, state.headers);

    const bool ok = transfer(state);
    // libcurl uses the header list without copying it, so it may be freed only after the transfer.
    // The file is closed last, once no callback can read it.
    curl_slist_free_all(state.headers);
    state.headers = nullptr;
    curl_easy_cleanup(handle);
    state.transfer = nullptr;
    closeFile();
    return ok;
}

bool gmvYouTubeClient::transfer(UploadState& state)
{
    state.readPosition = 0;
    state.response.clear();
    CURL* handle = static_cast<CURL*>(state.transfer);
    // libcurl reports success for an HTTP error status too, as nothing here asks it to fail on
    // one, so the status is checked as well: a 404 passes this test but not the range below.
    if (curl_easy_perform(handle) != CURLE_OK)
        return false;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

void gmvYouTubeClient::closeFile()
{
    // Works with no file open as well. The head and the tail stay until the next upload replaces
    // them.
    if (m_upload.file != nullptr)
        std::fclose(m_upload.file);
    m_upload.file = nullptr;
    m_upload.fileSize = 0;
}

std::size_t gmvYouTubeClient::readCallback(char* buffer, std::size_t size, std::size_t count, void* data)
{
    if (data == nullptr)
        return CURL_READFUNC_ABORT;
    auto* state = static_cast<UploadState*>(data);
    const std::size_t room = size * count;
    std::size_t served = 0;
    // One call may cross regions. With 500 head, 1000 file and 40 tail bytes and room for 1024,
    // the first call serves 500 of the head and 524 of the file, the second 476 of the file and
    // the 40 of the tail, and the third returns 0, which ends the body.
    while (served < room) {
        const uint64_t position = state->readPosition;
        std::size_t chunk = 0;
        if (position < state->headLength) {
            chunk = serveText(state->head, position, buffer + served, room - served);
        } else if (position < state->headLength + state->fileSize) {
            // The read is limited to the size measured at the start, so a file that grows
            // meanwhile cannot push the body past its announced length.
            const uint64_t left = state->headLength + state->fileSize - position;
            chunk = std::fread(buffer + served, 1, static_cast<std::size_t>(std::min<uint64_t>(room - served, left)),
                               state->file);
            if (chunk == 0)
                return CURL_READFUNC_ABORT; // the file shrank or failed under the transfer
        } else if (position < state->headLength + state->fileSize + state->tailLength) {
            chunk = serveText(state->tail, position - state->headLength - state->fileSize, buffer + served, room - served);
        } else {
            break;
        }
        served += chunk;
        state->readPosition += chunk;
    }
    return served;
}

std::size_t gmvYouTubeClient::writeCallback(char* data, std::size_t size, std::size_t count, void* state)
{
    const std::size_t length = size * count;
    // The answer may come in several pieces, so each is appended; transfer clears the text
    // beforehand.
    static_cast<UploadState*>(state)->response.append(data, length);
    if (g_saveResponses.load()) {
        // Saving is optional: a file that cannot be opened is passed over, and pieces of later
        // answers are added to the same file.
        if (std::FILE* file = std::fopen("youtuberes.txt", "ab")) {
            std::fwrite(data, 1, length, file);
            std::fclose(file);
        }
    }
    // Any other count than the one received would make libcurl abort the transfer.
    return length;
}

} // namespace kz::online
