#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzRingQueue.h"
#include "kz/base/kzString.h"
#include "kz/event/kzEventOperator.h"
#include "kz/event/kzProviderService.h"

#include <cstdint>
#include <mutex>

namespace kz::event {

// Hands every posted event, at once and on the posting thread, to the listeners registered for
// its type. Listener changes are queued and applied at the next post or update, so listeners may
// add and remove listeners (themselves included) from inside onEvent. Events are posted and the
// manager updated on the main thread; listeners may be added and removed from any thread.
class EventManager : public EventOperator, public ProviderService {
public:
    static constexpr int kListCount = 33;

    EventManager();
    ~EventManager() override;
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // The process-wide manager, created on first use and deleted at process exit (or earlier by
    // destroyInstance). setInstance replaces it without deleting the one it replaces.
    static EventManager* getInstance();
    static void setInstance(EventManager* instance);
    static void destroyInstance();

    // EventOperator
    bool addListener(EventListener* listener, uint32_t typeMask) override;
    void removeListener(EventListener* listener) override;
    const List<EventListener*>& getListeners(uint32_t type) const override;
    bool addProvider(EventProvider* provider) override;
    void removeProvider(EventProvider* provider) override;
    void shutdownProviders() override;
    void deleteProviders() override;
    DeviceInfo* getDevice(uint32_t id) const override;
    const List<DeviceInfo*>& getDevices() const override;
    String getControlName(uint32_t deviceId, uint32_t controlId) const override;
    void update() override;

    // ProviderService
    uint32_t addDevice(DeviceInfo* device) override;
    void removeDevice(DeviceInfo* device) override;
    bool postEvent(const Event& event) override;

    const List<EventProvider*>& getProviders() const { return m_providers; }

private:
    struct PendingAdd {
        EventListener* m_listener;
        uint32_t m_mask;
    };

    void applyPending();
    void applyPendingAdds();
    void applyPendingRemovals();
    bool isRemovalPending(EventListener* listener);

    List<EventListener*> m_lists[kListCount];
    // Guards the two pending lists, which any thread may fill.
    std::mutex m_pendingLock;
    List<EventListener*> m_pendingRemovals;
    RingQueue<PendingAdd> m_pendingAdds;
    List<EventProvider*> m_providers;
    List<DeviceInfo*> m_devices;
    // Reused by addDevice so that choosing an id does not allocate once the map is large enough.
    uint8_t* m_idMap = nullptr;
    uint32_t m_idMapLength = 0;
    int m_deliveryDepth = 0;
};

} // namespace kz::event
