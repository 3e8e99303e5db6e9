/*
 * Holds the options in memory and moves them between the registered defaults, a profile and the
 * members that other code reads. One visitor pairs the scalar options with their keys, and
 * resetting, loading and saving all walk it; bindings, device assignment and token travel beside
 * it as blocks. The defaults are applied on first use unless a profile was loaded before. A load
 * also turns the raw assignment into one device list per player, and applyPlayerAssignments then
 * passes those lists on to the registered device mappings.
 */
#include "Source/metagame/tOptionsHandler.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/input/kzXboxPads.h"
#include "kz/thread/kzMutex.h"

#include <cstring>
#include <type_traits>

// Input codes of the riding actions' slots, as the control mapper knows them.
const uint8_t OptionsHandler::kDefaultBindings[kDeviceCount][kBindingCount] = {
    {3, 4, 1, 2, 6, 8, 49, 21, 98, 99},
    {32, 35, 54, 50, 52, 40, 46, 47, 41, 42},
    {16, 17, 10, 8, 7, 9, 4, 3, 5, 6},
    {16, 17, 10, 8, 7, 9, 4, 3, 5, 6},
    {16, 17, 10, 8, 7, 9, 4, 3, 5, 6},
    {16, 17, 10, 8, 7, 9, 4, 3, 5, 6},
};
// Indexed by device kind. Values below kPlayerCount name a player; 4 and 5, given here to the
// keyboards, lie outside that range and so mean automatic, which assignGroup resolves.
const uint8_t OptionsHandler::kDefaultAssignment[kDeviceCount] = {4, 5, 0, 1, 2, 3};
// The saved names, spelling included.
const char* const OptionsHandler::kBindingKeys[kDeviceCount] = {"KeyBoad1", "KeyBoad2", "GamePad1",
                                                                "GamePad2", "GamePad3", "GamePad4"};

namespace {

const char kControlsKey[] = "ControlsIndex";
const char kTokenKey[] = "YoutubeRefreshToken";
const char* const kDeviceNames[OptionsHandler::kDeviceCount] = {
    "OPTIONS_CONTROLLS_KEYBOARD1", "OPTIONS_CONTROLLS_KEYBOARD2", "OPTIONS_CONTROLLS_GAMEPAD1",
    "OPTIONS_CONTROLLS_GAMEPAD2",  "OPTIONS_CONTROLLS_GAMEPAD3",  "OPTIONS_CONTROLLS_GAMEPAD4"};

bool isPlayerIndex(uint8_t value)
{
    return value < OptionsHandler::kPlayerCount;
}

// Every option with its key; flags are switches, the rest values.
enum class OptionKind { Flag, Value };

// The single list of scalar options: an entry added here takes part in resetToDefaults, load and
// save together, and its key also needs a place in the profile's key table. The visitor takes the
// member as auto& because the members differ in width.
template <typename Visit>
void forEachOption(OptionsHandler& options, Visit visit)
{
    visit("Vibration", OptionKind::Flag, options.m_vibration);
    visit("WindowMode", OptionKind::Flag, options.m_windowMode);
    visit("VSync", OptionKind::Flag, options.m_vsync);
    visit("AntiAliasing", OptionKind::Flag, options.m_antiAliasing);
    visit("Foliage", OptionKind::Flag, options.m_foliage);
    visit("AdvancedEffect", OptionKind::Flag, options.m_advancedEffects);
    visit("UnitTypes", OptionKind::Value, options.m_units);
    visit("VoiceOver", OptionKind::Value, options.m_voiceOver);
    visit("Speaker", OptionKind::Value, options.m_speaker);
    visit("MusicVol", OptionKind::Value, options.m_musicVolume);
    visit("SoundFXVol", OptionKind::Value, options.m_effectsVolume);
    visit("EditorMusicVol", OptionKind::Value, options.m_editorMusicVolume);
    visit("Brightness", OptionKind::Value, options.m_brightness);
    visit("GhostOpponentDefault", OptionKind::Value, options.m_ghostOpponent);
    visit("ShadowQuality", OptionKind::Value, options.m_shadowQuality);
    visit("ViewDistance", OptionKind::Value, options.m_viewDistance);
    visit("Resolution", OptionKind::Value, options.m_resolution);
}

} // namespace

OptionsHandler::OptionsHandler(ProfileStore& store) : m_store(store)
{
    std::memcpy(m_controllerAssignment, kDefaultAssignment, sizeof(m_controllerAssignment));
    // With the default assignment a player has at most one pad and one keyboard, hence room for
    // two.
    for (PlayerDeviceList& list : m_playerDevices)
        list.reserve(2);
    clearValues();
}

void OptionsHandler::clearValues()
{
    m_vibration = 0;
    m_windowMode = 0;
    m_vsync = 0;
    m_antiAliasing = 0;
    m_advancedEffects = 0;
    m_units = 0;
    m_voiceOver = 0;
    m_speaker = 0;
    m_shadowQuality = 0;
    m_viewDistance = 2;
    m_foliage = 1;
    m_musicVolume = 0;
    m_effectsVolume = 0;
    m_brightness = 0;
    m_ghostOpponent = 0;
    m_selectedPlayer = 0;
}

