#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::online {

// The engine's small queue of whole-blob reads and writes in the back end's storage, run one at a
// time on the statistics component's tick. On its own it reads and writes nothing.
class OnlineStorage {
public:
    static constexpr uint32_t kRingSize = 4;

    enum Kind : uint32_t {
        KindNone = 0,
        KindWrite = 1,
        KindRead = 2,
    };
    enum StorageKind : uint32_t {
        StorageUser = 0,
        StorageTitle = 1,
    };
    // The failure statuses a listener hears.
    static constexpr uint32_t kStatusNotStored = 3;
    static constexpr uint32_t kStatusCancelled = 4;
    static constexpr uint32_t kStatusRefused = 5;

    // Results; the storage does not own it.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void uploadCompleted() = 0;
        virtual void downloadSucceeded(uint32_t bytesRead) = 0;
        virtual void uploadFailed(uint32_t status) = 0;
        virtual void downloadFailed(uint32_t status) = 0;
    };

    struct Request {
        uint64_t ownerId = 0; // its low 32 bits are sent
        uint16_t userIndex = 0;
        uint16_t contentSlot = 0;
        // Writes: the bytes to send. Reads: the destination (not owned).
        void* data = nullptr;
        Listener* listener = nullptr;
        // Writes: bytes to send. Reads: the destination's capacity, then the bytes read.
        uint32_t size = 0;
        uint32_t storageKind = StorageUser;
        // Title storage: the registered content-type name to fetch.
        String name;
    };

    OnlineStorage() = default;
    virtual ~OnlineStorage() = default;
    OnlineStorage(const OnlineStorage&) = delete;
    OnlineStorage& operator=(const OnlineStorage&) = delete;

    virtual void init() {}
    // The request's id, or 0 when the ring is full: then, logged, its listener hears uploadFailed
    // with status 5 at once.
    virtual uint32_t queueWrite(const Request& request);
    // Likewise, with downloadFailed.
    virtual uint32_t queueRead(const Request& request);
    // Removes a queued request (no listener call).
    virtual void cancelRequest(uint32_t id);
    virtual float progress(uint32_t /*id*/) { return 0.0f; }
    virtual uint32_t lastReadSize() { return 0; }
    virtual bool isRequestRunning() { return false; }
    virtual void handleOperationCompletion() {}
    virtual void startRead(Request& /*request*/) {}
    virtual void startWrite(Request& /*request*/) {}

    // The tick.
    void update();
    // The listener is told nothing more of the current or queued requests.
    void dropListener(Listener* listener);

    uint32_t getCurrentId() const { return m_currentId; }
    uint32_t getCurrentKind() const { return m_currentKind; }
    uint32_t getQueuedCount() const { return static_cast<uint32_t>(m_ring.getCount()); }

protected:
    // Removes the queued request of the id; false when none is queued.
    bool removeQueued(uint32_t id);

    uint32_t m_currentKind = KindNone;
    uint32_t m_currentId = 0;
    Request m_current;

private:
    uint32_t queue(const Request& request, uint32_t kind);

    struct Slot {
        uint32_t kind = KindNone;
        uint32_t id = 0;
        Request request;
    };
    RingQueue<Slot> m_ring{kRingSize + 1};
};

} // namespace kz::online
