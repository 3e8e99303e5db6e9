// The options menu's functions: the player's settings read as one object and written back, the
// partial resets, the reload of the stored values and the commit on leaving (the profile, the
// display's mode and the graphics configuration file), the pad's rumble, the analog stick's menu
// navigation and the game's language.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/input/kzXboxPads.h"
#include "kz/system/kzProfileManager.h"
#include "platform/pad/padState.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace settings_menu {

// The menu passes the bindings as one flat array of this length: the slots of device kind 0 first,
// then those of kind 1, and so on. keyMapping writes that order and readKeyMapping takes it apart
// again, so a change to either constant changes the length readNumbers accepts.
constexpr uint32_t kBindingValues = OptionsHandler::kDeviceCount * OptionsHandler::kBindingCount;
// Inclusive upper bound: readKeyMapping accepts ports 0 to 5 and refuses 6.
constexpr uint32_t kMaxPort = 5;
// The largest value a uint16_t holds, so a strength clamped to it survives the narrowing in
// motorStrength.
constexpr int32_t kMaxMotor = 65535;

// The ghost opponent kinds by menu index; a stored kind not listed shows as index 0.
constexpr uint32_t kGhostKinds[] = {4, 2, 1, 5, 0};
// Runs parallel to kGhostKinds: the text at an index names the kind at the same index, so the two
// must be reordered or extended together.
constexpr const char* kGhostTexts[] = {
    "GHOST_OPPONENT_GROUP", "GHOST_OPPONENT_NEXT_FRIEND", "GHOST_OPPONENT_MY_SCORE", "GHOST_OPPONENT_RIVAL",
    "GHOST_OPPONENT_NONE",
};
// Has the same value as the last entry of kGhostKinds, so a menu that shows "none" at index 4 and
// hands index 4 back stores the same kind again.
constexpr uint32_t kNoGhost = 0;
// Index 4 ("none") is shown but not chosen through the index: anything past 3 stores no ghost.
constexpr uint32_t kChoosableGhosts = 4;

// For this table and the ones below, the position of a text is the stored value itself, with no
// translation table as the ghosts have. Reordering or inserting texts would change what already
// saved settings mean.
constexpr const char* kUnitTexts[] = {"METRIC_UNITS_SETTINGS_NAME", "IMPERIAL_UNITS_SETTINGS_NAME"};
constexpr const char* kVoiceOverTexts[] = {"VO_RANDOM_SETTINGS_NAME", "VO2_SETTINGS_NAME", "VO3_SETTINGS_NAME",
                                           "VO_OFF_SETTINGS_NAME"};
constexpr const char* kSpeakerTexts[] = {"SP_STEREO_SETTINGS_NAME", "SP_5_SURROUND_SETTINGS_NAME"};
constexpr const char* kShadowTexts[] = {"SQ_HIGH_SETTINGS_NAME", "SQ_LOW_SETTINGS_NAME"};
constexpr const char* kViewDistanceTexts[] = {"VD_NEAR_SETTINGS_NAME", "VD_NORMAL_SETTINGS_NAME",
                                              "VD_FAR_SETTINGS_NAME"};
constexpr const char* kPlayerTexts[] = {"OPTIONS_CONTROLLS_PLAYER1", "OPTIONS_CONTROLLS_PLAYER2",
                                        "OPTIONS_CONTROLLS_PLAYER3", "OPTIONS_CONTROLLS_PLAYER4"};
constexpr const char* kControllerTexts[] = {"OPTIONS_CONTROLLS_KEYBOARD1", "OPTIONS_CONTROLLS_KEYBOARD2",
                                            "OPTIONS_CONTROLLS_GAMEPAD1",  "OPTIONS_CONTROLLS_GAMEPAD2",
                                            "OPTIONS_CONTROLLS_GAMEPAD3",  "OPTIONS_CONTROLLS_GAMEPAD4"};

// ---- Conversions ----

