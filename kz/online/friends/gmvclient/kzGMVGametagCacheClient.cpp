/*
 * Resolves player ids to names and names to player ids through a chain of two asynchronous account
 * look-ups, with a small ring of recent answers in front. Callers queue work under short locks;
 * update drives everything else as a state machine over m_batchType, m_busy and m_error. An idle
 * update gathers the waiting work and starts the first call, later ones notice its end, turn its
 * result into the second call's input and finally answer the listeners. A failed step only records
 * m_error, and the following update reports it. The batch state has no lock, so update must not
 * run on two threads at once.
 */
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzGMVServiceCalls.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "kz/thread/kzMutex.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/HovAccountManagement/src/Client/HovAccountManagementClient.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kz::online {

namespace {

constexpr uint64_t kCacheHighWord = 0xFFFFFFFF00000000ull;

// Keeps the low 32 bits and drops the rest without a check: 0x100000005 becomes 5. Callers that
// must reject a set high half test kCacheHighWord first.
uint32_t cacheLowWord(uint64_t pid) { return static_cast<uint32_t>(pid); }

// A listener call of a batch, made once every lock is released.
struct CacheNameAnswer {
    // Copied out of the request while its lock is held, because the ring may be changed by the
    // time the listener is called.
    GamertagCacheClient::SingleResultListener* listener;
    uint64_t pid;
    String name;
    uint32_t context;
};
struct CachePidAnswer {
    GamertagCacheClient::SingleResultListener* listener;
    GamertagCacheClient::Name name;
    uint64_t pid;
    uint32_t context;
};

// Runs with no lock held, so a listener may call back into the cache without deadlocking on a
// spinlock. The name pointer belongs to the answers vector, so a listener that needs the text
// later has to copy it.
void deliverCacheAnswers(const std::vector<CacheNameAnswer>& answers)
{
    for (const CacheNameAnswer& answer : answers)
        if (answer.listener != nullptr)
            answer.listener->onNameResult(answer.pid, answer.name.getData(), answer.context);
}

void deliverCacheAnswers(const std::vector<CachePidAnswer>& answers)
{
    for (const CachePidAnswer& answer : answers)
        if (answer.listener != nullptr)
            answer.listener->onPidResult(answer.name.text, answer.pid, answer.context);
}

bool cacheListHas(const std::vector<uint32_t>& values, uint32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

GMVGametagCacheClient::GMVGametagCacheClient()
    : m_queueLock(thread::Mutex::create(thread::Mutex::TypeSpinlock)),
      m_cacheLock(thread::Mutex::create(thread::Mutex::TypeSpinlock))
{
}

// A running call holds pointers to this object's result maps, so it is cancelled before the
// members are destroyed.
GMVGametagCacheClient::~GMVGametagCacheClient() { gmvCancelInProgress(m_context.get()); }

OnlineClient* GMVGametagCacheClient::getOrCreate()
{
    if (GamertagCacheClient* instance = getInstance())
        return instance;
    return new GMVGametagCacheClient();
}

// Null while the system or its profile manager does not exist, or no profile is active; callers
// have to handle that.
system::Profile* GMVGametagCacheClient::activeProfile()
{
    system::System* system = system::System::getInstance();
    system::ProfileManager* profiles = system != nullptr ? system->m_profileManager : nullptr;
    return profiles != nullptr ? profiles->getActiveProfile() : nullptr;
}

bool GMVGametagCacheClient::isOwnPid(const system::Profile* profile, uint64_t pid)
{
    if (profile == nullptr || (pid & kCacheHighWord) != 0)
        return false;
    return profile->getId() == pid || profile->getOnlineId() == pid;
}

// Cancels before the context goes, since the call still uses it. m_busy and m_batchType stay as
// they are: update does nothing until setService binds again, and then carries on from the
// interrupted step. Clearing m_service is what lets setService accept a new pointer.
void GMVGametagCacheClient::releaseService()
{
    gmvCancelInProgress(m_context.get());
    m_context.reset();
    m_service = nullptr;
}

void GMVGametagCacheClient::setService(Vexmar::HovAccountManagementClient* service)
{
    if (m_service == nullptr)
        m_service = service;
    gmvMakeOnce(m_context);
    thread::LockGuard guard(m_cacheLock.get());
    if (m_ownName.isEmpty()) {
        if (system::Profile* profile = activeProfile())
            m_ownName = profile->getName();
    }
    // PID 0 marks a free slot, so resetting the entries empties the cache. The write position
    // restarts with them.
    for (CacheEntry& entry : m_cache)
        entry = CacheEntry{};
    m_nextEntry = 0;
}

bool GMVGametagCacheClient::answerAtOnce(uint64_t pid, String& name)
{
    if ((pid & kCacheHighWord) != 0) {
        // No principal has a high word: nothing could ever answer it, so it is not queued.
        name = String();
        return true;
    }
    // The active player's own id is answered from m_ownName and needs no look-up; collectPids
    // leaves that id out for the same reason.
    if (!isOwnPid(activeProfile(), pid))
        return false;
    thread::LockGuard guard(m_cacheLock.get());
    name = m_ownName;
    return true;
}

// Expects a non-zero PID: free slots hold 0 and would match it. loadNames tests for 0 before
// calling.
bool GMVGametagCacheClient::cacheHolds(uint32_t pid)
{
    thread::LockGuard guard(m_cacheLock.get());
    for (const CacheEntry& entry : m_cache)
        if (entry.pid == pid)
            return true;
    return false;
}

// Queues PIDs for preloading, without a listener: the names only reach the cache, where getName
// finds them after the batch. PIDs beyond the ring's 150 places are dropped silently.
void GMVGametagCacheClient::loadNames(const uint64_t* pids, uint32_t count)
{
    if (pids == nullptr)
        return;
    const system::Profile* profile = activeProfile();
    thread::LockGuard guard(m_queueLock.get());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t pid = cacheLowWord(pids[i]);
        // cacheHolds takes the cache lock while the queue lock is held. Code that holds the cache
        // lock must therefore never take the queue lock, or the two could deadlock.
        if (pid == 0 || isOwnPid(profile, pid) || cacheHolds(pid) || m_pending.isFull())
            continue;
        bool queued = false;
        for (int32_t k = 0; k < m_pending.getCount() && !queued; ++k)
            queued = m_pending.at(k) == pid;
        if (!queued)
            m_pending.push(pid);
    }
}

int32_t GMVGametagCacheClient::getPendingCount()
{
    thread::LockGuard guard(m_queueLock.get());
    return m_pending.getCount();
}

// Only reads what is already known and starts no look-up. An empty string means the name is not
// cached, or the id has a high half and can belong to nobody.
String GMVGametagCacheClient::getName(uint64_t pid)
{
    if ((pid & kCacheHighWord) != 0)
        return String();
    const bool own = isOwnPid(activeProfile(), pid);
    thread::LockGuard guard(m_cacheLock.get());
    if (own)
        return m_ownName;
    // The test for 0 keeps free slots, and answers stored without a known PID, from matching a
    // request for PID 0.
    for (const CacheEntry& entry : m_cache)
        if (entry.pid != 0 && entry.pid == cacheLowWord(pid))
            return entry.name;
    return String();
}

// The reverse of getName over the same entries, with the active profile's name tried first.
// Returns 0 for a null, empty or uncached name.
uint64_t GMVGametagCacheClient::getPid(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    if (const system::Profile* profile = activeProfile()) {
        if (profile->getName() == name)
            return profile->getId();
    }
    thread::LockGuard guard(m_cacheLock.get());
    for (const CacheEntry& entry : m_cache)
        if (entry.pid != 0 && entry.name == name)
            return entry.pid;
    return 0;
}

// Does at most one thing per call. A names batch needs at least five updates: start the first
// call, see it end, process it and start the second, see that end, answer the listeners.
void GMVGametagCacheClient::update()
{
    if (m_service == nullptr || m_context == nullptr)
        return;
    // The end of a call only clears the flag here; its result is read on the next update. This
    // also covers a refused call, whose error is handled one update later.
    if (m_busy.load() != 0) {
        // A call the service refused at once never left its context's available state: anything
        // but a call in progress has ended.
        if (gmvCallState(m_context.get()) != Vexmar::CallContext::CallInProgress)
            m_busy.exchange(0);
        return;
    }
    // Comes before the switch so that a failed step is reported instead of being processed again.
    if (m_error != ErrorNone) {
        handleError();
        return;
    }
    switch (m_batchType) {
    case BatchIdle:
        // PIDs come first, and names are gathered only if no PID waits. Without a profile both set
        // ErrorNoProfile, and the next update reports it while the requests stay queued.
        if (!collectPids() && !collectNames())
            return;
        startLoadingHovAccountIDs();
        return;
    case BatchAccountsByPids:
        endLoadingHovAccountIDsByPIDs();
        return;
    case BatchNamesByAccounts:
        endLoadingAccountNames();
        return;
    case BatchAccountsByNames:
        endLoadingHovAccountIDsByNames();
        return;
    case BatchPidsByAccounts:
        endLoadingAccountPIDs();
        return;
    default:
        m_batchType = BatchIdle;
        return;
    }
}

// Merges the listeners' requests and the preload queue into one list without duplicates: requests
// 7 and 9 with queued 9 and 12 give 7, 9, 12. Nothing is removed from either ring yet, and
// m_pidList is kept to the end of the batch to tell which PIDs got no answer.
bool GMVGametagCacheClient::collectPids()
{
    const system::Profile* profile = activeProfile();
    if (profile == nullptr) {
        m_error = ErrorNoProfile;
        return false;
    }
    m_pidList.clear();
    std::vector<uint32_t> pids;
    {
        // Each lock has its own scope, so the name lock and the queue lock are never held together
        // here.
        thread::LockGuard guard(m_nameLock.get());
        for (int32_t i = 0; i < m_nameRequests.getCount(); ++i)
            pids.push_back(cacheLowWord(m_nameRequests.at(i).pid));
    }
    {
        thread::LockGuard guard(m_queueLock.get());
        for (int32_t i = 0; i < m_pending.getCount(); ++i)
            pids.push_back(m_pending.at(i));
    }
    std::vector<uint32_t> unique;
    for (uint32_t pid : pids) {
        if (pid != 0 && !isOwnPid(profile, pid) && !cacheListHas(unique, pid)) {
            unique.push_back(pid);
            m_pidList.push_back(pid);
        }
    }
    return !m_pidList.empty();
}

// Lists each requested name once. The requests stay in their ring until endLoadingAccountPIDs or
// handleError answers them.
bool GMVGametagCacheClient::collectNames()
{
    if (activeProfile() == nullptr) {
        m_error = ErrorNoProfile;
        return false;
    }
    m_nameList.clear();
    thread::LockGuard guard(m_pidLock.get());
    for (int32_t i = 0; i < m_pidRequests.getCount(); ++i) {
        const char* name = m_pidRequests.at(i).name.text;
        const bool listed = std::any_of(m_nameList.begin(), m_nameList.end(), [name](const Vexmar::String& entry) {
            return std::strcmp(entry.CStr() != nullptr ? entry.CStr() : "", name) == 0;
        });
        if (!listed)
            m_nameList.push_back(Vexmar::String(name));
    }
    return !m_nameList.empty();
}

// The type is set before the call is issued, so after a refusal handleError knows which kind of
// request to answer. The refusal text is a format string and must contain exactly one %s.
template <typename Issue>
void GMVGametagCacheClient::startStep(int32_t type, const char* refusal, Issue issue)
{
    m_batchType = type;
    m_error = ErrorNone;
    m_busy.exchange(1);
    // One context serves every call in turn, so the previous call's state is cleared first.
    m_context->Reset();
    if (!issue()) {
        KZ_LOG_ERROR(refusal, gmvResultText(m_context.get()).getData());
        m_error = ErrorRefused;
    }
}

void GMVGametagCacheClient::startLoadingHovAccountIDs()
{
    if (!m_pidList.empty()) {
        startStep(BatchAccountsByPids, "LookupHovAccountIDsByPids failed: %s\n", [this] {
            // The map is emptied before the call gets its address. Old rows would otherwise pass
            // for answers, and an empty map is how the end step recognises a failure.
            m_pidsToAccounts.clear();
            return m_service->LookupHovAccountIDsByPids(m_context.get(), m_pidList, &m_pidsToAccounts);
        });
    } else if (!m_nameList.empty()) {
        startStep(BatchAccountsByNames, "LookupHovAccountIDsByUsernames failed: %s\n", [this] {
            m_namesToAccounts.clear();
            return m_service->LookupHovAccountIDsByUsernames(m_context.get(), m_nameList, &m_namesToAccounts);
        });
    } else {
        m_error = ErrorNothingToLookUp;
    }
}

void GMVGametagCacheClient::startLoadingAccountNames()
{
    // Starts nothing for an empty list; the end step that calls this has already turned an empty
    // result into an error.
    if (m_accountIds.empty())
        return;
    startStep(BatchNamesByAccounts, "LookupUsernamesByHovAccountIDs failed: %s\n", [this] {
        m_namesResult.clear();
        return m_service->LookupUsernamesByHovAccountIDs(m_context.get(), m_accountIds, &m_namesResult);
    });
}

void GMVGametagCacheClient::startLoadingAccountPIDs()
{
    if (m_accountIds.empty())
        return;
    startStep(BatchPidsByAccounts, "LookupPrincipalIds failed: %s\n", [this] {
        m_pidsResult.clear();
        return m_service->LookupPrincipalIds(m_context.get(), m_accountIds, &m_pidsResult);
    });
}

// Prepares the second call and remembers which PID each account came from, because the name
// answers carry only the account. PIDs missing from the result are not an error here;
// endLoadingAccountNames answers them as not found.
void GMVGametagCacheClient::endLoadingHovAccountIDsByPIDs()
{
    if (m_pidsToAccounts.empty()) {
        m_error = ErrorEmptyResult;
        return;
    }
    m_accountIds.clear();
    m_accountToPid = BucketHashMap<uint32_t, uint32_t>();
    for (const auto& [pid, account] : m_pidsToAccounts) {
        KZ_LOG_INFO("LookUpHovAccountIDByPIDResult:  PID=%d, AccountID=%s\n", static_cast<int>(pid), account.CStr());
        // The map is keyed by the hash of the account text, and the later look-up must use the
        // same hash. The first PID stored under a key stays.
        const uint32_t key = hashString(account.CStr());
        if (m_accountToPid.findValue(key) == nullptr)
            m_accountToPid.insert(key, pid);
        m_accountIds.push_back(account);
    }
    startLoadingAccountNames();
}

// The names counterpart of endLoadingHovAccountIDsByPIDs: it keeps account to name, since the PID
// answers carry only the account.
void GMVGametagCacheClient::endLoadingHovAccountIDsByNames()
{
    if (m_namesToAccounts.empty()) {
        m_error = ErrorEmptyResult;
        return;
    }
    m_accountIds.clear();
    m_accountToName = BucketHashMap<uint32_t, String>();
    for (const auto& [name, account] : m_namesToAccounts) {
        KZ_LOG_INFO("LookUpHovAccountIDByNameResult:  Name=%s, AccountID=%s\n", name.CStr(), account.CStr());
        const uint32_t key = hashString(account.CStr());
        if (m_accountToName.findValue(key) == nullptr)
            m_accountToName.insert(key, String(name.CStr()));
        m_accountIds.push_back(account);
    }
    startLoadingAccountPIDs();
}

void GMVGametagCacheClient::storeAnswer(uint32_t pid, const String& name)
{
    thread::LockGuard guard(m_cacheLock.get());
    m_cache[m_nextEntry] = CacheEntry{pid, name};
    // Wraps round, so the oldest slot is overwritten: after slot 255, (255 + 1) % 256 gives 0.
    m_nextEntry = (m_nextEntry + 1) % kCacheSize;
}

// Ends a names batch: stores the answers, matches them to requests under the name lock, then calls
// the listeners with the lock released.
void GMVGametagCacheClient::endLoadingAccountNames()
{
    if (m_namesResult.empty()) {
        m_error = ErrorEmptyResult;
        return;
    }
    std::vector<std::pair<uint32_t, String>> found;
    for (const auto& [account, name] : m_namesResult) {
        const uint32_t* mapped = m_accountToPid.findValue(hashString(account.CStr()));
        // An account that was not remembered gets PID 0, which getName and getPid both skip.
        const uint32_t pid = mapped != nullptr ? *mapped : 0;
        KZ_LOG_INFO("LookUpAccountNameResult:  PID=%d; AccountID=%s; Name=%s\n", static_cast<int>(pid), account.CStr(),
                    name.CStr());
        found.emplace_back(pid, String(name.CStr()));
        storeAnswer(pid, found.back().second);
    }
    std::vector<CacheNameAnswer> answers;
    {
        thread::LockGuard guard(m_nameLock.get());
        const int32_t count = m_nameRequests.getCount();
        for (const auto& [pid, name] : found) {
            // Takes every waiting request for this PID, including one queued after the batch
            // began.
            m_nameRequests.takeMatching(
                count, [pid = pid](const NameRequest& request) { return request.pid == pid; },
                [&answers, &name = name](const NameRequest& request) {
                    answers.push_back(CacheNameAnswer{request.listener, request.pid, name, request.context});
                });
        }
        // Second pass, for PIDs that were asked but not answered: their listeners get an empty
        // name. Requests for PIDs outside m_pidList are left for the next batch.
        for (uint32_t pid : m_pidList) {
            if (std::any_of(found.begin(), found.end(), [pid](const auto& entry) { return entry.first == pid; }))
                continue;
            m_nameRequests.takeMatching(
                count, [pid](const NameRequest& request) { return request.pid == pid; },
                [&answers](const NameRequest& request) {
                    KZ_LOG_INFO("PID %d is not found\n", static_cast<int>(request.pid));
                    answers.push_back(CacheNameAnswer{request.listener, request.pid, String(), request.context});
                });
        }
    }
    deliverCacheAnswers(answers);
    // Done requests leave the ring only now; the answers are copies, so delivery did not depend on
    // them.
    compactNameRequests();
    {
        thread::LockGuard guard(m_queueLock.get());
        m_pending.clear();
    }
    finishBatch();
}

// Mirrors endLoadingAccountNames for a PIDs batch. Each pair also goes into the shared cache, so
// getName and getPid both profit from it.
void GMVGametagCacheClient::endLoadingAccountPIDs()
{
    if (m_pidsResult.empty()) {
        m_error = ErrorEmptyResult;
        return;
    }
    std::vector<std::pair<Name, uint32_t>> found;
    for (const auto& [account, pid] : m_pidsResult) {
        const String* mapped = m_accountToName.findValue(hashString(account.CStr()));
        const String name = mapped != nullptr ? *mapped : String();
        KZ_LOG_INFO("LookUpPIDResult:  Name=%s; AccountID=%s; PID=%d\n", name.getData(), account.CStr(),
                    static_cast<int>(pid));
        found.emplace_back(Name(name.getData()), pid);
        storeAnswer(pid, name);
    }
    std::vector<CachePidAnswer> answers;
    {
        thread::LockGuard guard(m_pidLock.get());
        const int32_t count = m_pidRequests.getCount();
        for (const auto& [name, pid] : found) {
            m_pidRequests.takeMatching(
                count, [&name = name](const PidRequest& request) { return request.name == name; },
                [&answers, pid = pid](const PidRequest& request) {
                    answers.push_back(CachePidAnswer{request.listener, request.name, pid, request.context});
                });
        }
        for (const Vexmar::String& listed : m_nameList) {
            // Built as a Name, like the found entries and the requests, so that all comparisons
            // use the same form of the text.
            const Name name(listed.CStr());
            if (std::any_of(found.begin(), found.end(), [&name](const auto& entry) { return entry.first == name; }))
                continue;
            m_pidRequests.takeMatching(
                count, [&name](const PidRequest& request) { return request.name == name; },
                [&answers](const PidRequest& request) {
                    KZ_LOG_INFO("Gamertag %s is not found\n", request.name.text);
                    // PID 0 tells the listener that the name was not found.
                    answers.push_back(CachePidAnswer{request.listener, request.name, 0, request.context});
                });
        }
    }
    deliverCacheAnswers(answers);
    compactPidRequests();
    finishBatch();
}

// The batch listener is called while m_batchType still names the finished step; only then does the
// state return to idle, so the next update can start a new batch.
void GMVGametagCacheClient::finishBatch()
{
    if (m_batchListener != nullptr)
        m_batchListener->onBatchCompleted();
    m_batchType = BatchIdle;
}

void GMVGametagCacheClient::compactNameRequests()
{
    thread::LockGuard guard(m_nameLock.get());
    m_nameRequests.compact([](const NameRequest& request) { return !request.done; });
}

void GMVGametagCacheClient::compactPidRequests()
{
    thread::LockGuard guard(m_pidLock.get());
    m_pidRequests.compact([](const PidRequest& request) { return !request.done; });
}

// Fails the whole batch: every waiting request of the batch's kind is answered with an empty name
// or PID 0, even one queued after the batch began. An error raised while idle answers no request
// and reaches only the batch listener.
void GMVGametagCacheClient::handleError()
{
    const int32_t error = m_error;
    KZ_LOG_INFO("Error=%d\n", static_cast<int>(error));
    if (m_batchType == BatchAccountsByPids || m_batchType == BatchNamesByAccounts) {
        std::vector<CacheNameAnswer> answers;
        {
            thread::LockGuard guard(m_nameLock.get());
            m_nameRequests.takeMatching(
                m_nameRequests.getCount(), [](const NameRequest&) { return true; },
                [&answers, error](const NameRequest& request) {
                    KZ_LOG_INFO("Fetch uid %lld failed with error=%d\n", static_cast<long long>(request.pid),
                                static_cast<int>(error));
                    answers.push_back(CacheNameAnswer{request.listener, request.pid, String(), request.context});
                });
        }
        deliverCacheAnswers(answers);
        compactNameRequests();
        thread::LockGuard guard(m_queueLock.get());
        // The preload queue is emptied too, so these PIDs are not retried until loadNames queues
        // them again.
        m_pending.clear();
    } else if (m_batchType == BatchAccountsByNames || m_batchType == BatchPidsByAccounts) {
        std::vector<CachePidAnswer> answers;
        {
            thread::LockGuard guard(m_pidLock.get());
            m_pidRequests.takeMatching(
                m_pidRequests.getCount(), [](const PidRequest&) { return true; },
                [&answers, error](const PidRequest& request) {
                    KZ_LOG_INFO("Fetch gamertag %s failed with error=%d\n", request.name.text, static_cast<int>(error));
                    answers.push_back(CachePidAnswer{request.listener, request.name, 0, request.context});
                });
        }
        deliverCacheAnswers(answers);
        compactPidRequests();
    }
    if (m_batchListener != nullptr)
        m_batchListener->onBatchFailed(error);
    // m_lastError keeps the code for getLastError, while clearing m_error and the batch type lets
    // the next update start afresh.
    m_lastError = error;
    m_error = ErrorNone;
    m_batchType = BatchIdle;
}

} // namespace kz::online
