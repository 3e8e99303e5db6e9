#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"
#include "kz/online/friends/kzRequestRing.h"
#include "kz/online/kzOnlineClient.h"

#include <cstdint>
#include <memory>

namespace kz::thread {
class Mutex;
}

namespace kz::online {

// The player-name cache: turns back-end principal ids (PIDs) into player names and names into
// PIDs. This class keeps the callers' requests in two fixed rings and answers every question as a
// cache with nothing behind it; the back-end variant resolves the requests in batches.
class GamertagCacheClient : public OnlineClient, public Singleton<GamertagCacheClient> {
public:
    static constexpr int32_t kNameRequestCount = 100;
    static constexpr int32_t kPidRequestCount = 150;
    static constexpr uint32_t kNameSize = 16;

    // A player name as look-ups by name carry it: at most 15 characters, always terminated.
    struct Name {
        char text[kNameSize] = {};

        Name() = default;
        // Cuts a longer text to 15 characters; null gives the empty name.
        explicit Name(const char* source);
        bool operator==(const Name& other) const;
    };

    // Told the answer of one request. The name is null when the request could not be queued, empty
    // when the look-up found nothing or failed.
    class SingleResultListener {
    public:
        virtual ~SingleResultListener() = default;
        virtual void onNameResult(uint64_t /*pid*/, const char* /*name*/, uint32_t /*context*/) {}
        virtual void onPidResult(const char* /*name*/, uint64_t /*pid*/, uint32_t /*context*/) {}
    };

    // Told after every completed look-up batch, and the error code of a failed one.
    class BatchListener {
    public:
        virtual ~BatchListener() = default;
        virtual void onBatchCompleted() {}
        virtual void onBatchFailed(int32_t /*error*/) {}
    };

    GamertagCacheClient();
    ~GamertagCacheClient() override;

    virtual void loadNames(const uint64_t* /*pids*/, uint32_t /*count*/) {}
    // A copy of the player's name; empty when it is not known.
    virtual String getName(uint64_t /*pid*/) { return String(); }
    virtual uint64_t getPid(const char* /*name*/) { return 0; }
    virtual void update() {}

    // The component's timer drives the batches.
    void onTimeout(uint32_t) override { update(); }

    // Queues a name look-up. A full ring, or PID 0, answers the listener at once with a null name
    // (outside the ring's lock, so the listener may request again).
    void requestName(uint64_t pid, SingleResultListener* listener, uint32_t context);
    // Queues a PID look-up; a full ring answers the listener at once with PID 0.
    void requestPid(const Name& name, SingleResultListener* listener, uint32_t context);

    BatchListener* getBatchListener() const { return m_batchListener; }
    void setBatchListener(BatchListener* listener) { m_batchListener = listener; }

protected:
    struct NameRequest {
        uint64_t pid = 0;
        uint32_t context = 0;
        SingleResultListener* listener = nullptr;
        bool done = false;
    };
    struct PidRequest {
        Name name;
        uint32_t context = 0;
        SingleResultListener* listener = nullptr;
        bool done = false;
    };

    // A name request the variant answers without queueing it (the local player's own id); the
    // default answers none.
    virtual bool answerAtOnce(uint64_t /*pid*/, String& /*name*/) { return false; }

    BatchListener* m_batchListener = nullptr;
    RequestRing<NameRequest, kNameRequestCount> m_nameRequests;
    std::unique_ptr<thread::Mutex> m_nameLock;
    RequestRing<PidRequest, kPidRequestCount> m_pidRequests;
    std::unique_ptr<thread::Mutex> m_pidLock;
};

} // namespace kz::online