// Single precision throughout, as the stored bytes have always been converted.
int32_t byteToPercent(uint8_t value)
{
    const float oneOver255 = 1.0f / 255.0f;
    // Adding 0.5 before the truncating cast rounds to the nearest percent: 102 gives 40.5 and so
    // 40, 128 gives about 50.7 and so 50.
    return static_cast<int32_t>(static_cast<float>(value) * 100.0f * oneOver255 + 0.5f);
}

// The inverse of byteToPercent, also rounded to nearest: 40 gives 102.5 and so 102, which reads
// back as 40. Whole percents from 0 to 100 survive the round trip, but bytes need not, as 256
// values share 101 percents: a stored 1 is shown as 0 and written back as 0.
uint8_t percentToByte(const gameswf::as_value& percent)
{
    const float hundredth = 0.01f;
    const auto whole = static_cast<float>(menuInteger(percent));
    const float value = whole * 255.0f * hundredth + 0.5f;
    // The clamp has to come before the casts. 120 percent gives 306.5, which would wrap to 50 in a
    // byte; clamped, it becomes 255.
    return static_cast<uint8_t>(static_cast<int32_t>(std::clamp(value, 0.0f, 255.0f)));
}

// Turns a stored kind into its menu position by searching the table: kind 1 is found at index 2,
// kind 0 at index 4.
uint32_t ghostIndex(uint32_t kind)
{
    for (uint32_t index = 0; index < std::size(kGhostKinds); ++index)
        if (kGhostKinds[index] == kind)
            return index;
    return 0;
}

// The way back from ghostIndex: index 2 gives kind 1, while -1, 4 and anything larger give
// kNoGhost.
uint32_t ghostKind(int32_t index)
{
    return index >= 0 && static_cast<uint32_t>(index) < kChoosableGhosts ? kGhostKinds[index] : kNoGhost;
}

// The result can be null, and the callers here test it: the settings can still be read and written
// without a graphics configuration, just without the window mode and resolution parts that depend
// on it.
kz::graphics::GraphicConfig* graphicConfig()
{
    return kz::graphics::GraphicConfig::getInstance();
}

// The display mode whose size is the configuration's; the mode count when none is.
int32_t currentModeIndex(const kz::graphics::GraphicConfig& config)
{
    const auto& modes = config.getModes();
    const auto& settings = config.getSettings();
    // Only width and height are compared, so among modes of equal size the first one wins.
    for (int32_t i = 0; i < modes.getCount(); ++i)
        if (static_cast<int32_t>(modes[i].width) == settings.m_width.value &&
            static_cast<int32_t>(modes[i].height) == settings.m_height.value)
            return i;
    // This is one past the last valid index, so it must not be used to index the modes. If the
    // menu hands it back unchanged, selectDisplayMode treats it as outside the list.
    return modes.getCount();
}

// ---- The settings object ----

gameswf::as_object* listObject(int32_t selected, const char* const* ids, uint32_t count)
{
    // Builds the shape readSelected later reads from: an object with "selectedIndex" and, for
    // display, the texts in "data".
    gameswf::as_object* list = newMenuObject();
    gameswf::as_array* data = newMenuArray();
    if (list == nullptr || data == nullptr)
        return nullptr;
    // The ids are localized while the list is built, so the texts are those of the language in
    // force at this call; the menu has to ask again to see others.
    for (uint32_t i = 0; i < count; ++i)
        data->push(gameswf::as_value(GameModeRace::localize(ids[i]).getData()));
    list->set_member("selectedIndex", gameswf::as_value(static_cast<int>(selected)));
    list->set_member("data", gameswf::as_value(data));
    return list;
}

// Takes the table by reference so that its length is deduced and cannot disagree with the texts.
// The selected index is passed on as stored, without a check against that length.
template <size_t N>
gameswf::as_value listValue(int32_t selected, const char* const (&ids)[N])
{
    return gameswf::as_value(listObject(selected, ids, N));
}

