#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzString.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz {

class AsyncRequest;

namespace system {
class TimerManager;
}

// The queue of long-running requests behind AsyncRequestProcessor<T>, written once over the
// request base. Requests are queued in arrival order, run one after another or side by side, are
// polled every kPollInterval milliseconds while any is active, and end as finished, failed or
// cancelled, each end handed to the typed processor's handler.
//
// The processor is a one-shot software timer on the timer manager its owner gives; it runs on the
// thread that polls that manager and takes no lock. Requests that end are deleted unless they
// carry the keep flag.
class AsyncRequestProcessorBase : public system::SoftwareTimer {
public:
    enum Status : int32_t {
        StatusIdle = 1,
        StatusExecuting = 3,
    };

    static constexpr uint32_t kPollInterval = 10;
    static constexpr int kInitialRingCapacity = 4;

    AsyncRequestProcessorBase(const char* name, system::TimerManager* manager);
    // Stops the timer and deletes the requests still held, except those with the keep flag.
    virtual ~AsyncRequestProcessorBase();

    AsyncRequestProcessorBase(const AsyncRequestProcessorBase&) = delete;
    AsyncRequestProcessorBase& operator=(const AsyncRequestProcessorBase&) = delete;

    void onTimeout(uint32_t now) final { poll(now); }

    // Handles every active request: polls the running ones and ends those that are cancelled,
    // finished or failed; then arms the timer again while requests stay active. Owners may also
    // call it between timer expiries.
    virtual void poll(uint32_t now);

    int32_t getStatus() const { return m_status; }
    const String& getName() const { return m_name; }
    int getQueuedCount() const { return m_queued.getCount(); }
    int getActiveCount() const { return m_active.getCount(); }
    bool isPollingEnabled() const { return m_pollingEnabled; }
    void setPollingEnabled(bool enabled) { m_pollingEnabled = enabled; }
    system::TimerManager* getTimerManager() const { return m_manager; }

    // Ends the active request of that kind (AsyncRequest::end); false, with a warning, when none is.
    bool endActiveRequest(uint8_t kind);
    // Cancels and deletes the queued requests; their number.
    int cancelQueuedRequests();
    // Cancels the active requests; the next poll ends them.
    void clearActive();
    // Both of the above; the number of queued requests cancelled.
    int clearRequests();
    bool hasActiveRequest(uint8_t kind) const { return findActive(kind) != nullptr; }
    bool hasQueuedRequest(uint8_t kind) const { return findQueued(kind) != nullptr; }

protected:
    // The untyped forms of the typed processor's operations.
    bool queue(AsyncRequest* request);
    bool exec(AsyncRequest* request);
    void activate(AsyncRequest* request);
    void makeMain(AsyncRequest* request);
    bool execNext();
    void end(AsyncRequest* request);
    void dealloc(AsyncRequest* request);

    AsyncRequest* getMain() const { return m_main; }
    AsyncRequest* queuedAt(int i) const { return m_queued.at(i); }
    AsyncRequest* activeAt(int i) const { return m_active.at(i); }
    // The first active-flagged request of that kind in the active ring, or null.
    AsyncRequest* findActive(uint8_t kind) const;
    // The first request of that kind in the queued ring, or null.
    AsyncRequest* findQueued(uint8_t kind) const;
    // Arms the poll timer at the poll interval unless it is pending or polling is off.
    void schedulePoll();

private:
    // The typed processor's operations on its own request type.
    virtual void pollRunning(AsyncRequest* request, uint32_t now) = 0;
    virtual bool startTyped(AsyncRequest* request) = 0;
    virtual bool canStartTyped(AsyncRequest* request) = 0;
    virtual void activatedTyped(AsyncRequest* request) = 0;
    virtual void cancelledTyped(AsyncRequest* request) = 0;
    virtual void finishedTyped(AsyncRequest* request) = 0;
    virtual void failedTyped(AsyncRequest* request) = 0;

    AsyncRequest* firstActive() const;
    uint32_t now() const;

    RingQueue<AsyncRequest*> m_queued{kInitialRingCapacity};
    RingQueue<AsyncRequest*> m_active{kInitialRingCapacity};
    AsyncRequest* m_main = nullptr;
    bool m_pollingEnabled = true;
    String m_name;
    int32_t m_status = StatusIdle;
    system::TimerManager* m_manager;
};

} // namespace kz
