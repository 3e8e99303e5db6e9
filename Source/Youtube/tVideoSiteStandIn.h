#pragma once

// The video site's local stand-in: a small HTTP service of the game's own on 127.0.0.1, on one
// thread. It answers the device-code and token paths as the site does, in its spaced layout (a
// device code counts as confirmed at its first exchange, since no browser is there to confirm
// it), and the upload path by storing the streamed video under the documents folder's
// "SharedVideos" with its Atom entry beside it, answering an entry whose player address is the
// saved file. It accepts connections from the loopback only and serves one at a time.

#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace SnsGraph {

class VideoSiteStandIn : private kz::thread::Runnable {
public:
    static constexpr const char* kFolderName = "SharedVideos";

    VideoSiteStandIn() = default;
    VideoSiteStandIn(const VideoSiteStandIn&) = delete;
    VideoSiteStandIn& operator=(const VideoSiteStandIn&) = delete;
    ~VideoSiteStandIn() override;

    // Listens on a free loopback port and stores uploads under documentsFolder's "SharedVideos";
    // false when it can't listen or has no folder.
    bool start(const std::string& documentsFolder);
    // Ends the thread through its stop, wake and join.
    void stop();
    bool isRunning() const { return m_thread != nullptr; }
    // "127.0.0.1:port" while it runs.
    const std::string& host() const { return m_host; }
    // Requests answered, by path.
    int requestCount(const std::string& path) const;

private:
    struct Request;

    int32_t run() override;
    void serve(int client);
    bool readRequest(int client, Request& request);
    bool readSome(int client, char* buffer, size_t room, size_t& got);
    void answer(int client, int status, const std::string& type, const std::string& body);
    void answerDeviceCode(int client, const Request& request);
    void answerToken(int client, const Request& request);
    void answerUpload(int client, Request& request);
    std::string newToken(const char* prefix);

    kz::thread::ThreadLife m_life;
    kz::thread::ThreadRef m_thread;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::string m_host;
    std::string m_folder;
    // Only the service's thread touches these once it runs, but the counts are read by others.
    std::map<std::string, std::string> m_deviceCodes; // unspent device code -> its user code
    std::map<std::string, bool> m_refreshTokens;
    std::map<std::string, bool> m_accessTokens;
    mutable std::mutex m_countLock;
    std::map<std::string, int> m_counts;
    uint64_t m_serial = 0;
};

} // namespace SnsGraph