gameswf::as_value resolutionList()
{
    gameswf::as_object* list = newMenuObject();
    gameswf::as_array* data = newMenuArray();
    const kz::graphics::GraphicConfig* config = graphicConfig();
    if (list == nullptr || data == nullptr)
        return gameswf::as_value();
    // Without a configuration the menu still gets a well-formed list: no entries and index 0.
    int32_t selected = 0;
    if (config != nullptr) {
        // The texts are pushed in the order of the modes because setGameSettings uses the chosen
        // position directly as a mode index. Sorting or filtering here would make the menu select
        // a different mode from the one shown.
        for (const kz::graphics::DisplayMode& mode : config->getModes()) {
            // Large enough for any pair of 32-bit values: at most 11 characters each, 3 for the
            // separator and the terminator make 26.
            char text[32];
            std::snprintf(text, sizeof(text), "%d x %d", static_cast<int>(mode.width), static_cast<int>(mode.height));
            data->push(gameswf::as_value(text));
        }
        selected = currentModeIndex(*config);
    }
    list->set_member("selectedIndex", gameswf::as_value(static_cast<int>(selected)));
    list->set_member("data", gameswf::as_value(data));
    return gameswf::as_value(list);
}

// Produces three views of the controls: "data" with the flat bindings, "pos" with one port per
// device kind, and "port0", "port1" and so on with the device kinds of each player. readKeyMapping
// takes back the first two; the per-player lists are for the menu to read.
gameswf::as_value keyMapping(const OptionsHandler& options)
{
    gameswf::as_object* mapping = newMenuObject();
    gameswf::as_array* data = newMenuArray();
    gameswf::as_array* ports = newMenuArray();
    if (mapping == nullptr || data == nullptr || ports == nullptr)
        return gameswf::as_value();
    for (uint32_t kind = 0; kind < OptionsHandler::kDeviceCount; ++kind) {
        // The binding of a kind and slot lands at kind * kBindingCount + slot, the position
        // readKeyMapping divides back into the pair.
        for (uint32_t slot = 0; slot < OptionsHandler::kBindingCount; ++slot)
            data->push(gameswf::as_value(static_cast<int>(options.m_bindings[kind][slot])));
        ports->push(gameswf::as_value(static_cast<int>(options.m_controllerAssignment[kind])));
    }
    mapping->set_member("data", gameswf::as_value(data));
    mapping->set_member("pos", gameswf::as_value(ports));
    for (uint32_t player = 0; player < OptionsHandler::kPlayerCount; ++player) {
        gameswf::as_array* devices = newMenuArray();
        if (devices == nullptr)
            return gameswf::as_value();
        for (uint8_t kind : options.getPlayerDevices(player))
            devices->push(gameswf::as_value(static_cast<int>(kind)));
        mapping->set_member("port" + std::to_string(player), gameswf::as_value(devices));
    }
    return gameswf::as_value(mapping);
}

