/*
 * Runs long requests through two rings, one for those waiting and one for those active. A request
 * goes straight to exec or into the queued ring; exec activates and starts it, the timer's poll
 * steps it while it runs, and end reports the outcome, removes it and releases it. Ending the last
 * active request tries the next queued one, so exec, end and execNext can call each other in a
 * chain. A request may therefore already be deleted when exec, end or poll returns. m_main marks
 * one active request, and queue starts nothing directly while it is set.
 */
#include "kz/system/kzAsyncRequestProcessorBase.h"

#include "kz/base/kzLogSink.h"
#include "kz/system/kzAsyncRequest.h"
#include "kz/system/kzTimerManager.h"

// The function argument must be a string literal, since it is joined to the class prefix; callers
// pass the name of the typed method.
#define KZ_REQUEST_LOG(level, function, ...)                                                       \
    kz::logMessage(1, 1, level, __FILE__, "kz::AsyncRequestProcessor::" function, __LINE__, __VA_ARGS__)

namespace kz {

namespace {

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;
constexpr int kFatal = 5;

// New, queued and running count as not ended; poll logs the first two as invalid.
bool hasEnded(uint8_t state)
{
    return state == AsyncRequest::StateCancelled || state == AsyncRequest::StateFinished ||
           state == AsyncRequest::StateFailed;
}

} // namespace

AsyncRequestProcessorBase::AsyncRequestProcessorBase(const char* name, system::TimerManager* manager)
    : SoftwareTimer(TypeOneShot), m_name(name), m_manager(manager)
{
    setPeriod(kPollInterval);
}

AsyncRequestProcessorBase::~AsyncRequestProcessorBase()
{
    if (m_manager != nullptr)
        m_manager->stopTimer(this);
    // The processor owns what it holds; requests with the keep flag belong to their user.
    for (RingQueue<AsyncRequest*>* ring : {&m_queued, &m_active}) {
        // The derived processor is already destroyed here, so its handlers cannot be called; the
        // remaining requests go without a report.
        AsyncRequest* request = nullptr;
        while (ring->pop(request))
            if (!request->isKept() && !request->isDeallocated())
                delete request;
    }
}

uint32_t AsyncRequestProcessorBase::now() const
{
    // Without a manager there is no timer either, and the owner has to call poll itself.
    return m_manager != nullptr ? m_manager->getTime() : system::TimerManager::readEngineClock();
}

void AsyncRequestProcessorBase::schedulePoll()
{
    // A pending timer is left alone, so calls from both activate and poll arm it just once.
    if (m_manager == nullptr || !m_pollingEnabled || isPending())
        return;
    setPeriod(kPollInterval);
    m_manager->startOneShotTimer(this);
}

AsyncRequest* AsyncRequestProcessorBase::firstActive() const
{
    for (int i = 0; i < m_active.getCount(); ++i)
        if (m_active.at(i)->isActive())
            return m_active.at(i);
    return nullptr;
}

AsyncRequest* AsyncRequestProcessorBase::findActive(uint8_t kind) const
{
    for (int i = 0; i < m_active.getCount(); ++i) {
        AsyncRequest* request = m_active.at(i);
        // An ending or cleared request has lost its flag but may still be in the ring; it is
        // passed over.
        if (request->isActive() && request->getKind() == kind)
            return request;
    }
    return nullptr;
}

AsyncRequest* AsyncRequestProcessorBase::findQueued(uint8_t kind) const
{
    for (int i = 0; i < m_queued.getCount(); ++i)
        if (m_queued.at(i)->getKind() == kind)
            return m_queued.at(i);
    return nullptr;
}

bool AsyncRequestProcessorBase::queue(AsyncRequest* request)
{
    // When others already wait, the new request joins behind them. True means only that the
    // request was taken: exec may have ended and deleted it.
    if (m_queued.isEmpty() && m_main == nullptr && canStartTyped(request)) {
        exec(request);
        return true;
    }
    request->setState(AsyncRequest::StateQueued);
    m_queued.push(request);
    return true;
}

bool AsyncRequestProcessorBase::exec(AsyncRequest* request)
{
    const uint8_t kind = request->getKind();
    if (request->isRunning())
        KZ_REQUEST_LOG(kWarning, "execRequest", "Executing request %u that is already running\n", kind);
    KZ_REQUEST_LOG(kInfo, "execRequest", "[%s]: Executing request %u (%u queued, %u active)\n", m_name.getData(),
                   kind, m_queued.getCount(), m_active.getCount());
    m_status = StatusExecuting;
    request->setStartTime(now());
    // Comes before the start so that startTyped can already find the request among the active
    // ones.
    activate(request);
    const bool started = startTyped(request);

    // The start itself may have moved the state. A running request is left to poll; one still new
    // or queued is logged as dangling, then removed without a handler call.
    const uint8_t state = request->getState();
    if (state == AsyncRequest::StateRunning)
        return started;
    if (!hasEnded(state))
        KZ_REQUEST_LOG(kError, "execRequest",
                       "\tdangling request %u detected after execution -- state was %u when should be "
                       "started/finished!\n",
                       kind, state);
    end(request);
    return started;
}

void AsyncRequestProcessorBase::activate(AsyncRequest* request)
{
    if (request->isActive()) {
        KZ_REQUEST_LOG(kWarning, "activateRequest", "Tried to start request %u when already running\n",
                       request->getKind());
        return;
    }
    KZ_REQUEST_LOG(kInfo, "activateRequest", "[%s]: Activating request %u\n", m_name.getData(), request->getKind());
    request->setActive(true);
    m_active.push(request);
    makeMain(request);
    schedulePoll();
}

// The activated handler runs only for a request that becomes main. If kind 3 is main and kind 5 is
// activated beside it, 5 is turned away with a warning and gets its call when 3 ends and end
// promotes it.
void AsyncRequestProcessorBase::makeMain(AsyncRequest* request)
{
    if (m_main != nullptr && m_main->isActive()) {
        if (m_main->getKind() != request->getKind())
            KZ_REQUEST_LOG(kWarning, "setActive", "Not setting active request %u since %u is active\n",
                           request->getKind(), m_main->getKind());
        return;
    }
    KZ_REQUEST_LOG(kInfo, "setActive", "Setting %u as the main active request\n", request->getKind());
    m_main = request;
    activatedTyped(request);
}

void AsyncRequestProcessorBase::poll(uint32_t now)
{
    int i = 0;
    while (i < m_active.getCount()) {
        AsyncRequest* request = m_active.at(i);
        const uint8_t state = request->getState();
        if (state == AsyncRequest::StateRunning) {
            // The poll may get the request deleted, so the pointers are compared before isRunning
            // reads it.
            pollRunning(request, now);
            // A request that ended during its own poll is handled at this position right away;
            // so is whatever took its place if the poll already removed it.
            if (i < m_active.getCount() && m_active.at(i) == request && request->isRunning())
                ++i;
        } else if (hasEnded(state)) {
            // The index stays put: with A and B active and A finished, A is removed at position 0,
            // B moves there and is handled in the same pass. So is a queued request that end
            // starts.
            end(request);
        } else {
            KZ_REQUEST_LOG(kFatal, "poll", "Request %u in invalid state %u when polling\n", request->getKind(), state);
            ++i;
        }
    }
    if (!m_active.isEmpty())
        schedulePoll();
}

void AsyncRequestProcessorBase::end(AsyncRequest* request)
{
    const uint8_t kind = request->getKind();
    const uint8_t state = request->getState();
    KZ_REQUEST_LOG(kInfo, "endRequest", "[%s]: Ending request %u in state %u\n", m_name.getData(), kind, state);
    // Cleared before the handler, so lookups by kind no longer find the request and makeMain lets
    // another take its place.
    request->setActive(false);
    switch (state) {
    case AsyncRequest::StateCancelled:
        cancelledTyped(request);
        break;
    case AsyncRequest::StateFinished:
        finishedTyped(request);
        break;
    case AsyncRequest::StateFailed:
        failedTyped(request);
        break;
    case AsyncRequest::StateQueued:
    case AsyncRequest::StateRunning:
        KZ_REQUEST_LOG(kFatal, "endRequest", "Request %u in invalid state %u when ending\n", kind, state);
        break;
    default:
        break;
    }

    KZ_REQUEST_LOG(kInfo, "endRequest", "[%s]: Removing ended request %u (%u queued, %u active)\n",
                   m_name.getData(), kind, m_queued.getCount(), m_active.getCount());
    for (int i = 0; i < m_active.getCount(); ++i)
        if (m_active.at(i) == request) {
            m_active.removeAt(i);
            break;
        }
    // Held until the handler is done: while the main request ends, one queued from its handler
    // waits in the ring instead of starting inside the handler.
    if (m_main == request)
        m_main = nullptr;
    dealloc(request);

    // Queued requests move on only when the active ring is empty; until then the first one still
    // flagged active is offered as main.
    if (!m_active.isEmpty()) {
        // Requests that lost their active flag only wait for the poll that ends them.
        if (AsyncRequest* next = firstActive())
            makeMain(next);
    } else if (!m_queued.isEmpty()) {
        KZ_REQUEST_LOG(kInfo, "endRequest", "active was %u -- executing next\n", 0u);
        execNext();
    } else {
        // Both rings are empty; the status returns to idle nowhere else.
        m_status = StatusIdle;
        if (m_manager != nullptr)
            m_manager->stopTimer(this);
    }
}

bool AsyncRequestProcessorBase::execNext()
{
    if (m_queued.isEmpty())
        return false;
    // Only looked at for now. No timer is armed for a refused request; the next try comes from a
    // later end or execNext.
    AsyncRequest* request = m_queued.front();
    KZ_REQUEST_LOG(kInfo, "execNextRequest", "Executing next request %u -- %u still queued\n", request->getKind(),
                   m_queued.getCount() - 1);
    // A request that cannot start yet stays at the head rather than being dropped.
    if (!canStartTyped(request))
        return false;
    // Removed before exec, which may end the request at once and come back here for the next one.
    m_queued.pop(request);
    return exec(request);
}

void AsyncRequestProcessorBase::dealloc(AsyncRequest* request)
{
    if (request->isKept()) {
        KZ_REQUEST_LOG(kInfo, "deallocRequest", "Not deallocating request due to do-not-recycle flag\n");
        return;
    }
    if (request->isDeallocated()) {
        // Released before: deleting it again would free it twice.
        KZ_REQUEST_LOG(kFatal, "deallocRequest", "Deallocating already deallocated request!\n");
        return;
    }
    request->setDeallocated(true);
    delete request;
}

bool AsyncRequestProcessorBase::endActiveRequest(uint8_t kind)
{
    if (AsyncRequest* request = findActive(kind)) {
        // Nothing is removed here; poll does that once it finds the request in an ended state.
        request->end();
        return true;
    }
    KZ_REQUEST_LOG(kWarning, "endActiveRequest", "Tried to end request when none active!\n");
    return false;
}

int AsyncRequestProcessorBase::cancelQueuedRequests()
{
    int count = 0;
    AsyncRequest* request = nullptr;
    // Runs until the ring is empty, so requests that handlers add to it meanwhile are cancelled
    // and counted too.
    while (m_queued.pop(request)) {
        if (request->getKind() == 0)
            KZ_REQUEST_LOG(kWarning, "cancelQueuedRequests", "Cancelling reset request!\n");
        request->setState(AsyncRequest::StateCancelled);
        cancelledTyped(request);
        dealloc(request);
        ++count;
    }
    return count;
}

void AsyncRequestProcessorBase::clearActive()
{
    for (int i = 0; i < m_active.getCount(); ++i) {
        AsyncRequest* request = m_active.at(i);
        // m_main still points to its request until poll ends it, so a request queued in between
        // waits rather than starts.
        if (request->isActive()) {
            request->setActive(false);
            request->setState(AsyncRequest::StateCancelled);
        }
    }
}

int AsyncRequestProcessorBase::clearRequests()
{
    KZ_REQUEST_LOG(kInfo, "clearRequests", "Clearing requests: %u queued, %u active\n", m_queued.getCount(),
                   m_active.getCount());
    // With the queue emptied, ending the active requests finds none of these to start. For 2
    // queued and 3 active the result is 2.
    const int cancelled = cancelQueuedRequests();
    clearActive();
    return cancelled;
}

} // namespace kz
