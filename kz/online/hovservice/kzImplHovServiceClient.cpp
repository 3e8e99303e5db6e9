/*
 * Sends account requests to the web services and carries each one from the call to its callback. A
 * Do method builds the request, sends it through the facade and queues a task around the result;
 * update then polls the slots, runs the callback of each finished task and deletes it. init has to
 * make the facade before a log-in, and the other requests also need the credentials that the
 * facade holds after one. The task slots and the cached URLs are shared state, each with its own
 * lock.
 */
#include "kz/online/hovservice/kzImplHovServiceClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/online/hovservice/kzHovServiceGetAccountInfoTask.h"
#include "kz/online/hovservice/kzHovServiceHelper.h"
#include "kz/online/hovservice/kzHovServiceLinkSteamIdToVelbyIdTask.h"
#include "kz/online/hovservice/kzHovServiceLoginTask.h"
#include "kz/online/hovservice/kzHovServiceLoginWithSteamTask.h"
#include "kz/online/hovservice/kzHovServiceLogoutWithSteamTask.h"
#include "kz/online/hovservice/kzHovServiceLookupVelbyIdByExternalLinkIdTask.h"
#include "kz/thread/kzMutex.h"

#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include <atomic>

namespace kz::online {

namespace {

// Set by the first client constructed and cleared when that same client is destroyed; a further
// client does not replace it.
std::atomic<implHovServiceClient*> g_instance{nullptr};

constexpr int32_t kSteamAccountType = 11;
// How long the caller's thread waits between checks of a task it runs itself.
constexpr uint32_t kFullListWaitMs = 20;

// How one operation finds its URL: m_configKey is looked up in the online configuration after a
// log-in, m_path is appended to the base URL when none is cached, and m_logLine is a format that
// takes the URL.
struct ServiceUrlEntry {
    const char* m_configKey;
    const char* m_path;
    const char* m_logLine;
};

// Indexed by ServiceUrl, so the rows must keep the order of that enum: UrlGet is 3 and picks the
// fourth row.
const ServiceUrlEntry kServiceUrls[implHovServiceClient::UrlCount] = {
    {"HS_Link_Win32", "PublicSignupService.svc/REST/Link", "HovServiceClient::Link url [%s]\n"},
    {"HS_Login_External_Win32", "PublicOnlineUserService.svc/REST/LogIn", "HovServiceClient::Login External url [%s]\n"},
    {"HS_Logout_External_Win32", "PublicOnlineUserService.svc/REST/LogOut", "HovServiceClient::Logout External url [%s]\n"},
    {"HS_Get_Win32", "PublicSignupService.svc/REST/Get", "HovServiceClient::Get url [%s]\n"},
};

Vexmar::String sdkText(const std::string& text)
{
    return Vexmar::String(text.c_str());
}

} // namespace

implHovServiceClient::implHovServiceClient()
    : m_taskLock(thread::Mutex::create(thread::Mutex::TypeRecursive)),
      m_urlLock(thread::Mutex::create(thread::Mutex::TypeRecursive))
{
    implHovServiceClient* none = nullptr;
    g_instance.compare_exchange_strong(none, this);
}

implHovServiceClient::~implHovServiceClient()
{
    // The exchange needs a variable it can overwrite, because on a mismatch it stores the current
    // instance there.
    implHovServiceClient* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    // Tasks still listed belong to requests that never finished: they stay with the SDK's results.
    delete m_facade;
    delete m_taskLock;
    delete m_urlLock;
}

implHovServiceClient* implHovServiceClient::getInstance()
{
    return g_instance.load();
}

bool implHovServiceClient::init()
{
    if (!OnlineClient::init())
        return false;
    // A repeated init without deinit keeps the existing facade and the credentials in it.
    if (m_facade == nullptr)
        m_facade = new hs::Facade();
    KZ_LOG_INFO("implHovServiceClient Initialize Complete\n");
    return true;
}

void implHovServiceClient::deinit()
{
    // The null pointer makes isLoggedIn return false and DoLogin refuse, and lets a later init
    // make a new facade. Tasks already listed keep their slots.
    delete m_facade;
    m_facade = nullptr;
    KZ_LOG_INFO("implHovServiceClient Shutdown Complete\n");
}

void implHovServiceClient::update()
{
    processTasks();
}

// The guard of every request but the log-in: true also means that the facade exists, so those
// methods use it without a further check.
bool implHovServiceClient::isLoggedIn()
{
    return m_facade != nullptr && m_facade->getAuthenticationClient()->hasCredentials();
}

// Needs a facade; the requests call it only after isLoggedIn has returned true.
std::string implHovServiceClient::sessionTicket() const
{
    const hs::PlayerCredentials* credentials = m_facade->getAuthenticationClient()->getCredentials();
    return credentials != nullptr ? std::string(credentials->token.CStr()) : std::string();
}

std::string implHovServiceClient::vindleId() const
{
    return m_facade->getOnlineSettings()->getVindleId().CStr();
}

std::string implHovServiceClient::resolveUrl(ServiceUrl which) const
{
    std::string url;
    {
        // Copied under the lock because SetLoginDone assigns the same strings.
        thread::LockGuard lock(m_urlLock);
        url = m_urls[which];
    }
    if (!url.empty() || m_facade == nullptr)
        return url;
    url = m_facade->getOnlineSettings()->getLoginUrl().CStr();
    // Cutting at the log-in path leaves the base. For UrlLink,
    // "base/PublicSignupService.svc/REST/LogInAndGet" becomes "base/" and then
    // "base/PublicSignupService.svc/REST/Link". A URL without that path is kept whole before the
    // append.
    const std::size_t cut = url.find("PublicSignupService.svc/REST/LogInAndGet");
    if (cut != std::string::npos)
        url.erase(cut);
    return url + kServiceUrls[which].m_path;
}

void implHovServiceClient::SetLoginDone(bool ok)
{
    // m_loginDone keeps what the request reported, while isLoggedIn asks the facade for
    // credentials; the URLs below depend on the second.
    m_loginDone = ok;
    const bool loggedIn = isLoggedIn();
    KZ_LOG_INFO("HovServiceClient::login call back %s facade %s\n", ok ? "success" : "failed",
                loggedIn ? "connect" : "disconnect");
    Vexmar::OnlineConfigClient* config = Vexmar::OnlineConfigClient::GetInstance();
    if (!loggedIn || config == nullptr)
        return;
    // Each entry is overwritten, with an empty string if its key is not found, so resolveUrl then
    // falls back to the log-in URL. The lock covers only the assignment, not the configuration
    // look-up.
    for (int32_t which = 0; which < UrlCount; ++which) {
        std::vector<Vexmar::String> values;
        std::string url;
        if (config->Get(Vexmar::String(kServiceUrls[which].m_configKey), values) == Vexmar::OnlineConfigClient::kFound &&
            !values.empty())
            url = values.front().CStr();
        {
            thread::LockGuard lock(m_urlLock);
            m_urls[which] = url;
        }
        KZ_LOG_INFO(kServiceUrls[which].m_logLine, url.c_str());
    }
}

// The only request that works without credentials. As in the other Do methods, false means that no
// task was made, so the callback is neither called nor deleted here.
bool implHovServiceClient::DoLogin(int* outTaskId, kzHovServiceTaskLoginCallback* callback, const String& userName,
                                   const String& password)
{
    Vexmar::OnlineConfigClient* config = Vexmar::OnlineConfigClient::GetInstance();
    if (m_facade == nullptr || config == nullptr)
        return false;
    // Each log-in sends the name and password it is given.
    const hs::PlayerCredentials credentials(Vexmar::String(userName.getData()), Vexmar::String(password.getData()));
    KZ_LOG_INFO("HovServiceClient::login %s ,  pwd: %s\n", userName.getData(), "****");
    const hs::AsyncResult<void*> result = m_facade->login(config, credentials);
    queue(new HovServiceLoginTask(callback, new implHovServiceTaskLoginCallback(this), result), outTaskId,
          "HovServiceClient::login push into task list\n");
    return true;
}

bool implHovServiceClient::DoGetVelbyPlayerIdByExternalId(int* outTaskId,
                                                          kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback* callback,
                                                          const int32_t* externalAccountType,
                                                          const std::vector<std::string>* externalAccountIds)
{
    if (!isLoggedIn() || externalAccountType == nullptr || externalAccountIds == nullptr)
        return false;
    hs::JsonValue body;
    body.addString("vindleId", vindleId().c_str());
    body.addIntArray("token", hovServiceHelper::byteArrayOf(sessionTicket()));
    body.addNumber("externalAccountType", *externalAccountType);
    std::vector<Vexmar::String> ids;
    for (const std::string& id : *externalAccountIds)
        ids.push_back(sdkText(id));
    body.addStringArray("externalAccountIds", ids);
    const hs::AsyncResult<hs::HttpResponse> result =
        m_facade->sendPost(m_facade->getOnlineSettings()->getLookupVelbyIdUrl(), body.toString());
    // The task gets the requested ids as well, because it matches the answer against them.
    queue(new HovServiceLookupVelbyIdByExternalLinkIdTask(callback, result, *externalAccountIds), outTaskId,
          "HovServiceClient::DoGetVelbyPlayerIdByExternalId push into task list\n");
    return true;
}

bool implHovServiceClient::DoLinkSteamIdToVelbyId(int* outTaskId, kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                                  const std::string& steamSessionToken)
{
    if (!isLoggedIn())
        return false;
    hs::JsonValue body;
    body.addString("vindleId", vindleId().c_str());
    // Two tokens go out: the client's own session ticket names the publisher account, and the
    // caller's Steam session token names the Steam account to link.
    body.addIntArray("hovAccountToken", hovServiceHelper::byteArrayOf(sessionTicket()));
    body.addIntArray("externalAccountUserToken", hovServiceHelper::byteArrayOf(steamSessionToken));
    const hs::AsyncResult<hs::HttpResponse> result = m_facade->sendPost(sdkText(resolveUrl(UrlLink)), body.toString());
    queue(new HovServiceLinkSteamIdToVelbyIdTask(callback, result), outTaskId,
          "HovServiceClient::DoLinkSteamIdToVelbyId push into task list\n");
    return true;
}

// The ticket handle is not sent but goes to the task, which cancels the ticket at its end. On
// false there is no task, so the ticket stays with the caller.
bool implHovServiceClient::DoLoginWithSteam(int* outTaskId, kzHovServiceTaskLoginWithSteamCallback* callback,
                                            uint32_t ticketHandle, uint32_t appId, const std::string& ticketHex)
{
    if (!isLoggedIn())
        return false;
    hs::JsonValue body;
    body.addString("vindleId", vindleId().c_str());
    body.addNumber("externalAccountType", kSteamAccountType);
    // The application id goes in front of the ticket: 10 and "14ab" give "10|14ab".
    body.addString("externalAccountTicket", (std::to_string(appId) + "|" + ticketHex).c_str());
    const hs::AsyncResult<hs::HttpResponse> result =
        m_facade->sendPost(sdkText(resolveUrl(UrlLoginExternal)), body.toString());
    queue(new HovServiceLoginWithSteamTask(callback, result, ticketHandle), outTaskId,
          "HovServiceClient::DoLoginWithSteam push into task list\n");
    return true;
}

bool implHovServiceClient::DoLogoutWithSteam(int* outTaskId, kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                             const std::string& steamSessionToken)
{
    if (!isLoggedIn())
        return false;
    hs::JsonValue body;
    body.addString("vindleId", vindleId().c_str());
    // Only the Steam session token is sent; the client's own ticket stays out of the body,
    // although the client must be logged in.
    body.addIntArray("token", hovServiceHelper::byteArrayOf(steamSessionToken));
    const hs::AsyncResult<hs::HttpResponse> result =
        m_facade->sendPost(sdkText(resolveUrl(UrlLogoutExternal)), body.toString());
    queue(new HovServiceLogoutWithSteamTask(callback, result), outTaskId,
          "HovServiceClient::DoLogoutWithSteam push into task list\n");
    return true;
}

bool implHovServiceClient::DoGetAccountInfo(int* outTaskId, kzHovServiceTaskGetAccountInfoCallback* callback)
{
    if (!isLoggedIn())
        return false;
    // This request has no body, so the ticket travels in the query and is encoded first; a
    // character such as & would otherwise end the value early.
    const std::string url =
        resolveUrl(UrlGet) + "?vindleId=" + vindleId() + "&token=" + hovServiceHelper::urlEncode(sessionTicket());
    const hs::AsyncResult<hs::HttpResponse> result = m_facade->sendGet(sdkText(url));
    queue(new HovServiceGetAccountInfoTask(callback, result), outTaskId,
          "HovServiceClient::DoGetAccountInfo push into task list\n");
    return true;
}

void implHovServiceClient::queue(HovServiceTask* task, int* outTaskId, const char* logLine)
{
    // With every slot taken, addTask has already run the callback and deleted the task when it
    // returns, so use only the id from here on.
    const int32_t id = addTask(task);
    if (outTaskId != nullptr)
        *outTaskId = id;
    KZ_LOG_INFO("%s", logLine);
}

int32_t implHovServiceClient::addTask(HovServiceTask* task)
{
    int32_t id = 0;
    {
        thread::LockGuard lock(m_taskLock);
        // Counting up before use makes the first id 1. A task that finds no slot gets an id as
        // well.
        id = ++m_taskCounter;
        task->m_taskId = id;
        for (std::atomic<HovServiceTask*>& slot : m_tasks) {
            if (slot.load() == nullptr) {
                slot.store(task);
                return id;
            }
        }
    }
    // Called after the lock is released, so waiting for this request does not keep other threads
    // from queuing theirs.
    runToCompletion(task);
    return id;
}

int32_t implHovServiceClient::countTasks() const
{
    // Read without the lock, so the number can be out of date once another thread adds a task.
    // Finished tasks count until processTasks clears their slots.
    int32_t count = 0;
    for (const std::atomic<HovServiceTask*>& slot : m_tasks)
        count += slot.load() != nullptr ? 1 : 0;
    return count;
}

// Blocks the calling thread and calls the callback on it. The task was never put in a slot, so
// processTasks cannot reach it and it is deleted here.
void implHovServiceClient::runToCompletion(HovServiceTask* task)
{
    if (task->start()) {
        while (true) {
            // The flag is cleared first so that one request cancels once; isRunning still decides
            // when the task ends.
            if (task->m_cancelRequested) {
                task->m_cancelRequested = false;
                task->cancel();
            }
            if (!task->isRunning())
                break;
            // The short wait brings the loop back to the cancel flag while the request is still
            // running.
            task->waitEnd(kFullListWaitMs);
        }
    }
    task->doCallback();
    delete task;
}

void implHovServiceClient::processTasks()
{
    // The first loop runs callbacks without the lock, so they do not hold up threads that queue
    // tasks. Both loops rely on this thread being the only one that empties slots.
    bool finished[kTaskSlots] = {};
    for (int32_t slot = 0; slot < kTaskSlots; ++slot) {
        HovServiceTask* task = m_tasks[slot].load();
        if (task == nullptr)
            continue;
        if (!task->m_started)
            task->m_started = task->start();
        // A task whose start returns false skips the running check and is reported in this pass.
        if (task->m_started) {
            if (task->m_cancelRequested) {
                task->m_cancelRequested = false;
                task->cancel();
            }
            if (task->isRunning())
                continue;
        }
        // Finished tasks keep their slots until every callback of this pass has run.
        task->doCallback();
        // Since the slot is still taken, a task queued by a callback cannot land in it and be
        // deleted below. A callback from slot 3 may fill free slot 5, which this same loop then
        // polls.
        finished[slot] = true;
    }
    thread::LockGuard lock(m_taskLock);
    for (int32_t slot = 0; slot < kTaskSlots; ++slot) {
        if (!finished[slot])
            continue;
        // The lock keeps addTask from looking at the slot between the delete and the store of
        // null.
        delete m_tasks[slot].load();
        m_tasks[slot].store(nullptr);
    }
}

} // namespace kz::online