// The member names set here are the contract with setGameSettings, which looks up the same names,
// so a rename has to be made in both and in the menu's script. Without options or a new object the
// call's result is left untouched.
void getGameSettings(const gameswf::fn_call& call)
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    gameswf::as_object* settings = options != nullptr ? newMenuObject() : nullptr;
    if (settings == nullptr)
        return;
    const kz::graphics::GraphicConfig* config = graphicConfig();
    // The window mode comes from the graphics configuration and not from the options' own
    // m_windowMode; with no configuration the game is reported as windowed.
    const bool windowed = config == nullptr || config->getSettings().m_fullscreen.value == 0;
    auto set = [settings](const char* name, const gameswf::as_value& value) { settings->set_member(name, value); };
    set("units", listValue(static_cast<int32_t>(options->m_units), kUnitTexts));
    set("vibration", gameswf::as_value(options->m_vibration != 0));
    set("windowMode", gameswf::as_value(windowed));
    set("VSync", gameswf::as_value(options->m_vsync != 0));
    set("antiAliasing", gameswf::as_value(options->m_antiAliasing != 0));
    set("foliage", gameswf::as_value(options->m_foliage != 0));
    set("voiceOver", listValue(static_cast<int32_t>(options->m_voiceOver), kVoiceOverTexts));
    set("speaker", listValue(static_cast<int32_t>(options->m_speaker), kSpeakerTexts));
    set("ghost", listValue(static_cast<int32_t>(ghostIndex(options->m_ghostOpponent)), kGhostTexts));
    set("music", gameswf::as_value(static_cast<int>(byteToPercent(options->m_musicVolume))));
    set("soundFx", gameswf::as_value(static_cast<int>(byteToPercent(options->m_effectsVolume))));
    set("brightness", gameswf::as_value(static_cast<int>(byteToPercent(options->m_brightness))));
    set("advancedEffect", gameswf::as_value(options->m_advancedEffects != 0));
    set("shadowQuality", listValue(static_cast<int32_t>(options->m_shadowQuality), kShadowTexts));
    set("viewDistance", listValue(static_cast<int32_t>(options->m_viewDistance), kViewDistanceTexts));
    set("resolution", resolutionList());
    set("player", listValue(options->m_selectedPlayer, kPlayerTexts));
    set("controller", listValue(options->m_selectedController, kControllerTexts));
    set("keyMapping", keyMapping(*options));
    call.result->set_object(settings);
}

// ---- Reading the edited object back ----

gameswf::as_value memberOf(gameswf::as_object& object, const char* name)
{
    // A member that is not found leaves this value undefined, which the readers below take as
    // "keep the current setting". That is what lets the menu pass an object holding only some of
    // the settings.
    gameswf::as_value value;
    object.get_member(name, &value);
    return value;
}

// A boolean member; a missing one leaves the setting as it is.
template <typename T>
void readFlag(gameswf::as_object& settings, const char* name, T& target)
{
    const gameswf::as_value value = memberOf(settings, name);
    if (!value.is_undefined())
        target = value.to_bool() ? 1 : 0;
}

// A list's "selectedIndex"; false (and nothing read) when the list or the index is missing.
bool readSelected(gameswf::as_object& settings, const char* name, int32_t& index)
{
    gameswf::as_object* list = memberOf(settings, name).to_object();
    if (list == nullptr)
        return false;
    const gameswf::as_value selected = memberOf(*list, "selectedIndex");
    if (selected.is_undefined())
        return false;
    index = menuInteger(selected);
    return true;
}

// For settings whose list index is the stored value. The ghost and the resolution need a
// translation first, so setGameSettings reads those two through readSelected itself.
template <typename T>
void readList(gameswf::as_object& settings, const char* name, T& target)
{
    int32_t index = 0;
    if (readSelected(settings, name, index))
        target = static_cast<T>(index);
}

void readPercent(gameswf::as_object& settings, const char* name, uint8_t& target)
{
    const gameswf::as_value value = memberOf(settings, name);
    if (!value.is_undefined())
        target = percentToByte(value);
}

