#pragma once

#include "kz/online/youtube/kzYouTubeClient.h"

#include "ViroriDeze/Platform/Core/DateTime.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Vexmar {
class Credentials;
class ProtocolCallContext;
class YouTubeService;
} // namespace Vexmar

struct curl_slist;

namespace kz::online {

// The video-site client: asks the back end's video-sharing service for a device code and an
// access token, and uploads a video file with its entry to the site's upload feed in one POST,
// the file streamed from disk.
class gmvYouTubeClient : public kzYouTubeClient {
public:
    // The service's protocol id in the game.
    static constexpr uint16_t kProtocolId = 102;
    // The multipart boundary of an upload.
    static constexpr const char* kBoundary = "Rk4tLw9ZqBv2";
    static constexpr const char* kUploadPath = "/feeds/api/users/default/uploads";

    // What one upload needs between its calls of the transfer's callbacks.
    struct UploadState {
        void* transfer = nullptr;
        curl_slist* headers = nullptr;
        std::string head;
        uint64_t headLength = 0;
        std::string tail;
        uint64_t tailLength = 0;
        std::FILE* file = nullptr;
        uint64_t fileSize = 0;
        uint64_t readPosition = 0;
        std::string response;
    };

    gmvYouTubeClient();
    ~gmvYouTubeClient() override;

    // The one instance, made at start-up; null before and after it.
    static gmvYouTubeClient* getInstance();

    // The upload feed's host ("name", "name:port" or with a scheme; https when none is given) and
    // an HTTP proxy ("" for none), from the configuration. Without a host an upload is refused.
    static void setUploadHost(const char* host);
    static void setUploadProxy(const char* proxy);
    static std::string getUploadUrl();
    // A developer's switch: every answer chunk of an upload is also appended to "youtuberes.txt".
    static void setSaveResponses(bool save);

    bool init() override;
    virtual void deinit();
    // After every back-end log-in: the service is bound to the credentials.
    void onLogin(Vexmar::Credentials* credentials);

    void processAsyncOperations() override;
    int32_t CallAuthorize() override;
    int32_t GetAsynAuthorizeResult() override;
    int32_t CallGetAccessToken() override;
    int32_t GetAsynAccesseResult() override;
    int32_t getAccessTokenInfo(Vexmar::String& token, uint32_t& lifetime, Vexmar::String& developerKey) override;
    int32_t getAuthorizeInfo(Vexmar::String& userCode, Vexmar::String& verificationUrl) override;
    void resetAuthorize() override;

    // Uploads one video; title, description, keywords and category may be null. Blocks until the
    // transfer ends; true when the site answered with a 2xx status.
    bool upload(const char* slug, const char16_t* path, const char* title, const char* description,
                const char* keywords, const char* category);

    bool isUploading() const { return m_uploading.load(); }
    Vexmar::YouTubeService* getService() const { return m_service; }
    // The multipart head and tail an upload with these values sends around the file.
    std::string buildEntryHead(const char* title, const char* description, const char* keywords,
                               const char* category) const;
    static std::string buildTail();

    // The transfer's callbacks (libcurl's signatures).
    static std::size_t readCallback(char* buffer, std::size_t size, std::size_t count, void* state);
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* state);

private:
    enum class Finished { Pending, Success, Failure };
    // Ends a finished call: logs it, deletes its context and nulls the pointer.
    Finished finishCall(Vexmar::ProtocolCallContext*& context, bool authorize);
    bool uploadFile(const char* slug, const char16_t* path, const char* title, const char* description,
                    const char* keywords, const char* category);
    bool transfer(UploadState& state);
    void closeFile();

    Vexmar::YouTubeService* m_service = nullptr;
    bool m_loggedIn = false;

    Vexmar::ProtocolCallContext* m_authorizeContext = nullptr;
    Vexmar::String m_userCode;
    Vexmar::String m_verificationUrl;
    uint32_t m_interval = 0;
    uint32_t m_codeLifetime = 0;
    Vexmar::DateTime m_authorizeStamp;
    int64_t m_lastAuthorizeTime = 0;

    Vexmar::ProtocolCallContext* m_tokenContext = nullptr;
    Vexmar::String m_accessToken;
    uint32_t m_tokenLifetime = 0;
    Vexmar::DateTime m_tokenStamp;
    Vexmar::String m_developerKey;
    Vexmar::String m_extra;

    UploadState m_upload;
    // Read by any thread that asks for a second upload while one runs.
    std::atomic<bool> m_uploading{false};
};

} // namespace kz::online
