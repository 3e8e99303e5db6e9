/*
 * Signs the player in to a social network through a browser window and posts a message or a photo
 * with libcurl. FacebookGraph owns one task of each sort and pushes them into a queue that
 * update() drives: sign-in then message, or screenshot, sign-in then photo. The order matters,
 * because a post reads the sign-in's token when it starts, and a photo also the screenshot's path.
 * Posts report to the callback, while the sign-in leaves its outcome in its state and token.
 */
#include "Source/Facebook/tFaceBookTask.h"

#include "kz/base/kzLogSink.h"
#include "platform/window/winMessages.h"

#include <chrono>

namespace SnsGraph {

namespace {

constexpr const char* kGameTitle = "Zorvan Quellion Brimmel Edition";
constexpr const char* kDialogPath = "/dialog/oauth";
constexpr const char* kSuccessPath = "/connect/login_success.html";
constexpr int32_t kWindowWidth = 700;
constexpr int32_t kWindowHeight = 400;
// What a log line shows of an answer at most.
constexpr size_t kLoggedAnswerBytes = 512;

// The answer for a log line: the token never, and not more than a few lines.
std::string fbLoggable(const std::string& text, const std::string& token)
{
    std::string shown = text.substr(0, kLoggedAnswerBytes);
    // An empty token is left out, since find would match it at the same place again and again
    // without end.
    if (!token.empty())
        for (size_t at = shown.find(token); at != std::string::npos; at = shown.find(token, at))
            shown.replace(at, token.size(), "***");
    // Tabs and carriage returns become '?' too. Where char is signed, the cast keeps UTF-8 bytes
    // above 127 from counting as negative and so as below 32.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 && c != '\n')
            c = '?';
    return shown;
}

} // namespace

// --- The screenshot.

void FBScreenShotAsyncTask::reset()
{
    setState(StateNew);
    m_path = "";
    m_x = 0.0f;
    m_y = 0.0f;
    m_width = 1.0f;
    m_height = 1.0f;
    m_flag = 1;
}

void FBScreenShotAsyncTask::start()
{
    if (m_provider == nullptr) {
        setState(StateFailed);
        return;
    }
    setState(StateRunning);
    m_provider->requestShot(m_x, m_y, m_width, m_height, m_flag);
}

// A poll of 0 means still waiting, 1 means the shot is there, and anything else fails the task.
// The failed case empties m_path, which the photo post takes as having no picture.
void FBScreenShotAsyncTask::update()
{
    if (isFinished())
        return;
    if (m_provider == nullptr) {
        setState(StateFailed);
        return;
    }
    const int32_t polled = m_provider->pollShot(m_path);
    if (polled == 0)
        return;
    if (polled == 1) {
        setState(StateDone);
        m_provider->notifyShot(1);
        return;
    }
    m_path = "";
    setState(StateFailed);
}

// --- The sign-in.

FBLoginAsyncTask::~FBLoginAsyncTask() = default;

void FBLoginAsyncTask::reset()
{
    m_window.reset();
    m_accessToken.clear();
    m_redirect.clear();
    m_redirect.m_params.clear();
    m_redirect.m_path.clear();
    m_timerArmed = false;
    setState(StateNew);
}

int64_t FBLoginAsyncTask::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FBLoginAsyncTask::start()
{
    m_accessToken.clear();
    m_window.reset();
    m_timerArmed = false;
    // Running even when no window opens below: update() then finds neither an open window nor a
    // token and ends the task as failed.
    setState(StateRunning);
    // Noted before the window opens, because onClosing() decides by this value whether to restore
    // the game, which may be minimized by then.
    m_gameCovered = m_gameCoversScreen ? m_gameCoversScreen() : platform::window::gameWindowCoversScreen();
    platform::browser::BrowserHost* host = platform::browser::getBrowserHost();
    if (host == nullptr || !m_hosts.isComplete()) {
        KZ_LOG_INFO("The social network's sign-in has no %s\n", host == nullptr ? "browser" : "hosts");
        return;
    }
    // A window of 700 by 400 in the middle of a 1280 by 720 screen until the host places it.
    platform::browser::BrowserWindowPlace place;
    place.width = kWindowWidth;
    place.height = kWindowHeight;
    // Half the window's size back from the centre: x = 640 - 350 = 290, y = 360 - 200 = 160. The
    // 350 and 200 must follow kWindowWidth and kWindowHeight.
    place.x = 1280 / 2 - 350;
    place.y = 720 / 2 - 200;
    m_window = host->openWindow(kGameTitle, place, this);
    if (m_window == nullptr)
        return;
    ParamMap params;
    params["client_id"] = m_hosts.m_appId;
    // Must be the address onNavigated() looks for: with response_type token the network returns
    // the token in that redirect's address.
    params["redirect_uri"] = "https://" + m_hosts.m_webHost + kSuccessPath;
    params["response_type"] = "token";
    params["display"] = "popup";
    params["scope"] = "offline_access,publish_stream,user_photos";
    if (!m_window->navigate(buildDialogUrl(params, m_hosts.m_webHost)))
        m_window->close();
}

void FBLoginAsyncTask::update()
{
    if (isFinished())
        return;
    if (m_window != nullptr && m_window->isOpen()) {
        m_window->poll();
        if (m_window->isOpen() && m_timerArmed && now() >= m_timerDue) {
            m_timerArmed = false;
            showWindow(true);
            m_window->onTimer();
        }
        if (m_window->isOpen())
            return;
    }
    // The window is released here and not in the callbacks, which only close it, since it is the
    // window that calls them. One closed without a token counts as a failure, whether the player
    // closed it or the network refused.
    m_window.reset();
    setState(m_accessToken.empty() ? StateFailed : StateDone);
}

void FBLoginAsyncTask::onTokenReady()
{
    if (m_redirect.isGranted())
        m_accessToken = m_redirect.m_accessToken;
}

// A game covering the whole screen would hide the window, so it is minimized first. The timer asks
// for the game's state afresh; a navigation uses the one noted in start().
void FBLoginAsyncTask::showWindow(bool checkGameNow)
{
    const bool covers = checkGameNow
                            ? (m_gameCoversScreen ? m_gameCoversScreen() : platform::window::gameWindowCoversScreen())
                            : m_gameCovered;
    if (covers) {
        if (m_minimizeGame)
            m_minimizeGame();
        else
            platform::window::minimizeGameWindow();
    }
    m_window->show();
}

void FBLoginAsyncTask::onNavigated(const std::string& address)
{
    if (m_window == nullptr)
        return;
    // The dialog's own page does not show the window yet. onDocumentComplete() arms the delay, and
    // a granted redirect that arrives before it runs out completes the sign-in unseen.
    if (address.find(m_hosts.m_webHost + kDialogPath) != std::string::npos)
        return;
    if (address.find(m_hosts.m_webHost + kSuccessPath) != std::string::npos) {
        m_timerArmed = false;
        // An address that does not parse leaves the window open. A refusal closes it with the
        // token still empty, which update() turns into a failure.
        if (m_redirect.parse(address)) {
            if (m_redirect.isGranted())
                onTokenReady();
            else
                KZ_LOG_INFO("The social network refused the sign-in: %s\n",
                            fbLoggable(m_redirect.m_error, std::string()).c_str());
            m_window->close();
        }
        return;
    }
    m_timerArmed = false;
    showWindow(false);
}

void FBLoginAsyncTask::onDocumentComplete()
{
    m_timerArmed = true;
    m_timerDue = now() + kShowDelayMs;
}

void FBLoginAsyncTask::onClosing()
{
    if (m_window == nullptr)
        return;
    m_window->close();
    if (m_gameCovered) {
        if (m_restoreGame)
            m_restoreGame();
        else
            platform::window::restoreGameWindow();
    }
}

// --- The posts.

void FBPostAsyncTask::start()
{
    // Taken now and not when the post was queued, as the sign-in ahead of it in the queue had not
    // yet produced it.
    m_token = m_login.accessToken();
    if (m_token.empty()) {
        report(KindMessage, StatusNotSignedIn, nullptr);
        setState(StateFailed);
        return;
    }
    if (!prepare()) {
        setState(StateFailed);
        return;
    }
    HttpAsyncTask::start();
    // Started, or left without a transfer to fail at the next step.
    setState(StateRunning);
}

// A result passed here lives on OnDone()'s stack, so a callback must copy what it wants to keep.
void FBPostAsyncTask::report(int32_t kind, int32_t status, const SnsResult* result)
{
    if (m_callback != nullptr)
        m_callback->onResult(kind, status, const_cast<SnsResult*>(result));
}

std::string FBPostAsyncTask::graphAddress(const char* path) const
{
    return "https://" + m_hosts.m_graphHost + path + "?access_token=" + urlEncode(m_token);
}

// A nonzero code means the transfer failed and gives -1. With code 0 the answer's text decides the
// status, and even a refusal returns 0, since the transfer itself worked. Refused and unexpected
// answers go out as KindMessage for a photo too.
int32_t FBPostAsyncTask::OnDone(int32_t code)
{
    const char* what = m_kind == KindMessage ? "message" : "photo";
    SnsResult result;
    result.m_second = response();
    if (code != 0) {
        if (m_callback == nullptr)
            return -1;
        if (code == TransferTimedOut)
            report(m_kind, StatusTimedOut, nullptr);
        else
            report(m_kind, StatusFailed, &result);
        KZ_LOG_INFO("The %s post to the social network did not reach it (%d)\n", what, code);
        return -1;
    }
    const GraphAnswer answer = judgeGraphAnswer(result.m_second);
    const std::string logged = fbLoggable(result.m_second, m_token);
    if (answer.kind == GraphAnswer::Posted) {
        result.m_first = answer.id;
        report(m_kind, StatusDone, &result);
        KZ_LOG_INFO("%s\n", logged.c_str());
    } else if (answer.kind == GraphAnswer::Refused) {
        report(KindMessage, StatusFailed, &result);
        KZ_LOG_INFO("%s\n", logged.c_str());
    } else {
        report(KindMessage, StatusUnexpected, &result);
        KZ_LOG_INFO("Unexcepted error happened when post %s on facebook.\n", what);
    }
    return 0;
}

void FBPostMessageAsyncTask::setupRequest(CURL* easy)
{
    m_address = graphAddress("/me/feed");
    m_body = buildParamString(m_params);
    curl_easy_setopt(easy, CURLOPT_URL, m_address.c_str());
    setCommonOptions(easy, 30000L, 30000L);
    // libcurl does not copy the body given to CURLOPT_POSTFIELDS, so m_body is a member and is
    // cleared only in OnDone().
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.c_str());
}

