#pragma once

#include "kz/event/kzEventListener.h"
#include "kz/system/kzAchievementManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzStorageDeviceManager.h"

#include <cstdint>

// The game's one listener of the platform's media changes and of the results of its profile,
// achievement and storage-device operations: it turns them into menu messages, profile updates
// and user-track housekeeping. GameBase makes it, registers it for the media event and attaches
// it to the three managers; everything runs on the thread that reports (the main thread).
class SystemEventHandler : public kz::event::EventListener,
                           public kz::system::AchievementManager::Listener,
                           public kz::system::ProfileManager::Listener,
                           public kz::system::StorageDeviceManager::Listener {
public:
    // The event type it registers for: a media device changed.
    static constexpr uint32_t kEventMask = 0x40;

    SystemEventHandler() = default;
    ~SystemEventHandler() override = default;

    SystemEventHandler(const SystemEventHandler&) = delete;
    SystemEventHandler& operator=(const SystemEventHandler&) = delete;

    bool onEvent(const kz::event::Event& event) override;

    void achievementOpCompleted(uint32_t user, int32_t kind, uint32_t value) override;
    void achievementOpFailed(uint32_t user, int32_t kind, uint32_t value0, uint32_t value1) override;

    // The online subsystem hears the sign-ins; here they change nothing.
    void onProfileSignedIn(uint32_t) override {}
    void onProfileSignedOut(uint32_t) override {}
    void onProfileChanged(uint32_t) override {}
    void profileOpCompleted(int32_t kind, uint32_t index, bool created) override;
    void profileOpFailed(int32_t kind, uint32_t value0, uint32_t value1) override;
    void onlineStatusChanged(uint32_t index, int32_t status) override;

    void storageSelectionCompleted(int32_t result) override;
    void selectedStorageLost() override;

private:
    // A completion with result 0 starts the user-track enumeration only once in a run.
    bool m_enumerationStarted = false;
};
