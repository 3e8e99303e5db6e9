/*
 * Routes input events to listeners. Providers join through addProvider and are polled by update; a
 * posted event goes straight to the listener list that typeIndex picks. Listener changes wait in
 * two queues under m_pendingLock and reach the lists in applyPending, at the start of an outermost
 * post or an update. Devices get their ids here but stay owned by their providers, whereas
 * providers still listed are deleted with the manager.
 */
#include "kz/event/kzEventManager.h"

#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventListener.h"
#include "kz/event/kzEventProvider.h"
#include "kz/base/kzList.h"

#include <cstdlib>
#include <cstring>

namespace kz::event {

namespace {
EventManager* s_instance = nullptr;
// The manager getInstance made; the one deleted at exit, whatever setInstance did since.
EventManager* s_created = nullptr;
bool s_exitHookSet = false;

void destroyAtExit() { EventManager::destroyInstance(); }
} // namespace

EventManager::EventManager() : m_pendingAdds(16) {}

EventManager::~EventManager()
{
    // Runs while the device list still exists, because a provider's shutdown removes its devices
    // through this object.
    deleteProviders();
    delete[] m_idMap;
    if (s_instance == this)
        s_instance = nullptr;
    if (s_created == this)
        s_created = nullptr;
}

EventManager* EventManager::getInstance()
{
    if (!s_instance) {
        s_instance = new EventManager();
        s_created = s_instance;
        if (!s_exitHookSet) {
            s_exitHookSet = true;
            std::atexit(destroyAtExit);
        }
    }
    return s_instance;
}

void EventManager::setInstance(EventManager* instance) { s_instance = instance; }

void EventManager::destroyInstance()
{
    EventManager* created = s_created;
    s_created = nullptr;
    // A different manager installed by setInstance stays current and is not deleted; if none was
    // created here, the delete gets null and does nothing.
    if (s_instance == created)
        s_instance = nullptr;
    delete created;
}

bool EventManager::addListener(EventListener* listener, uint32_t typeMask)
{
    if (!listener)
        return true;
    std::lock_guard<std::mutex> lock(m_pendingLock);
    // Cancels a removal still waiting, since applyPendingAdds skips a listener that has one.
    m_pendingRemovals.removeValue(listener);
    m_pendingAdds.push(PendingAdd{listener, typeMask});
    return true;
}

void EventManager::removeListener(EventListener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pendingRemovals.pushBack(listener);
}

const List<EventListener*>& EventManager::getListeners(uint32_t type) const
{
    // Type 32 gives list 6; type 0 gives list 0, which holds every applied listener whatever its
    // mask. Queued changes do not show yet.
    return m_lists[Event::typeIndex(type)];
}

bool EventManager::addProvider(EventProvider* provider)
{
    // A provider whose init fails is not listed, so it is not polled and deleteProviders will not
    // delete it.
    if (!provider || !provider->init(this))
        return false;
    m_providers.pushBack(provider);
    return true;
}

void EventManager::removeProvider(EventProvider* provider)
{
    // A provider that never joined (or whose init failed) has nothing to shut down.
    if (!provider || !m_providers.contains(provider))
        return;
    provider->shutdown();
    m_providers.removeValue(provider);
}

void EventManager::shutdownProviders()
{
    while (!m_providers.isEmpty())
        m_providers.popFront()->shutdown();
}

void EventManager::deleteProviders()
{
    while (!m_providers.isEmpty()) {
        EventProvider* provider = m_providers.popFront();
        provider->shutdown();
        delete provider;
    }
}

DeviceInfo* EventManager::getDevice(uint32_t id) const
{
    for (DeviceInfo* device : m_devices)
        if (device->m_id == id)
            return device;
    return nullptr;
}

const List<DeviceInfo*>& EventManager::getDevices() const { return m_devices; }

String EventManager::getControlName(uint32_t deviceId, uint32_t controlId) const
{
    String name;
    for (EventProvider* provider : m_providers)
        if (provider->getControlName(deviceId, controlId, name))
            return name;
    return String("Unknown event");
}

void EventManager::update()
{
    applyPending();
    for (EventProvider* provider : m_providers)
        provider->poll();
}

uint32_t EventManager::addDevice(DeviceInfo* device)
{
    if (!device)
        return 0;
    if (!m_idMap) {
        m_idMapLength = 16;
        m_idMap = new uint8_t[m_idMapLength];
    }
    // Rebuilt from the listed devices on each call, so ids of removed devices become free: with 1,
    // 2 and 4 listed, the new device gets 3.
    std::memset(m_idMap, 0, m_idMapLength);
    for (const DeviceInfo* listed : m_devices) {
        uint32_t id = listed->m_id;
        if (id >= m_idMapLength) {
            uint32_t length = m_idMapLength;
            while (id >= length)
                length *= 2;
            uint8_t* map = new uint8_t[length]();
            std::memcpy(map, m_idMap, m_idMapLength);
            delete[] m_idMap;
            m_idMap = map;
            m_idMapLength = length;
        }
        m_idMap[id] = 1;
    }
    uint32_t id = 1;
    // With 1 to 15 taken the loop stops at 16, one past a 16-entry map; that id is free, and the
    // next call grows the map to 32.
    while (id < m_idMapLength && m_idMap[id])
        ++id;
    device->m_id = id;
    m_devices.pushBack(device);
    return id;
}

void EventManager::removeDevice(DeviceInfo* device)
{
    if (device)
        m_devices.removeValue(device);
}

bool EventManager::postEvent(const Event& event)
{
    applyPending();
    bool result = false;
    ++m_deliveryDepth;
    for (EventListener* listener : m_lists[Event::typeIndex(event.m_type)]) {
        // Skips a listener removed earlier in this same delivery, which is still in the list. The
        // lock is released before onEvent, so a handler can queue changes without deadlock.
        if (isRemovalPending(listener))
            continue;
        result = listener->onEvent(event);
    }
    --m_deliveryDepth;
    return result;
}

void EventManager::applyPending()
{
    // A post made from inside onEvent must not change the lists an outer delivery is walking;
    // its changes wait for the outermost post or the next update.
    if (m_deliveryDepth > 0)
        return;
    std::lock_guard<std::mutex> lock(m_pendingLock);
    applyPendingAdds();
    applyPendingRemovals();
}

bool EventManager::isRemovalPending(EventListener* listener)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return !m_pendingRemovals.isEmpty() && m_pendingRemovals.contains(listener);
}

void EventManager::applyPendingAdds()
{
    PendingAdd add{};
    while (m_pendingAdds.pop(add)) {
        // A removal queued after the add wins, so add then remove leaves the listener out.
        if (m_pendingRemovals.contains(add.m_listener))
            continue;
        if (!m_lists[0].contains(add.m_listener))
            m_lists[0].pushBack(add.m_listener);
        for (int bit = 0; bit < 32; ++bit) {
            // Bit n maps to list n + 1, as in typeIndex: mask 40 (8 and 32) lands in lists 4 and
            // 6. The contains check keeps a listener added twice from being called twice per
            // event.
            if ((add.m_mask & (1u << bit)) && !m_lists[bit + 1].contains(add.m_listener))
                m_lists[bit + 1].pushBack(add.m_listener);
        }
    }
}

void EventManager::applyPendingRemovals()
{
    while (!m_pendingRemovals.isEmpty()) {
        EventListener* listener = m_pendingRemovals.popFront();
        for (List<EventListener*>& list : m_lists)
            list.removeValue(listener);
    }
}

} // namespace kz::event
