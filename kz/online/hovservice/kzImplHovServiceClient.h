#pragma once

#include "kz/online/hovservice/kzHovServiceClient.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace hs {
class Facade;
}

namespace kz::thread {
class Mutex;
}

namespace kz::online {

// The engine's client of the account web services. Every operation builds one request, hands it
// to the web-services SDK and keeps the returned result as a task in a list of 50 slots; update,
// on the particle worker, polls the list and lets each finished task call its callback.
class implHovServiceClient : public kzHovServiceClient {
public:
    class HovServiceTask;

    static constexpr int32_t kTaskSlots = 50;

    implHovServiceClient();
    ~implHovServiceClient() override;

    // The one instance, made at start-up; null before and after it.
    static implHovServiceClient* getInstance();

    // The component's initialisation, then the facade.
    bool init() override;
    // Releases the facade: every operation is refused afterwards.
    virtual void deinit();

    void update() override;
    bool isLoggedIn() override;
    bool DoLogin(int* outTaskId, kzHovServiceTaskLoginCallback* callback, const String& userName,
                 const String& password) override;
    bool DoGetVelbyPlayerIdByExternalId(int* outTaskId, kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback* callback,
                                        const int32_t* externalAccountType,
                                        const std::vector<std::string>* externalAccountIds) override;
    bool DoLinkSteamIdToVelbyId(int* outTaskId, kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                const std::string& steamSessionToken) override;
    bool DoLoginWithSteam(int* outTaskId, kzHovServiceTaskLoginWithSteamCallback* callback, uint32_t ticketHandle,
                          uint32_t appId, const std::string& ticketHex) override;
    bool DoLogoutWithSteam(int* outTaskId, kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                           const std::string& steamSessionToken) override;
    bool DoGetAccountInfo(int* outTaskId, kzHovServiceTaskGetAccountInfoCallback* callback) override;

    // The outcome of the last web-services log-in; with it, the service URLs of the online
    // configuration are read.
    void SetLoginDone(bool ok);
    bool isLoginDone() const { return m_loginDone; }

    hs::Facade* getFacade() const { return m_facade; }

    // Runs every task whose result has finished (see update).
    void processTasks();
    // How many tasks the list holds.
    int32_t countTasks() const;
    // Queues the task and returns its id; with every slot taken, runs it to completion here.
    int32_t addTask(HovServiceTask* task);

    enum ServiceUrl : int32_t { UrlLink = 0, UrlLoginExternal, UrlLogoutExternal, UrlGet, UrlCount };
    // The cached URL of the operation, or the log-in URL of the online settings up to
    // "PublicSignupService.svc/REST/LogInAndGet" followed by the operation's path.
    std::string resolveUrl(ServiceUrl which) const;

private:
    // Queues the task made for the operation's result, logs the operation's line and hands out
    // the id.
    void queue(HovServiceTask* task, int* outTaskId, const char* operation);
    // The SDK session ticket of the facade's credentials; empty without any.
    std::string sessionTicket() const;
    std::string vindleId() const;
    void runToCompletion(HovServiceTask* task);

    // A slot turns from null to a task only under the task lock, back only on the updating thread.
    std::atomic<HovServiceTask*> m_tasks[kTaskSlots] = {};
    thread::Mutex* m_taskLock;
    int32_t m_taskCounter = 0;
    hs::Facade* m_facade = nullptr;
    bool m_loginDone = false;
    thread::Mutex* m_urlLock;
    std::string m_urls[UrlCount];
};

} // namespace kz::online
