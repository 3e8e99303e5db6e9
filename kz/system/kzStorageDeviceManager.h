/*
 * Declares the interface through which a storage device for saves is selected, and its
 * implementation for a platform whose device is always there. A manager is both an event listener
 * and a software timer, so it can be driven by events or by timeouts, which lead to update. A
 * selection request only raises a flag; the outcome reaches the Listener set beforehand.
 */
#pragma once

#include "kz/event/kzEvent.h"
#include "kz/event/kzEventListener.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::event {
class EventOperator;
}

namespace kz::system {

// What the platform posts about its storage devices.
class StorageEvent : public event::Event {
public:
    static constexpr uint32_t kType = 64;
    static constexpr uint32_t kCodeDeviceChanged = 5;

    explicit StorageEvent(uint32_t code) : Event(kType, nullptr), m_code(code) {}

    uint32_t m_code;
};

// Chooses the storage device that saves go to.
class StorageDeviceManager : public event::EventListener, public SoftwareTimer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void storageSelectionCompleted(int32_t result) = 0;
        virtual void selectedStorageLost() = 0;
    };

    // Starts as an inactive timer, which is dropped without notice when it falls due, so another
    // type has to be set before scheduling for update to run from a timeout.
    StorageDeviceManager() : SoftwareTimer(TypeInactive, 0) {}
    ~StorageDeviceManager() override = default;

    StorageDeviceManager(const StorageDeviceManager&) = delete;
    StorageDeviceManager& operator=(const StorageDeviceManager&) = delete;

    void onTimeout(uint32_t) override { update(); }

    virtual void init() = 0;
    virtual void uninit() = 0;
    virtual bool isDeviceSelected() = 0;
    // Consulted after a failed save.
    virtual bool isDeviceRemoved() = 0;
    virtual bool hasFreeSpace(uint64_t bytes) = 0;
    virtual uint64_t getRequiredSpace(uint64_t bytes, uint32_t count) = 0;
    virtual void requestDeviceSelection(uint32_t userIndex, uint32_t bytes, uint32_t flags, void* context) = 0;
    virtual bool isSelectionUiShowing() = 0;
    virtual void update() = 0;
    virtual void onStorageEvent() = 0;

    // One listener is held at a time: a second call replaces the first, and null removes it.
    void setListener(Listener* listener) { m_listener = listener; }
    Listener* getListener() const { return m_listener; }
    int32_t getState() const { return m_state; }
    uint64_t getOwnerId() const { return m_ownerId; }
    bool isRequestPending() const { return m_requestPending != 0; }

protected:
    int32_t m_state = 0;
    uint64_t m_ownerId = 0;
    Listener* m_listener = nullptr;
    uint8_t m_requestPending = 0;
    uint8_t m_deviceSelected = 0;
};

// The storage device of this platform: always there, always with room. A selection asked for in
// one tick completes with result 0 in the next.
class Win32StorageDeviceManager : public StorageDeviceManager {
public:
    // Events come from the given operator; null means the process's event manager.
    explicit Win32StorageDeviceManager(event::EventOperator* events = nullptr);
    ~Win32StorageDeviceManager() override;

    bool onEvent(const event::Event& event) override;
    void init() override;
    void uninit() override;
    bool isDeviceSelected() override { return m_deviceSelected != 0; }
    // After a failed save this answer rules out a removed device as the cause.
    bool isDeviceRemoved() override { return false; }
    bool hasFreeSpace(uint64_t) override { return true; }
    // The count plays no part: 4096 bytes with a count of 3 still gives 4096.
    uint64_t getRequiredSpace(uint64_t bytes, uint32_t) override { return bytes; }
    // The arguments are ignored. A second request made while one is pending leaves the flag at 1,
    // so the two merge into one.
    void requestDeviceSelection(uint32_t, uint32_t, uint32_t, void*) override { m_requestPending = 1; }
    bool isSelectionUiShowing() override { return false; }
    void update() override;
    void onStorageEvent() override {}

    bool isListening() const { return m_registeredWith != nullptr; }

private:
    event::EventOperator* m_events;
    // Null while not registered, which is what isListening tests. It is separate from m_events
    // because a null there is a valid choice of operator.
    event::EventOperator* m_registeredWith = nullptr;
};

} // namespace kz::system