int32_t FBPostMessageAsyncTask::OnDone(int32_t code)
{
    const int32_t result = FBPostAsyncTask::OnDone(code);
    m_body.clear();
    m_address.clear();
    return result;
}

FBPostPhotoAsyncTask::~FBPostPhotoAsyncTask()
{
    freeForm();
}

void FBPostPhotoAsyncTask::freeForm()
{
    if (m_form != nullptr)
        curl_mime_free(m_form);
    m_form = nullptr;
}

bool FBPostPhotoAsyncTask::prepare()
{
    if (m_shot.m_path.isEmpty()) {
        report(KindMessage, StatusUnexpected, nullptr);
        return false;
    }
    m_photoPath = m_shot.m_path.getData();
    return true;
}

void FBPostPhotoAsyncTask::setupRequest(CURL* easy)
{
    m_address = graphAddress("/me/photos");
    curl_easy_setopt(easy, CURLOPT_URL, m_address.c_str());
    // An empty Expect header stops libcurl from sending its own, so the upload does not wait for a
    // 100 Continue answer.
    headers() = curl_slist_append(headers(), "Expect:");
    freeForm();
    m_form = curl_mime_init(easy);
    for (const auto& [name, value] : m_params) {
        curl_mimepart* part = curl_mime_addpart(m_form);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    curl_mimepart* file = curl_mime_addpart(m_form);
    curl_mime_name(file, "source");
    curl_mime_filedata(file, m_photoPath.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers());
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, m_form);
    setCommonOptions(easy, 0L, 30000L);
}

