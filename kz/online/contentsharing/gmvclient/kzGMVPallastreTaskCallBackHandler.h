#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzRingQueue.h"
#include "kz/base/kzString.h"
#include "kz/online/friends/kzGamertagCacheClient.h"

#include <cstdint>
#include <memory>

namespace kz::thread {
class Mutex;
}

namespace kz::online {

class GMVPallastreTask;

// Carries the completions of the content tasks' calls back to the task that made each call: every
// call registers the task under a call id counted from 1, and the completion names that id. Name
// results come from the player-name cache's thread; the other completions come from the services'
// updates, which the drains run. One lock guards the call map and the result queues; it is held
// while a task hears its completion, so a task unregistered on another thread never hears one
// afterwards.
class GMVPallastreTaskCallBackHandler : public GamertagCacheClient::SingleResultListener {
public:
    static constexpr int32_t kNameResultCount = 256;

    GMVPallastreTaskCallBackHandler();
    ~GMVPallastreTaskCallBackHandler() override;

    // The process-wide handler, published by the content-sharing client (null: none).
    static GMVPallastreTaskCallBackHandler* get();
    static void publish(GMVPallastreTaskCallBackHandler* handler);

    // The next call id, registered for the task with its call parameter.
    uint32_t registerCall(GMVPallastreTask* task, int32_t callParam);
    // Asks the player-name cache for the name of the uid; the answer reaches the task's
    // onGamertagFetchCompleted through a later drain.
    void fetchGamertag(uint64_t uid, GMVPallastreTask* task, int32_t callParam);
    // Asks the cache for the principal id of the name; the answer reaches the task's
    // onUIDFetchCompleted when the cache gives it.
    void fetchUID(const char* name, GMVPallastreTask* task, int32_t callParam);

    // The completion functions given to the services' calls (the call id as their parameter).
    static void ugcCompletion(int32_t error, int32_t callId);
    static void userStorageCompletion(uint32_t status, uint32_t callId);

    void onNameResult(uint64_t uid, const char* name, uint32_t callId) override;
    void onPidResult(const char* name, uint64_t pid, uint32_t callId) override;

    // Removes every call registered for the task.
    void unregister(GMVPallastreTask* task);

    // The drains every task's update runs.
    void handleGametagFetchResults();
    void handleUGCResults();
    void handleUserStorageResults();

    int32_t getRegisteredCount();

private:
    struct Call {
        GMVPallastreTask* task = nullptr;
        int32_t callParam = 0;
    };
    struct NameResult {
        uint32_t callId = 0;
        uint64_t uid = 0;
        String name;
    };
    struct Completion {
        uint32_t callId = 0;
        int32_t error = 0;
    };

    // Looks the call id up and removes it; false when it is not registered. Under the lock.
    bool take(uint32_t callId, Call& call);
    void pushCompletion(RingQueue<Completion>& queue, uint32_t callId, int32_t error);
    // Pops completions one by one and hands each to the task registered for it.
    template <typename Deliver>
    void drain(RingQueue<Completion>& queue, const char* line, Deliver deliver);

    int32_t m_counter = 0;
    HashMap<uint32_t, Call> m_calls;
    NameResult m_names[kNameResultCount];
    int32_t m_nameRead = 0;
    int32_t m_nameWrite = 0;
    int32_t m_nameCount = 0;
    std::unique_ptr<thread::Mutex> m_lock;
    RingQueue<Completion> m_ugcResults{2};
    RingQueue<Completion> m_userStorageResults{2};
};

} // namespace kz::online