// The numbers of an array of exactly `count` numbers; false for anything else.
bool readNumbers(const gameswf::as_value& value, uint32_t count, int32_t* out)
{
    gameswf::as_object* object = value.to_object();
    if (object == nullptr || !object->is_array())
        return false;
    auto* array = static_cast<gameswf::as_array*>(object);
    // The length must match exactly; a longer array is refused as well as a shorter one.
    if (array->size() != static_cast<int>(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Elements are written to out as they pass, so after a refusal out may hold the first few
        // values. Callers must use it only when the result is true.
        if (!array->at(static_cast<int>(i)).is_number())
            return false;
        out[i] = menuInteger(array->at(static_cast<int>(i)));
    }
    return true;
}

void readKeyMapping(gameswf::as_object& settings, OptionsHandler& options)
{
    gameswf::as_object* mapping = memberOf(settings, "keyMapping").to_object();
    if (mapping == nullptr)
        return;
    // Read into a local array first, so a refused array leaves the current bindings as they were.
    // Bindings and ports are handled independently: good bindings are kept even if the ports below
    // are refused.
    int32_t bindings[kBindingValues] = {};
    if (readNumbers(memberOf(*mapping, "data"), kBindingValues, bindings))
        for (uint32_t i = 0; i < kBindingValues; ++i)
            options.m_bindings[i / OptionsHandler::kBindingCount][i % OptionsHandler::kBindingCount] =
                static_cast<uint8_t>(bindings[i]);
    int32_t ports[OptionsHandler::kDeviceCount] = {};
    if (!readNumbers(memberOf(*mapping, "pos"), OptionsHandler::kDeviceCount, ports))
        return;
    // All ports are checked before any is stored, so a single bad one keeps the whole previous
    // assignment instead of leaving half of a new one.
    for (int32_t port : ports) {
        if (port < 0 || static_cast<uint32_t>(port) > kMaxPort) {
            KZ_LOG_WARNING("Refused control-set port %d\n", static_cast<int>(port));
            return;
        }
    }
    for (uint32_t kind = 0; kind < OptionsHandler::kDeviceCount; ++kind)
        options.m_controllerAssignment[kind] = static_cast<uint8_t>(ports[kind]);
}

// Selecting the mode the configuration already has changes nothing; an index outside the list
// selects the first mode.
void selectDisplayMode(kz::graphics::GraphicConfig& config, int32_t index)
{
    const auto& modes = config.getModes();
    // Has to come before the index is corrected: with an empty list even index 0 would be out of
    // range.
    if (modes.getCount() == 0)
        return;
    if (index < 0 || index >= modes.getCount())
        index = 0;
    // The test is by size, like currentModeIndex, so choosing another mode with the same width and
    // height also counts as no change and SelectMode is not called.
    const auto& settings = config.getSettings();
    if (static_cast<int32_t>(modes[index].width) == settings.m_width.value &&
        static_cast<int32_t>(modes[index].height) == settings.m_height.value)
        return;
    config.SelectMode(index);
}

// Applies the edited object to the options in memory and to the graphics configuration. Nothing is
// saved here; that happens in exitGameSettings. Members missing from the object leave their
// settings alone.
void setGameSettings(const gameswf::fn_call& call)
{
    OptionsHandler* options = PlayerProfileData::gameOptions();
    gameswf::as_object* settings = call.arg(0).to_object();
    if (options == nullptr || settings == nullptr)
        return;
    readFlag(*settings, "vibration", options->m_vibration);
    readFlag(*settings, "VSync", options->m_vsync);
    readFlag(*settings, "antiAliasing", options->m_antiAliasing);
    readFlag(*settings, "foliage", options->m_foliage);
    readFlag(*settings, "advancedEffect", options->m_advancedEffects);
    kz::graphics::GraphicConfig* config = graphicConfig();
    const gameswf::as_value windowMode = memberOf(*settings, "windowMode");
    // The menu's flag says windowed while the configuration stores fullscreen, so the value is
    // inverted: true becomes 0.
    if (config != nullptr && !windowMode.is_undefined())
        config->setFullscreen(windowMode.to_bool() ? 0 : 1);
    readPercent(*settings, "music", options->m_musicVolume);
    readPercent(*settings, "soundFx", options->m_effectsVolume);
    readPercent(*settings, "brightness", options->m_brightness);
    readList(*settings, "units", options->m_units);
    readList(*settings, "voiceOver", options->m_voiceOver);
    readList(*settings, "speaker", options->m_speaker);
    readList(*settings, "shadowQuality", options->m_shadowQuality);
    readList(*settings, "viewDistance", options->m_viewDistance);
    // Shared by the resolution and the ghost below. readSelected writes it only on success, so
    // each use must stay behind its own check or it would see the other list's index.
    int32_t index = 0;
    if (config != nullptr && readSelected(*settings, "resolution", index))
        selectDisplayMode(*config, index);
    if (readSelected(*settings, "ghost", index))
        options->m_ghostOpponent = ghostKind(index);
    readList(*settings, "player", options->m_selectedPlayer);
    readList(*settings, "controller", options->m_selectedController);
    readKeyMapping(*settings, *options);
    // Comes after readKeyMapping because that may have changed the controller assignment. It also
    // runs when the mapping was missing or refused.
    options->rebuildPlayerDevices();
}

// ---- Resets, reload and commit ----

template <typename T>
void resetToDefault(T& member, const char* key)
{
    // The default arrives as an int whatever the setting, and is narrowed to the type of the
    // member it is stored in.
    member = static_cast<T>(ProfileStore::getDefaultInt(key));
}

void resetGameSettings(const gameswf::fn_call&)
{
    if (OptionsHandler* options = PlayerProfileData::gameOptions())
        options->resetToDefaults();
}

void resetGameGameplaySettings(const gameswf::fn_call&)
{
    OptionsHandler* options = PlayerProfileData::gameOptions();
    if (options == nullptr)
        return;
    resetToDefault(options->m_vibration, "Vibration");
    resetToDefault(options->m_units, "UnitTypes");
    // The registered default is a ghost kind, not a menu index, so it is stored without going
    // through ghostKind.
    resetToDefault(options->m_ghostOpponent, "GhostOpponentDefault");
    options->setYoutubeRefreshToken("");
}

void resetGameAudioSettings(const gameswf::fn_call&)
{
    OptionsHandler* options = PlayerProfileData::gameOptions();
    if (options == nullptr)
        return;
    resetToDefault(options->m_voiceOver, "VoiceOver");
    resetToDefault(options->m_speaker, "Speaker");
    resetToDefault(options->m_musicVolume, "MusicVol");
    resetToDefault(options->m_effectsVolume, "SoundFXVol");
}

void resetGameVideoSettings(const gameswf::fn_call&)
{
    OptionsHandler* options = PlayerProfileData::gameOptions();
    if (options == nullptr)
        return;
    // This and the resolution change the options only. getGameSettings takes both from the
    // graphics configuration, which this function does not touch itself.
    resetToDefault(options->m_windowMode, "WindowMode");
    resetToDefault(options->m_resolution, "Resolution");
    resetToDefault(options->m_vsync, "VSync");
    resetToDefault(options->m_antiAliasing, "AntiAliasing");
    resetToDefault(options->m_foliage, "Foliage");
    resetToDefault(options->m_advancedEffects, "AdvancedEffect");
    resetToDefault(options->m_shadowQuality, "ShadowQuality");
    resetToDefault(options->m_viewDistance, "ViewDistance");
}

void resetGameControlsSettings(const gameswf::fn_call& call)
{
    // The device kind is the second argument of the script's call; the first is not used.
    if (OptionsHandler* options = PlayerProfileData::gameOptions())
        options->resetDeviceBindings(static_cast<uint8_t>(menuInteger(call.arg(1))));
}

void loadGameSettings(const gameswf::fn_call&)
{
    if (OptionsHandler* options = PlayerProfileData::gameOptions())
        options->load(ProfileStore::kCurrentUser);
}

void exitGameSettings(const gameswf::fn_call&)
{
    // Each step has its own null test, so a missing object skips that step and the later ones
    // still run. The options are saved before the profile's progress.
    if (OptionsHandler* options = PlayerProfileData::gameOptions())
        options->save();
    if (PlayerProfileData* profile = PlayerProfileData::gameProfile())
        profile->saveProgress();
    if (Program* program = Program::getInstance())
        program->requestWindowMode();
    // Written only when something changed since the last save.
    if (kz::graphics::GraphicConfig* config = graphicConfig())
        config->Save(config->GetFilePath());
}

// ---- Rumble, stick and language ----

void tempDisableVibraInFlash(const gameswf::fn_call&)
{
    // This is the setting itself and not a separate switch, so until it is set again
    // getGameSettings reports vibration as off.
    if (OptionsHandler* options = PlayerProfileData::gameOptions())
        options->m_vibration = 0;
}

// The registered default, not the player's stored choice.
void resumeVibraInFlash(const gameswf::fn_call&)
{
    if (OptionsHandler* options = PlayerProfileData::gameOptions())
        options->m_vibration = ProfileStore::getDefaultInt("Vibration") != 0 ? 1 : 0;
}

// Strengths below 0 give no rumble rather than wrapping to full strength.
uint16_t motorStrength(const gameswf::as_value& value)
{
    // The clamp must precede the narrowing: 70000 becomes 65535, where the cast alone would leave
    // 4464.
    return static_cast<uint16_t>(std::clamp(menuInteger(value), 0, kMaxMotor));
}

void setVibrationEffect(const MenuCallArguments& call)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    // The index of the current user serves as the pad number, so the rumble goes to that user's
    // pad and not to the others.
    const uint32_t pad = ProfileStore::getCurrentUserIndex();
    const uint16_t left = motorStrength(call.get(0));
    const uint16_t right = motorStrength(call.get(1));
    // The flag follows the requested strengths, even with no pad connected: 0 and 20000 set it, 0
    // and 0 clear it. Two zeros are also passed on to a connected pad, which is how the menu stops
    // a running rumble.
    game->m_vibrationInMenus = left > 0 || right > 0 ? 1 : 0;
    if (kz::event::isXboxPadConnected(pad))
        platform::pad::setVibration(pad, left, right);
}

