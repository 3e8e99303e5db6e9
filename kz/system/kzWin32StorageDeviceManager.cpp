/*
 * Passes device-change events on to onStorageEvent and completes a pending storage selection in
 * update. m_registeredWith records where the listener was added, which lets init and uninit be
 * repeated and the destructor clean up.
 */
#include "kz/system/kzWin32StorageDeviceManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/event/kzEventManager.h"

namespace kz::system {

Win32StorageDeviceManager::Win32StorageDeviceManager(event::EventOperator* events) : m_events(events)
{
    m_ownerId = 1;
}

Win32StorageDeviceManager::~Win32StorageDeviceManager()
{
    uninit();
}

bool Win32StorageDeviceManager::onEvent(const event::Event& event)
{
    if (event.getType() == StorageEvent::kType &&
        static_cast<const StorageEvent&>(event).m_code == StorageEvent::kCodeDeviceChanged)
        onStorageEvent();
    return false;
}

void Win32StorageDeviceManager::init()
{
    if (m_registeredWith != nullptr)
        return;
    // An operator given to the constructor wins over the shared event manager, which must
    // otherwise exist by now.
    event::EventOperator* events = m_events != nullptr ? m_events : event::EventManager::getInstance();
    if (!events->addListener(this, StorageEvent::kType)) {
        KZ_LOG_WARNING("Storage device manager could not listen for storage events\n");
        return;
    }
    // Set only on success, so init can be tried again after a failure.
    m_registeredWith = events;
}

void Win32StorageDeviceManager::uninit()
{
    if (m_registeredWith == nullptr)
        return;
    m_registeredWith->removeListener(this);
    m_registeredWith = nullptr;
}

void Win32StorageDeviceManager::update()
{
    if (m_requestPending == 0)
        return;
    // Cleared before the callback, so a request made inside it is kept for the next update.
    m_requestPending = 0;
    if (m_listener != nullptr)
        m_listener->storageSelectionCompleted(0);
    m_state = 1;
    m_deviceSelected = 1;
}

} // namespace kz::system
