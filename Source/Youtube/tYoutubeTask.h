#pragma once

// The video site's service: the device sign-in (a device code and a short user code the player
// types on the site's verification page), the access token exchanged for the code or refreshed
// from the stored refresh token, and the replay video's upload, streamed from its file. Each step
// is a task on the service's queue, stepped once a frame on the main thread.

#include "Source/Facebook/tISocialCallbacks.h"
#include "Source/SnsGraph/tSnsGraph.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace SnsGraph {

// Where the site is and who the game is there. Hosts are "name" or "name:port" and always spoken
// to over https. Without the OAuth host and the client identifier the site is absent: a sign-in
// and an upload fail at once, without a request. The client secret and the developer key are
// credentials: never logged.
struct YoutubeHosts {
    std::string m_oauthHost;
    std::string m_uploadHost;
    std::string m_clientId;
    std::string m_clientSecret;
    std::string m_scope;
    std::string m_grantType;
    std::string m_developerKey;
    // The namespaces of the upload's entry (media and the site's own) and its category scheme.
    std::string m_mediaNamespace;
    std::string m_siteNamespace;
    std::string m_categoryScheme;
    // Reported to the menus when an upload succeeds.
    std::string m_homePage;

    bool hasOAuth() const { return !m_oauthHost.empty() && !m_clientId.empty(); }
};

enum YoutubeKind : int32_t { YoutubeSignIn = 1, YoutubeUpload = 2 };
enum YoutubeStatus : int32_t {
    YoutubeDone = 0,
    YoutubeFailed = 1,
    YoutubeSignInNeeded = 2,
    YoutubeTimedOut = 3,
    YoutubeUnexpected = 4,
};

// The OAuth service's answers, read as JSON in any layout, escapes decoded, values whole. A
// number member reads as 0 when it is absent or not a number.
struct OAuthAnswer {
    // False for a text that is not a JSON object.
    bool m_isObject = false;
    // An "error" member is there; its text when it is a string.
    bool m_hasError = false;
    std::string m_error;
    std::string m_deviceCode;
    std::string m_userCode;
    std::string m_verificationUrl;
    std::string m_accessToken;
    std::string m_tokenType;
    std::string m_refreshToken;
    int32_t m_expiresIn = 0;
    int32_t m_interval = 0;

    static OAuthAnswer read(const std::string& text);
};

// The device-code request and its answer.
class AuthrizeAsyncTask : public HttpAsyncTask {
public:
    explicit AuthrizeAsyncTask(const YoutubeHosts& hosts) : m_hosts(hosts) {}

    void start() override;
    // The codes forgotten.
    void clear();

    std::string m_deviceCode;
    std::string m_userCode;
    std::string m_verificationUrl;
    int32_t m_interval = 0;
    int32_t m_expiresIn = 0;
    IYoutubeCallback* m_callback = nullptr;

protected:
    void setupRequest(CURL* easy) override;
    int32_t OnDone(int32_t code) override;

private:
    void report(int32_t status, const YoutubeResult* result);

    const YoutubeHosts& m_hosts;
    std::string m_body;
};

// The access token: kept while it is good for more than 30 seconds, else refreshed with the
// refresh token, else exchanged for the device code of the sign-in before it.
class AccessAsyncTask : public HttpAsyncTask {
public:
    enum Mode : int32_t { ModeNothing = 0, ModeExchange = 1, ModeRefresh = 2, ModeKept = 3 };
    static constexpr int64_t kMarginSeconds = 30;

    AccessAsyncTask(const YoutubeHosts& hosts, AuthrizeAsyncTask& authorize) : m_hosts(hosts), m_authorize(authorize) {}

    void start() override;
    void update() override;
    // Every code and token forgotten, the stored refresh token cleared.
    void signOut();

    // Credentials: never logged (log lines show their lengths).
    std::string m_accessToken;
    int32_t m_expiresIn = 0;
    std::string m_tokenType;
    std::string m_refreshToken;
    int64_t m_acquiredAt = 0;
    int32_t m_mode = ModeNothing;
    IYoutubeDataCallback* m_tokenStore = nullptr;
    // Seconds since 1970; tests replace it.
    std::function<int64_t()> m_clock;

protected:
    void setupRequest(CURL* easy) override;
    int32_t OnDone(int32_t code) override;

private:
    int64_t now() const;

    const YoutubeHosts& m_hosts;
    AuthrizeAsyncTask& m_authorize;
    std::string m_body;
};

// One replay video sent to the site as a multipart/related body of its Atom entry and the file's
// bytes, the bytes read from the file while the transfer runs.
class UploadAsyncTask : public HttpAsyncTask {
public:
    static constexpr const char* kBoundary = "k3p8d5n1";
    static constexpr const char* kUploadPath = "/feeds/api/users/default/uploads";

