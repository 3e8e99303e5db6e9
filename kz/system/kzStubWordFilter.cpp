/*
 * Approves every string it is given, but answers later, as a real filter would. verifyStrings puts
 * requests in a ring, and each update takes out the oldest and reports 1 for each of its texts.
 */
#include "kz/system/kzWordFilter.h"

#include "kz/base/kzLogSink.h"

#include <cstdint>

namespace kz::system {

int32_t StubWordFilter::verifyStrings(Listener* listener, const String* texts, int32_t count)
{
    if (m_pending >= kRingSize) {
        // Queuing it would overwrite the oldest pending request, whose caller would never hear.
        KZ_LOG_WARNING("Word filter busy: %d requests pending, request refused\n", m_pending);
        return -1;
    }
    const int32_t id = m_nextId;
    m_requests[m_write] = Request{listener, texts, count, id};
    m_write = (m_write + 1) % kRingSize;
    ++m_pending;
    // Ids stay non-negative so that -1 always means refused.
    m_nextId = m_nextId == INT32_MAX ? 0 : m_nextId + 1;
    return id;
}

void StubWordFilter::forgetListener(Listener* listener)
{
    // The entries stay in the ring without a listener, so the pending count and the order of the
    // others hold.
    for (Request& request : m_requests)
        if (request.m_listener == listener)
            request.m_listener = nullptr;
}

void StubWordFilter::update()
{
    if (m_pending == 0)
        return;
    --m_pending;
    // The request is copied out and its place freed before the callback, so the listener can queue
    // a new request from inside it.
    const Request request = m_requests[m_read];
    m_requests[m_read] = Request();
    m_read = (m_read + 1) % kRingSize;
    if (request.m_listener == nullptr)
        return;
    Array<uint8_t> results(request.m_count);
    for (uint8_t& result : results)
        result = 1;
    request.m_listener->stringVerifyResults(results, request.m_id);
}

} // namespace kz::system
