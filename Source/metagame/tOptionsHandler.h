#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <atomic>
#include <cstdint>

class ProfileStore;

namespace kz::event {
class DeviceInfo;
}

// The player's options: display and effect switches, volumes, units, voice-over and speakers, the
// default ghost opponent, the bindings of six input devices, which player each device serves, and
// the video-sharing refresh token. The render, logic and menu code read the members directly,
// after ensureLoaded.
class OptionsHandler {
public:
    // Device kinds: the two keyboards, then pads 1 to 4.
    enum DeviceKind : uint8_t {
        DeviceKeyboard1 = 0,
        DeviceKeyboard2 = 1,
        DevicePad1 = 2,
        DevicePad2 = 3,
        DevicePad3 = 4,
        DevicePad4 = 5,
    };
    static constexpr uint32_t kDeviceCount = 6;
    static constexpr uint32_t kPlayerCount = 4;
    static constexpr uint32_t kBindingCount = 10;
    static constexpr uint32_t kTokenSize = 128;
    static constexpr uint32_t kVoiceOverOff = 3;
    static constexpr uint32_t kMaxSpeaker = 2;

    using PlayerDeviceList = kz::DynamicArray<uint8_t>;

    // The registered defaults of the binding and assignment keys; they live as long as the
    // process, as the store keeps them by address.
    static const uint8_t kDefaultBindings[kDeviceCount][kBindingCount];
    static const uint8_t kDefaultAssignment[kDeviceCount];
    // The profile keys of the binding blocks, by device kind.
    static const char* const kBindingKeys[kDeviceCount];

    explicit OptionsHandler(ProfileStore& store);

    void clearValues();
    // Any thread; the first call applies the registered defaults.
    void ensureLoaded();
    void resetToDefaults();
    void resetDeviceBindings(uint32_t kind);
    // ProfileStore::kCurrentUser or a user index.
    void load(uint32_t user);
    void save();
    // Cut to kTokenSize - 1 characters.
    void setYoutubeRefreshToken(const char* token);
    void rebuildPlayerDevices();
    void applyPlayerAssignments();
    void resetDevicePlayers();
    void setDeviceMapping(kz::event::DeviceInfo* mapping, uint32_t kind);

    // 0 for a slot or kind out of range.
    uint8_t getBinding(uint32_t slot, uint32_t kind) const;
    bool isCodeBound(uint32_t kind, uint32_t code) const;
    uint8_t getAssignment(uint32_t kind) const;
    bool isPlayerControlEnabled(uint32_t player) const;
    bool isDeviceAvailable(uint32_t kind) const;
    // The localised name of a device kind; empty out of range.
    static kz::String getDeviceName(uint32_t kind);
    // For each player the names of its devices in list order, joined by "/".
    void getPlayerControllerNames(kz::String names[kPlayerCount]) const;
    // Empty for a player out of range.
    PlayerDeviceList getPlayerDevices(uint32_t player) const;
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    uint8_t m_vibration = 0;
    uint8_t m_windowMode = 0;
    uint8_t m_vsync = 0;
    uint8_t m_antiAliasing = 0;
    uint8_t m_foliage = 0;
    uint8_t m_advancedEffects = 0;
    uint32_t m_units = 0;
    uint32_t m_voiceOver = 0;
    uint32_t m_speaker = 0;
    uint8_t m_musicVolume = 0;
    uint8_t m_effectsVolume = 0;
    uint8_t m_editorMusicVolume = 0;
    uint8_t m_brightness = 0;
    uint32_t m_ghostOpponent = 0;
    uint32_t m_shadowQuality = 0;
    uint32_t m_viewDistance = 0;
    uint8_t m_resolution = 0;
    uint8_t m_bindings[kDeviceCount][kBindingCount] = {};
    uint8_t m_controllerAssignment[kDeviceCount] = {};
    uint8_t m_selectedPlayer = 0;
    uint8_t m_selectedController = 0;
    char m_youtubeRefreshToken[kTokenSize] = {};

private:
    // The player of each of `count` entries, automatic ones resolved to the smallest player not
    // held by another entry; each device kind appended to its player's list.
    void assignGroup(uint32_t first, uint32_t count);

    ProfileStore& m_store;
    PlayerDeviceList m_playerDevices[kPlayerCount];
    kz::event::DeviceInfo* m_deviceMappings[kDeviceCount] = {};
    std::atomic<bool> m_loaded{false};
};