void OptionsHandler::ensureLoaded()
{
    // Fast path without the lock. The acquire pairs with the release store below, so a thread that
    // sees true also sees the option values written before it.
    if (m_loaded.load(std::memory_order_acquire))
        return;
    kz::thread::LockGuard guard(m_store.getLock());
    // Checked again under the lock, since another thread may have applied the defaults while this
    // one waited; a second pass would overwrite any option changed since then.
    if (m_loaded.load(std::memory_order_relaxed))
        return;
    resetToDefaults();
    m_loaded.store(true, std::memory_order_release);
}

void OptionsHandler::resetToDefaults()
{
    forEachOption(*this, [](const char* key, OptionKind kind, auto& member) {
        const uint32_t value = ProfileStore::getDefaultInt(key);
        using Member = std::remove_reference_t<decltype(member)>;
        // A flag is reduced to 0 or 1 whatever nonzero default is registered; a value is only
        // converted to the member's type.
        member = static_cast<Member>(kind == OptionKind::Flag ? (value != 0 ? 1 : 0) : value);
    });
    for (uint32_t kind = 0; kind < kDeviceCount; ++kind)
        resetDeviceBindings(kind);
    // Only the raw assignment changes here. The player lists keep their contents until
    // rebuildPlayerDevices runs.
    ProfileStore::readDefault(kControlsKey, m_controllerAssignment);
    std::memset(m_youtubeRefreshToken, 0, sizeof(m_youtubeRefreshToken));
}

void OptionsHandler::resetDeviceBindings(uint32_t kind)
{
    if (kind < kDeviceCount)
        ProfileStore::readDefault(kBindingKeys[kind], m_bindings[kind]);
}

void OptionsHandler::load(uint32_t user)
{
    clearValues();
    kz::system::Profile* profile = ProfileStore::getProfile(user);
    // Returns with m_loaded untouched: if nothing was loaded before, the next ensureLoaded still
    // replaces the cleared values with the registered defaults.
    if (profile == nullptr)
        return;
    forEachOption(*this, [this, profile](const char* key, OptionKind, auto& member) {
        uint32_t value = 0;
        m_store.readInt(key, value, profile);
        member = static_cast<std::remove_reference_t<decltype(member)>>(value);
    });
    for (uint32_t kind = 0; kind < kDeviceCount; ++kind)
        m_store.read(kBindingKeys[kind], m_bindings[kind], profile);
    m_store.read(kControlsKey, m_controllerAssignment, profile);
    m_store.read(kTokenKey, m_youtubeRefreshToken, profile);
    // The stored field need not end in a NUL.
    m_youtubeRefreshToken[kTokenSize - 1] = 0;
    // Stored values come from outside the program's run, so those beyond the last choice are
    // pulled back to it. Both members are unsigned and need no lower bound.
    if (m_voiceOver > kVoiceOverOff)
        m_voiceOver = kVoiceOverOff;
    if (m_speaker > kMaxSpeaker)
        m_speaker = kMaxSpeaker;
    // Picks the first device assigned to the selected player, which clearValues has set to 0. With
    // the default assignment {4, 5, 0, 1, 2, 3} that is kind 2, the first pad. The raw values are
    // compared, so automatic entries do not match, and without a match the first keyboard stays
    // selected.
    m_selectedController = 0;
    for (uint32_t kind = 0; kind < kDeviceCount; ++kind) {
        if (m_controllerAssignment[kind] == m_selectedPlayer) {
            m_selectedController = static_cast<uint8_t>(kind);
            break;
        }
    }
    rebuildPlayerDevices();
    // Set last, so that a thread passing ensureLoaded's fast path finds the loaded values, and so
    // that ensureLoaded does not put the defaults over them.
    m_loaded.store(true, std::memory_order_release);
}

void OptionsHandler::save()
{
    if (ProfileStore::getCurrentProfile() == nullptr)
        return;
    forEachOption(*this, [this](const char* key, OptionKind, auto& member) {
        m_store.writeInt(key, static_cast<uint32_t>(member));
    });
    for (uint32_t kind = 0; kind < kDeviceCount; ++kind)
        m_store.write(kBindingKeys[kind], m_bindings[kind]);
    m_store.write(kControlsKey, m_controllerAssignment);
    m_store.write(kTokenKey, m_youtubeRefreshToken);
}

void OptionsHandler::setYoutubeRefreshToken(const char* token)
{
    // The whole field is cleared and at most 127 characters are copied, so the last byte stays 0
    // as terminator. A null token therefore stores an empty one.
    std::memset(m_youtubeRefreshToken, 0, sizeof(m_youtubeRefreshToken));
    if (token != nullptr)
        std::strncpy(m_youtubeRefreshToken, token, kTokenSize - 1);
    m_store.write(kTokenKey, m_youtubeRefreshToken);
}

