#pragma once

// The social network's service: the sign-in through the network's dialog in a small browser
// window, then a message or a screenshot posted to the player's wall through the network's graph,
// each a task on the service's queue, stepped once a frame on the main thread.

#include "Source/Facebook/tIScreenShotCall.h"
#include "Source/Facebook/tISocialCallbacks.h"
#include "Source/Facebook/tOAuthResponse.h"
#include "Source/SnsGraph/tSnsGraph.h"
#include "platform/browser/brBrowserHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace SnsGraph {

// Where the network is: its web host (the dialog and the success page), its graph host, the game's
// identifier there and the address of the game's page. "host" or "host:port". Empty hosts or
// identifier: the network is absent, signing in fails.
struct SocialHosts {
    std::string m_webHost;
    std::string m_graphHost;
    std::string m_appId;
    std::string m_pageLink;

    bool isComplete() const { return !m_webHost.empty() && !m_graphHost.empty() && !m_appId.empty(); }
};

// Kinds and outcomes reported to the listener.
enum SocialKind : int32_t { KindSignIn = 1, KindMessage = 2, KindPhoto = 3 };
enum SocialStatus : int32_t {
    StatusDone = 0,
    StatusFailed = 1,
    StatusNotSignedIn = 2,
    StatusTimedOut = 3,
    StatusUnexpected = 4,
};

class ITokenReceiver {
public:
    virtual void onTokenReady() = 0;

protected:
    ~ITokenReceiver() = default;
};

// Asks the game for a screenshot and waits for its file.
class FBScreenShotAsyncTask : public kz::thread::AsyncTask {
public:
    void start() override;
    void update() override;
    void reset();

    IScreenShotCall* m_provider = nullptr;
    kz::String m_path;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_width = 1.0f;
    float m_height = 1.0f;
    uint8_t m_flag = 1;
};

// The sign-in: the dialog in a hidden browser window, shown only when the page needs the player;
// the token read from the success page's address.
class FBLoginAsyncTask : public kz::thread::AsyncTask,
                         public ITokenReceiver,
                         private platform::browser::BrowserListener {
public:
    static constexpr int64_t kShowDelayMs = 5000;

    explicit FBLoginAsyncTask(const SocialHosts& hosts) : m_hosts(hosts) {}
    ~FBLoginAsyncTask() override;

    void start() override;
    void update() override;
    void onTokenReady() override;
    // An empty token, a cleared redirect record, state new.
    void reset();

    // The token of the last sign-in; empty until one succeeds. A credential: never logged.
    const std::string& accessToken() const { return m_accessToken; }
    const OAuthRedirectResponse& redirect() const { return m_redirect; }
    bool hasWindow() const { return m_window != nullptr && m_window->isOpen(); }

    // The clock of the window's timer (milliseconds) and how the game window is asked whether it
    // covers the screen, minimised and restored; tests replace them.
    std::function<int64_t()> m_clock;
    std::function<bool()> m_gameCoversScreen;
    std::function<void()> m_minimizeGame;
    std::function<void()> m_restoreGame;

private:
    void onNavigated(const std::string& address) override;
    void onDocumentComplete() override;
    void onClosing() override;
    // The rule of the window's timer and of its first size: the game window steps aside when it
    // covers the screen, the window shows.
    void showWindow(bool checkGameNow);
    int64_t now() const;

    const SocialHosts& m_hosts;
    std::unique_ptr<platform::browser::BrowserWindow> m_window;
    OAuthRedirectResponse m_redirect;
    std::string m_accessToken;
    bool m_gameCovered = false;
    bool m_timerArmed = false;
    int64_t m_timerDue = 0;
};

// A post over the graph: the token of the sign-in before it, one request, its answer judged.
class FBPostAsyncTask : public HttpAsyncTask {
public:
    FBPostAsyncTask(const SocialHosts& hosts, FBLoginAsyncTask& login, int32_t kind)
        : m_hosts(hosts), m_login(login), m_kind(kind)
    {
    }

    void start() override;

