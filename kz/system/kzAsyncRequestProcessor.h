#pragma once

#include "kz/system/kzAsyncRequest.h"
#include "kz/system/kzAsyncRequestProcessorBase.h"

#include <type_traits>

namespace kz {

// A queue of long-running requests of type T (derived from AsyncRequest, constructed from a kind
// and a parameter). The owner derives from it and overrides the operations below; a running
// request is stepped by T's poll(now) at every poll of the processor.
//
// A request goes new -> queued -> running -> finished, failed or cancelled -> ended and deleted.
// startRequest must leave it running or ended: anything else is ended as dangling.
template <typename T>
class AsyncRequestProcessor : public AsyncRequestProcessorBase {
    static_assert(std::is_base_of_v<AsyncRequest, T>, "requests derive from kz::AsyncRequest");

public:
    AsyncRequestProcessor(const char* name, system::TimerManager* manager) : AsyncRequestProcessorBase(name, manager) {}

    // A new request: state new, error code 0, no flags. The processor deletes it when it ends.
    T* allocRequest(uint8_t kind, int32_t parameter) { return new T(kind, parameter); }
    // Starts the request at once when nothing is queued or active and it may start; otherwise
    // queues it. True.
    bool queueRequest(T* request) { return queue(request); }
    // Activates and starts the request, then ends it when the start left it cancelled, finished,
    // failed or dangling. The result of startRequest.
    bool execRequest(T* request) { return exec(request); }
    void activateRequest(T* request) { activate(request); }
    // Makes the request the main active one unless another kind is.
    void setActive(T* request) { makeMain(request); }
    // Starts the oldest queued request when it may start; false when none was started.
    bool execNextRequest() { return execNext(); }
    // Hands an ended request to its handler, removes and deletes it, and moves the queue on.
    void endRequest(T* request) { end(request); }
    void deallocRequest(T* request) { dealloc(request); }

    T* findRequest(uint8_t kind) const { return static_cast<T*>(findActive(kind)); }
    // A queued request of that kind before an active one.
    T* findRequestForState(uint8_t kind) const
    {
        AsyncRequest* queued = findQueued(kind);
        return static_cast<T*>(queued != nullptr ? queued : findActive(kind));
    }
    T* getMainActiveRequest() const { return static_cast<T*>(getMain()); }
    T* getQueuedRequest(int i) const { return static_cast<T*>(queuedAt(i)); }
    T* getActiveRequest(int i) const { return static_cast<T*>(activeAt(i)); }

protected:
    virtual bool startRequest(T* /*request*/) { return true; }
    virtual void onRequestActivated(T* /*request*/) {}
    virtual bool canStartRequest(T* /*request*/) { return true; }
    virtual void onRequestFinished(T* /*request*/) {}
    virtual void onRequestFailed(T* /*request*/) {}
    virtual void onRequestCancelled(T* /*request*/) {}

private:
    static T* typed(AsyncRequest* request) { return static_cast<T*>(request); }

    void pollRunning(AsyncRequest* request, uint32_t now) final { typed(request)->poll(now); }
    bool startTyped(AsyncRequest* request) final { return startRequest(typed(request)); }
    bool canStartTyped(AsyncRequest* request) final { return canStartRequest(typed(request)); }
    void activatedTyped(AsyncRequest* request) final { onRequestActivated(typed(request)); }
    void cancelledTyped(AsyncRequest* request) final { onRequestCancelled(typed(request)); }
    void finishedTyped(AsyncRequest* request) final { onRequestFinished(typed(request)); }
    void failedTyped(AsyncRequest* request) final { onRequestFailed(typed(request)); }
};

} // namespace kz