    UploadAsyncTask(const YoutubeHosts& hosts, AccessAsyncTask& access) : m_hosts(hosts), m_access(access) {}
    ~UploadAsyncTask() override;

    void start() override;
    void update() override;

    // 0, or -1 the file can't be opened, -2 a seek failed, -3 the file is empty, -4 it is 4 GiB or
    // more. Opens the file, takes its size and builds the body's text around the bytes.
    int32_t PrepareRequestInfo();
    // 0 an entry with a player link, -1 errors, -1000 the token was revoked, -100 no entry, -101
    // no player link.
    static int32_t classifyAnswer(const std::string& answer);

    const std::string& prefix() const { return m_prefix; }
    const std::string& trailer() const { return m_trailer; }
    uint32_t fileSize() const { return m_fileSize; }
    uint64_t sent() const { return m_sent; }
    // Copies up to room bytes of the body from where it stands; CURL_READFUNC_ABORT when the file
    // yields fewer bytes than its size.
    size_t readBody(char* buffer, size_t room);

    std::string m_videoPath;
    std::string m_title;
    std::string m_description;
    std::string m_keywords;
    IYoutubeCallback* m_callback = nullptr;

protected:
    void setupRequest(CURL* easy) override;
    int32_t OnDone(int32_t code) override;

private:
    static size_t readFunction(char* buffer, size_t size, size_t count, void* task);
    void report(int32_t status, const YoutubeResult* result);
    void closeFile();
    uint64_t total() const { return uint64_t(m_prefix.size()) + m_fileSize + m_trailer.size(); }
    bool present() const { return m_hosts.hasOAuth() && !m_hosts.m_uploadHost.empty(); }

    const YoutubeHosts& m_hosts;
    AccessAsyncTask& m_access;
    std::FILE* m_file = nullptr;
    std::string m_prefix;
    std::string m_trailer;
    std::string m_address;
    uint32_t m_fileSize = 0;
    uint64_t m_sent = 0;
};

class IYoutubeGraph {
public:
    virtual ~IYoutubeGraph() = default;
    virtual void setDataCallback(IYoutubeDataCallback* store) = 0;
    virtual void setCallback(IYoutubeCallback* callback) = 0;
    virtual void update() = 0;
    virtual int32_t authorize() = 0;
    virtual int32_t upload(const char* videoPath, const char* title, const char* description, const char* keywords) = 0;
    virtual void signOut() = 0;
};

class VideoSiteStandIn;

class YoutubeGraph : public IYoutubeGraph {
public:
    static constexpr int kQueueCapacity = 4;
    // A host set to this names the local stand-in, started at the first sign-in or upload.
    static constexpr const char* kLocalHost = "local";
    static constexpr const char* kMetadataPath = "tms/youtube_meta.json";

    YoutubeGraph();
    ~YoutubeGraph() override;

    void setDataCallback(IYoutubeDataCallback* store) override;
    void setCallback(IYoutubeCallback* callback) override;
    void update() override;
    // Queues the device-code request; -1, queuing nothing, while the queue holds a task.
    int32_t authorize() override;
    // Queues the token task and the upload of the video with the metadata file's texts where it
    // has them; -1 while the queue holds a task.
    int32_t upload(const char* videoPath, const char* title, const char* description, const char* keywords) override;
    void signOut() override;

    void setHosts(const YoutubeHosts& hosts) { m_hosts = hosts; }
    // The local stand-in, null until a "local" host starts it; stopped, its hosts "local" again.
    VideoSiteStandIn* localSite() { return m_localSite.get(); }
    void stopLocalSite();
    const YoutubeHosts& hosts() const { return m_hosts; }
    kz::thread::AsyncTaskQueue& queue() { return m_queue; }
    AuthrizeAsyncTask& authorizeTask() { return m_authorize; }
    AccessAsyncTask& accessTask() { return m_access; }
    UploadAsyncTask& uploadTask() { return m_upload; }
    // How the metadata file is read: its text, or nothing while it does not exist. The file
    // manager's file by default; tests replace it.
    std::function<std::optional<std::string>(const char* path)> m_readFile;

private:
    void readMetadata();
    static bool isLocal(const std::string& host);
    void startLocalSite();

    YoutubeHosts m_hosts;
    kz::thread::AsyncTaskQueue m_queue;
    bool m_metadataRead = false;
    std::string m_metaTitle;
    std::string m_metaDescription;
    std::string m_metaKeywords;
    AuthrizeAsyncTask m_authorize;
    AccessAsyncTask m_access;
    UploadAsyncTask m_upload;
    std::unique_ptr<VideoSiteStandIn> m_localSite;
};

// The process's video-site service, made on the first call.
YoutubeGraph* getYoutubeGraph();

} // namespace SnsGraph