    ParamMap m_params;
    IFacebookCallback* m_callback = nullptr;

protected:
    // What the post checks after the token; false when it may not start (it has reported).
    virtual bool prepare() { return true; }
    int32_t OnDone(int32_t code) override;
    void report(int32_t kind, int32_t status, const SnsResult* result);
    // "https://" + graph host + path + "?access_token=" + the token.
    std::string graphAddress(const char* path) const;

    const SocialHosts& m_hosts;
    FBLoginAsyncTask& m_login;
    std::string m_token;

private:
    // The kind reported for a time-out, a failed transfer and success; the rest report kind 2.
    int32_t m_kind;
};

class FBPostMessageAsyncTask : public FBPostAsyncTask {
public:
    FBPostMessageAsyncTask(const SocialHosts& hosts, FBLoginAsyncTask& login)
        : FBPostAsyncTask(hosts, login, KindMessage)
    {
    }

protected:
    void setupRequest(CURL* easy) override;
    int32_t OnDone(int32_t code) override;

private:
    std::string m_address;
    std::string m_body;
};

class FBPostPhotoAsyncTask : public FBPostAsyncTask {
public:
    FBPostPhotoAsyncTask(const SocialHosts& hosts, FBLoginAsyncTask& login, FBScreenShotAsyncTask& shot)
        : FBPostAsyncTask(hosts, login, KindPhoto), m_shot(shot)
    {
    }
    ~FBPostPhotoAsyncTask() override;

    std::string m_photoPath;

protected:
    bool prepare() override;
    void setupRequest(CURL* easy) override;
    int32_t OnDone(int32_t code) override;

private:
    void freeForm();

    FBScreenShotAsyncTask& m_shot;
    std::string m_address;
    curl_mime* m_form = nullptr;
};

class IFacebookGraph {
public:
    virtual ~IFacebookGraph() = default;
    virtual void setCallback(IFacebookCallback* callback) = 0;
    virtual void setScreenShotCall(IScreenShotCall* provider) = 0;
    virtual int32_t signIn() = 0;
    virtual int32_t postMessage(const char* message, const char* link, const char* picture, const char* name,
                                const char* caption, const char* description) = 0;
    virtual int32_t postPhoto(const char* path) = 0;
    virtual void update() = 0;
};

class FacebookGraph : public IFacebookGraph {
public:
    static constexpr int kQueueCapacity = 4;

    FacebookGraph();

    void setCallback(IFacebookCallback* callback) override;
    void setScreenShotCall(IScreenShotCall* provider) override;
    // Queues a fresh sign-in; 0.
    int32_t signIn() override;
    // Queues a sign-in and the post of the non-empty texts; -1, queuing nothing, while the queue
    // holds a task.
    int32_t postMessage(const char* message, const char* link, const char* picture, const char* name,
                        const char* caption, const char* description) override;
    // Queues a screenshot, a sign-in and the photo's post; -1 while the queue holds a task.
    int32_t postPhoto(const char* path) override;
    void update() override;

    // Where the network is; set before the first sign-in.
    void setHosts(const SocialHosts& hosts) { m_hosts = hosts; }
    const SocialHosts& hosts() const { return m_hosts; }
    kz::thread::AsyncTaskQueue& queue() { return m_queue; }
    FBLoginAsyncTask& loginTask() { return m_login; }
    FBPostMessageAsyncTask& messageTask() { return m_message; }
    FBPostPhotoAsyncTask& photoTask() { return m_photo; }
    FBScreenShotAsyncTask& screenShotTask() { return m_screenShot; }

private:
    SocialHosts m_hosts;
    kz::thread::AsyncTaskQueue m_queue;
    FBLoginAsyncTask m_login;
    FBScreenShotAsyncTask m_screenShot;
    FBPostMessageAsyncTask m_message;
    FBPostPhotoAsyncTask m_photo;
};

// The process's social-network service, made on the first call and never destroyed.
FacebookGraph* getFacebookGraph();

} // namespace SnsGraph