void setAnalogStickState(const gameswf::fn_call& call)
{
    // An undefined argument counts as on, so a call without arguments turns the navigation on and
    // only a value that converts to false turns it off.
    if (GameBase* game = GameBase::getInstance())
        game->m_analogMenuNavigation = call.arg(0).is_undefined() || call.arg(0).to_bool() ? 1 : 0;
}

void getLanguage(const gameswf::fn_call& call)
{
    // The language is returned as a number, not a text. Without a game object the call's result is
    // left as it was.
    if (const GameBase* game = GameBase::getInstance())
        call.result->set_number(static_cast<float>(game->getLanguage()));
}

} // namespace settings_menu

namespace sm = settings_menu;

// Pairs the name the menu's script calls with its function. The strings must match the script
// exactly; the compiler cannot check them.
const MenuNativeBinding kSettingsNatives[] = {
    {"getGameSettings", sm::getGameSettings},
    {"setGameSettings", sm::setGameSettings},
    {"loadGameSettings", sm::loadGameSettings},
    {"resetGameSettings", sm::resetGameSettings},
    {"resetGameGameplaySettings", sm::resetGameGameplaySettings},
    {"resetGameVideoSettings", sm::resetGameVideoSettings},
    {"resetGameAudioSettings", sm::resetGameAudioSettings},
    {"resetGameControlsSettings", sm::resetGameControlsSettings},
    {"exitGameSettings", sm::exitGameSettings},
    {"setAnalogStickState", sm::setAnalogStickState},
    {"getLanguage", sm::getLanguage},
    {"tempDisableVibraInFlash", sm::tempDisableVibraInFlash},
    {"resumeVibraInFlash", sm::resumeVibraInFlash},
};
// Taken from the table itself, so a new entry is counted without a second edit.
const uint32_t kSettingsNativeCount = static_cast<uint32_t>(std::size(kSettingsNatives));

const MenuDelayedBinding kSettingsDelayed[] = {
    {"setVibrationEffect", sm::setVibrationEffect},
};
const uint32_t kSettingsDelayedCount = static_cast<uint32_t>(std::size(kSettingsDelayed));
