#pragma once

#include "kz/base/kzBucketHashMap.h"
#include "kz/online/friends/kzGamertagCacheClient.h"

#include "Galdermoot/Core/Common/DDL.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace Vexmar {
class HovAccountManagementClient;
class ProtocolCallContext;
} // namespace Vexmar

namespace kz::system {
class Profile;
}

namespace kz::online {

// The player-name cache over the back end's account look-ups. A names batch turns every queued
// PID into an account id and the account ids into names (two calls); a PIDs batch turns names into
// account ids and those into PIDs, and starts only when no PID waits for a name. One call is in
// flight at a time, one step per update; the last 256 answers are kept.
class GMVGametagCacheClient : public GamertagCacheClient {
public:
    static constexpr int32_t kPendingCount = 150;
    static constexpr uint32_t kCacheSize = 256;

    enum BatchType : int32_t {
        BatchIdle = 0,
        BatchAccountsByPids = 1,
        BatchNamesByAccounts = 2,
        BatchAccountsByNames = 3,
        BatchPidsByAccounts = 4,
    };
    enum Error : int32_t {
        ErrorNone = 0,
        ErrorNoProfile = 1,
        ErrorNothingToLookUp = 2,
        ErrorEmptyResult = 3,
        ErrorRefused = 4,
    };

    GMVGametagCacheClient();
    ~GMVGametagCacheClient() override;

    // The storage's creator: the one cache, made on the first call.
    static OnlineClient* getOrCreate();

    // At the end of every log-in: keeps the first service given, makes the call context once, takes
    // the own name from the active profile when it has none and empties the cache.
    void setService(Vexmar::HovAccountManagementClient* service);
    // Lets go of the service and of the call context: the back-end wrapper that owns the service is
    // going, and the online SDK's memory after it. A later setService binds again.
    void releaseService();
    // The account service the cache asks; null before a log-in gave it one.
    Vexmar::HovAccountManagementClient* getService() const { return m_service; }

    void loadNames(const uint64_t* pids, uint32_t count) override;
    String getName(uint64_t pid) override;
    uint64_t getPid(const char* name) override;
    void update() override;

    int32_t getBatchType() const { return m_batchType; }
    int32_t getLastError() const { return m_lastError; }
    bool isBusy() const { return m_busy.load() != 0; }
    int32_t getPendingCount();

protected:
    bool answerAtOnce(uint64_t pid, String& name) override;

private:
    struct CacheEntry {
        uint32_t pid = 0;
        String name;
    };

    static system::Profile* activeProfile();
    // Whether the PID is the active profile's (either id, high word 0).
    static bool isOwnPid(const system::Profile* profile, uint64_t pid);

    bool collectPids();
    bool collectNames();
    void startLoadingHovAccountIDs();
    void startLoadingAccountNames();
    void startLoadingAccountPIDs();
    // Common start of a step; false (error 4, logged) when the call was refused.
    template <typename Issue>
    void startStep(int32_t type, const char* refusal, Issue issue);
    void endLoadingHovAccountIDsByPIDs();
    void endLoadingHovAccountIDsByNames();
    void endLoadingAccountNames();
    void endLoadingAccountPIDs();
    void handleError();
    void storeAnswer(uint32_t pid, const String& name);
    bool cacheHolds(uint32_t pid);
    void compactNameRequests();
    void compactPidRequests();
    void finishBatch();

    Vexmar::HovAccountManagementClient* m_service = nullptr;
    std::unique_ptr<Vexmar::ProtocolCallContext> m_context;
    std::list<Vexmar::String> m_accountIds;
    std::list<Vexmar::qUnsignedInt32> m_pidList;
    Vexmar::DDLMap<Vexmar::qUnsignedInt32, Vexmar::String> m_pidsToAccounts;
    Vexmar::DDLMap<Vexmar::String, Vexmar::String> m_namesResult;
    BucketHashMap<uint32_t, uint32_t> m_accountToPid;
    std::list<Vexmar::String> m_nameList;
    Vexmar::DDLMap<Vexmar::String, Vexmar::String> m_namesToAccounts;
    Vexmar::DDLMap<Vexmar::String, Vexmar::qUnsignedInt32> m_pidsResult;
    BucketHashMap<uint32_t, String> m_accountToName;
    int32_t m_batchType = BatchIdle;
    std::atomic<uint32_t> m_busy{0};
    int32_t m_error = ErrorNone;
    int32_t m_lastError = ErrorNone;
    std::unique_ptr<thread::Mutex> m_queueLock;
    RequestRing<uint32_t, kPendingCount> m_pending;
    // Written by the batch thread, read by any caller: guarded by the cache lock.
    std::unique_ptr<thread::Mutex> m_cacheLock;
    CacheEntry m_cache[kCacheSize];
    uint32_t m_nextEntry = 0;
    String m_ownName;
};

} // namespace kz::online
