/*
 * Queues storage requests and runs them one after another. queue() puts the request in a ring and
 * returns its id; update() finishes the running request once isRequestRunning() answers false and
 * starts the next in the same call. The transfers are left to the virtual hooks startRead() and
 * startWrite().
 */
#include "kz/online/stats/kzOnlineStorage.h"

#include "kz/base/kzLogSink.h"

#include <atomic>

namespace kz::online {

namespace {

std::atomic<uint32_t> s_lastRequestId{0};

} // namespace

uint32_t OnlineStorage::queueWrite(const Request& request) { return queue(request, KindWrite); }

uint32_t OnlineStorage::queueRead(const Request& request) { return queue(request, KindRead); }

uint32_t OnlineStorage::queue(const Request& request, uint32_t kind)
{
    if (getQueuedCount() >= kRingSize) {
        KZ_LOG_WARNING("Storage request refused: %u requests are queued\n", getQueuedCount());
        if (request.listener != nullptr) {
            if (kind == KindWrite)
                request.listener->uploadFailed(kStatusRefused);
            else
                request.listener->downloadFailed(kStatusRefused);
        }
        return 0;
    }
    Slot slot;
    slot.kind = kind;
    // Counted across storage objects; the first id is 1, as 0 means refused.
    slot.id = ++s_lastRequestId;
    slot.request = request;
    m_ring.push(slot);
    return slot.id;
}

void OnlineStorage::cancelRequest(uint32_t id) { removeQueued(id); }

bool OnlineStorage::removeQueued(uint32_t id)
{
    // A request already started has left the ring, so its id is not found here.
    for (int i = 0; i < m_ring.getCount(); ++i)
        if (m_ring.at(i).id == id)
            return m_ring.removeAt(i);
    return false;
}

void OnlineStorage::dropListener(Listener* listener)
{
    // The requests still run, so code reporting their results has to test the listener for null.
    if (m_current.listener == listener)
        m_current.listener = nullptr;
    for (int i = 0; i < m_ring.getCount(); ++i)
        if (m_ring.at(i).request.listener == listener)
            m_ring.at(i).request.listener = nullptr;
}

void OnlineStorage::update()
{
    if (m_currentKind != KindNone) {
        if (!isRequestRunning()) {
            // Called before the kind and id are cleared, so an override can still read them.
            handleOperationCompletion();
            m_currentKind = KindNone;
            m_currentId = 0;
        }
        if (m_currentKind != KindNone)
            return;
    }
    Slot slot;
    if (!m_ring.pop(slot))
        return;
    m_currentKind = slot.kind;
    m_currentId = slot.id;
    m_current = slot.request;
    if (m_currentKind == KindRead)
        startRead(m_current);
    else
        startWrite(m_current);
}

} // namespace kz::online