// Works on a copy, so m_controllerAssignment keeps its automatic entries for saving. Entries that
// name a player are kept even when two name the same one.
void OptionsHandler::assignGroup(uint32_t first, uint32_t count)
{
    uint8_t resolved[kDeviceCount];
    std::memcpy(resolved, m_controllerAssignment, sizeof(resolved));
    // Looks at the whole group, including entries not yet visited, so an automatic entry does not
    // take a player that a later one names. For pads {4, 0, 1, 1} the first pad finds 0 and 1 held
    // and gets player 2.
    auto held = [&](uint8_t player) {
        for (uint32_t kind = first; kind < first + count; ++kind)
            if (resolved[kind] == player)
                return true;
        return false;
    };
    for (uint32_t kind = first; kind < first + count; ++kind) {
        if (!isPlayerIndex(resolved[kind])) {
            uint8_t player = 0;
            while (held(player))
                ++player;
            resolved[kind] = player;
        }
        // A group has at most four entries, so a free player below four is always found.
        if (isPlayerIndex(resolved[kind]))
            m_playerDevices[resolved[kind]].pushBack(static_cast<uint8_t>(kind));
    }
}

void OptionsHandler::rebuildPlayerDevices()
{
    for (PlayerDeviceList& list : m_playerDevices)
        list.clear();
    // Pads go first, so they precede keyboards in a player's list. The groups are resolved
    // separately, which lets a pad and a keyboard share a player: by default player 0 gets kinds 2
    // and 0, player 1 gets 3 and 1, and players 2 and 3 get one pad each.
    assignGroup(DevicePad1, kPlayerCount);
    assignGroup(DeviceKeyboard1, 2);
}

// Uses the lists as last built, so after a change of assignment rebuildPlayerDevices has to run
// first. Kinds without a mapping are skipped.
void OptionsHandler::applyPlayerAssignments()
{
    for (uint32_t player = 0; player < kPlayerCount; ++player)
        for (uint8_t kind : m_playerDevices[player])
            if (kind < kDeviceCount && m_deviceMappings[kind] != nullptr)
                m_deviceMappings[kind]->m_user = player;
}

void OptionsHandler::resetDevicePlayers()
{
    // Ignores the assignment and numbers each group from 0: keyboards become users 0 and 1, pads
    // of kinds 2 to 5 become users 0 to 3.
    for (uint32_t kind = 0; kind < kDeviceCount; ++kind)
        if (m_deviceMappings[kind] != nullptr)
            m_deviceMappings[kind]->m_user = kind < DevicePad1 ? kind : kind - DevicePad1;
}

// Stores the pointer without taking ownership, so the mapping must stay alive while it is
// registered here. Null takes it out again.
void OptionsHandler::setDeviceMapping(kz::event::DeviceInfo* mapping, uint32_t kind)
{
    if (kind < kDeviceCount)
        m_deviceMappings[kind] = mapping;
}

uint8_t OptionsHandler::getBinding(uint32_t slot, uint32_t kind) const
{
    return slot < kBindingCount && kind < kDeviceCount ? m_bindings[kind][slot] : 0;
}

bool OptionsHandler::isCodeBound(uint32_t kind, uint32_t code) const
{
    if (kind >= kDeviceCount)
        return false;
    for (uint8_t bound : m_bindings[kind])
        if (bound == code)
            return true;
    return false;
}

// Gives the raw value, which may be an automatic 4 or more rather than a player. The 0 for a kind
// out of range looks the same as player 0.
uint8_t OptionsHandler::getAssignment(uint32_t kind) const
{
    return kind < kDeviceCount ? m_controllerAssignment[kind] : 0;
}

bool OptionsHandler::isDeviceAvailable(uint32_t kind) const
{
    // Keyboards count as present without a check. Returning here also keeps the subtraction below
    // from wrapping; kind 2 becomes pad index 0.
    if (kind < DevicePad1)
        return true;
    return kind < kDeviceCount && kz::event::isXboxPadConnected(kind - DevicePad1);
}

bool OptionsHandler::isPlayerControlEnabled(uint32_t player) const
{
    if (player >= kPlayerCount)
        return false;
    // One available device is enough. By default players 0 and 1 are enabled through the keyboards
    // even without pads, while players 2 and 3 need theirs connected.
    for (uint8_t kind : m_playerDevices[player])
        if (isDeviceAvailable(kind))
            return true;
    return false;
}

kz::String OptionsHandler::getDeviceName(uint32_t kind)
{
    return kind < kDeviceCount ? GameUtils::localizedText(kDeviceNames[kind]) : kz::String();
}

void OptionsHandler::getPlayerControllerNames(kz::String names[kPlayerCount]) const
{
    for (uint32_t player = 0; player < kPlayerCount; ++player) {
        // Emptied first because the caller's array may hold earlier names; a player without
        // devices ends up with an empty string.
        names[player] = kz::String();
        for (int i = 0; i < m_playerDevices[player].getCount(); ++i) {
            if (i > 0)
                names[player].append("/");
            names[player].append(getDeviceName(m_playerDevices[player][i]).getData());
        }
    }
}

OptionsHandler::PlayerDeviceList OptionsHandler::getPlayerDevices(uint32_t player) const
{
    return player < kPlayerCount ? m_playerDevices[player] : PlayerDeviceList();
}