int32_t FBPostPhotoAsyncTask::OnDone(int32_t code)
{
    const int32_t result = FBPostAsyncTask::OnDone(code);
    m_address.clear();
    // libcurl uses the form until the transfer ends, so it is freed only now.
    freeForm();
    return result;
}

// --- The service.

FacebookGraph::FacebookGraph()
    : m_queue(kQueueCapacity), m_login(m_hosts), m_message(m_hosts, m_login), m_photo(m_hosts, m_login, m_screenShot)
{
}

// The sign-in has no callback: a post that starts without a token reports StatusNotSignedIn in its
// place.
void FacebookGraph::setCallback(IFacebookCallback* callback)
{
    m_message.m_callback = callback;
    m_photo.m_callback = callback;
}

void FacebookGraph::setScreenShotCall(IScreenShotCall* provider)
{
    m_screenShot.m_provider = provider;
}

int32_t FacebookGraph::signIn()
{
    m_login.reset();
    m_queue.push(&m_login);
    return 0;
}

int32_t FacebookGraph::postMessage(const char* message, const char* link, const char* picture, const char* name,
                                   const char* caption, const char* description)
{
    // The tasks are single objects used over and over, so a new post is refused until the queue
    // has let go of the last.
    if (!m_queue.isEmpty())
        return -1;
    signIn();
    m_message.setState(kz::thread::AsyncTask::StateNew);
    m_message.m_params.clear();
    const std::pair<const char*, const char*> texts[] = {{"message", message}, {"link", link},
                                                         {"picture", picture}, {"name", name},
                                                         {"caption", caption}, {"description", description}};
    for (const auto& [key, text] : texts)
        if (text != nullptr && *text != '\0')
            m_message.m_params[key] = text;
    m_message.m_params["privacy"] = toJsonObject({{"value", "EVERYONE"}});
    m_queue.push(&m_message);
    return 0;
}

int32_t FacebookGraph::postPhoto(const char* path)
{
    if (!m_queue.isEmpty())
        return -1;
    // The shot comes before the sign-in, whose window may minimize the game.
    m_screenShot.reset();
    m_queue.push(&m_screenShot);
    signIn();
    m_photo.setState(kz::thread::AsyncTask::StateNew);
    m_photo.m_params.clear();
    m_photo.m_photoPath = path != nullptr ? path : "";
    m_photo.m_params["message"] = "I am playing Zorvan.";
    m_photo.m_params["link"] = m_hosts.m_pageLink;
    m_photo.m_params["name"] = "Zorvan Quellion: Brimmel Edition";
    m_photo.m_params["description"] = "Picture from Zorvan.";
    m_photo.m_params["privacy"] = toJsonObject({{"value", "EVERYONE"}});
    m_queue.push(&m_photo);
    return 0;
}

void FacebookGraph::update()
{
    m_queue.process();
}

FacebookGraph* getFacebookGraph()
{
    // Made on the first call and never deleted, so it stays usable until the process ends.
    static FacebookGraph* graph = new FacebookGraph();
    return graph;
}

} // namespace SnsGraph
