// The menus' small services: the debug hooks and the cheat entry points (which do nothing in the
// game), version texts, keyword replacement, value and colour texts, the menu music and the
// voice-over, and the names of pad controls, keys and the players' input devices.

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzSystem.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

namespace debug_menu {

// The trailing space is part of the text that getVersionString hands over, so a menu that appends
// something gets it separated.
constexpr const char* kVersionText = "v1.0.5 ";
constexpr const char* kSecretFoundIcon = "images/secret_128.png";
// Independent of kVersionText: changing one leaves the other as it was, and the menu reads them
// through separate functions.
constexpr int32_t kBuildVersion = 2;
constexpr const char* kKeywordMismatch = "replaceKeywords: Keywords And Replacements do not match!";
// The order counts, because playVoiceOver submits the names from first to last and the earlier one
// gets the first chance to start.
constexpr const char* kRiderVoiceOvers[] = {
    "ZorvanKVQ/Voice-over/Rider-2_Winner",
    "ZorvanKVQ/Voice-over/Rider-3_Winner",
};
constexpr float kVoiceOverValue = 50.0f;
constexpr float kVoiceOverVolume = 2.0f;
constexpr int32_t kVoiceOverHoldTicks = 60;
// FlagDebugMode is a bit position, not a mask, so it is shifted once here and the code below works
// with the mask alone.
constexpr uint32_t kDebugModeMask = 1u << kz::system::System::Settings::FlagDebugMode;

// ---- Entry points that do nothing ----

void doNothing(const gameswf::fn_call&) {}

// The counterpart of doNothing for kDebugDelayed, whose functions take MenuCallArguments instead
// of an fn_call.
void doNothingLater(const MenuCallArguments&) {}

// ---- Debug ----

void setDebugMode(bool on)
{
    // Logged before the system is looked up, so the request shows in the log even when there is no
    // system to apply it to. In that case the second log line is missing.
    KZ_LOG_INFO("Setting debug mode to %u\n", on ? 1u : 0u);
    kz::system::System* system = kz::system::System::getInstance();
    if (system == nullptr)
        return;
    // Has to be a reference: the assignment below then writes straight into the system's settings.
    // Only the debug bit is set or cleared, and the other flags in the same word keep their
    // values.
    uint32_t& flags = system->getSettings().m_flags;
    flags = on ? (flags | kDebugModeMask) : (flags & ~kDebugModeMask);
    // Reads the bit back from the stored flags instead of repeating the parameter, so the log
    // shows what the settings really hold.
    KZ_LOG_INFO("\tset now %u\n", (flags & kDebugModeMask) != 0 ? 1u : 0u);
}

// Unlike the other cheat names in kDebugNatives, which are bound to doNothing, this one has an
// effect: it switches the debug bit in the system settings.
void cheatSetMpDebug(const gameswf::fn_call& call)
{
    setDebugMode(call.arg(0).to_bool());
}

void flashBreakpoint(const gameswf::fn_call& call)
{
    // The menu's text is passed as an argument and not as the format, so percent signs in it are
    // printed as they are.
    KZ_LOG_INFO("\n\nFLASH BREAKPOINT: %s \n\r\n", call.arg(0).to_string().c_str());
}

void getBuildVersion(const gameswf::fn_call& call)
{
    call.result->set_number(static_cast<float>(kBuildVersion));
}

void getVersionString(const gameswf::fn_call& call)
{
    call.result->set_string(kVersionText);
}

void getSecretFoundIcon(const gameswf::fn_call& call)
{
    call.result->set_string(kSecretFoundIcon);
}

// ---- Texts ----

// Each keyword replaced in turn over the whole working text, so a later keyword also matches what
// an earlier replacement put in. Arguments that are not arrays count as a mismatch.
void replaceKeywords(const gameswf::fn_call& call)
{
    gameswf::as_object* keywordObject = call.arg(1).to_object();
    gameswf::as_object* replacementObject = call.arg(2).to_object();
    // static_cast does no checking of its own, so is_array must be asked first. An object of
    // another kind becomes null here and ends in the mismatch branch.
    auto* keywords = keywordObject != nullptr && keywordObject->is_array() ? static_cast<gameswf::as_array*>(keywordObject)
                                                                          : nullptr;
    auto* replacements = replacementObject != nullptr && replacementObject->is_array()
                             ? static_cast<gameswf::as_array*>(replacementObject)
                             : nullptr;
    // The error text is returned as the result, so the caller receives it in place of the replaced
    // text. Two empty arrays do not count as a mismatch and give the text back unchanged.
    if (keywords == nullptr || replacements == nullptr || keywords->size() != replacements->size()) {
        call.result->set_string(kKeywordMismatch);
        return;
    }
    kz::String text(call.arg(0).to_string().c_str());
    // The order of the pairs matters. With the text "A", keywords A, B and replacements B, C, the
    // first pass gives "B" and the second turns that into "C"; with the pairs swapped the result
    // is "B".
    for (int i = 0; i < keywords->size(); ++i) {
        const std::string keyword = keywords->at(i).to_string();
        const std::string replacement = replacements->at(i).to_string();
        // An empty keyword matches nothing.
        if (!keyword.empty())
            text.replace(keyword.c_str(), replacement.c_str());
    }
    call.result->set_string(text.getData());
}

// Imperial needs existing options with m_units equal to 1. Missing options or any other value fall
// back to metric.
GameUtils::UnitSystem profileUnits()
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    return options != nullptr && options->m_units == 1 ? GameUtils::UnitSystem::Imperial
                                                       : GameUtils::UnitSystem::Metric;
}

// The kind tells how the number is to be read, so the same value can mean different lengths: 1500
// is 1.5 m as kind 2, 15 m as kind 7 and 150 m as kind 6. Only these three distance kinds look at
// the profile's units. An unknown kind gives an empty text.
kz::String translateValue(int32_t value, int32_t kind)
{
    switch (kind) {
    case 0:
        return kz::String(std::to_string(value).c_str());
    case 1:
        return GameUtils::formatTimeValue(static_cast<int64_t>(value), true);
    case 2:
        return GameUtils::formatDistanceMillimetres(value, false, profileUnits());
    case 3:
        return GameUtils::formatTicksAsTime(value);
    case 4:
        return GameUtils::formatPercentage(value);
    case 5:
        return GameUtils::formatMass(value);
    case 6:
        return GameUtils::formatDistanceDecimetres(value, false, profileUnits());
    case 7:
        return GameUtils::formatDistanceCentimetres(value, false, profileUnits());
    case 8:
        return GameUtils::formatPitch(value);
    default:
        return kz::String();
    }
}

// The menu's side of the function above, with the value first and the kind second. The two share a
// name, and the function type in kDebugNatives selects this one. The temporary text lives until
// the end of the statement, so its data is still valid while set_string runs.
void translateValue(const gameswf::fn_call& call)
{
    call.result->set_string(translateValue(menuInteger(call.arg(0)), menuInteger(call.arg(1))).getData());
}

void getRgbToHexStr(const gameswf::fn_call& call)
{
    uint32_t rgb = 0;
    // Red ends up in the highest byte: 255, 128, 0 grows from 0xFF to 0xFF80 to 0xFF8000. The mask
    // keeps a component from spilling into its neighbours, but it wraps instead of clamping, so
    // 256 becomes 0.
    for (int i = 0; i < 3; ++i)
        rgb = rgb << 8 | (static_cast<uint32_t>(menuInteger(call.arg(i))) & 0xFF);
    kz::String text;
    // Three bytes fill at most 24 bits, so the cast to int cannot turn the value negative.
    text.setInt(static_cast<int>(rgb), true);
    call.result->set_string(text.getData());
}

// ---- Music and voice-over ----

void disableMusic(const gameswf::fn_call&)
{
    // Only the permission flag changes here and in enableMusic. Neither function itself stops or
    // starts a piece; pauseMusicEvent and playMusicEvent make those calls.
    if (GameBase* game = GameBase::getInstance())
        game->m_musicAllowed = 0;
}

void enableMusic(const gameswf::fn_call&)
{
    if (GameBase* game = GameBase::getInstance())
        game->m_musicAllowed = 1;
}

// Without a fade-out step nothing changes; without a fade-in step the fade-out step serves both.
void setMusicDuck(const gameswf::fn_call& call)
{
    GameBase* game = GameBase::getInstance();
    // The argument count is tested before the argument is read, so a call with no arguments leaves
    // the current fade steps alone.
    if (game == nullptr || call.nargs < 1 || call.arg(0).is_undefined())
        return;
    const float fadeOut = static_cast<float>(call.arg(0).to_number());
    // An undefined second argument is treated like a missing one. A call with just 0.5 sets both
    // steps to 0.5, while 0.5 and 0.1 fade out by 0.5 and in by 0.1.
    const float fadeIn = call.nargs >= 2 && !call.arg(1).is_undefined() ? static_cast<float>(call.arg(1).to_number())
                                                                        : fadeOut;
    game->setMusicFade(fadeOut, fadeIn);
}

void playMusicEvent(const gameswf::fn_call& call)
{
    GameBase* game = GameBase::getInstance();
    // An undefined argument is dropped here, since it would otherwise be turned into a text and
    // passed on as an event name.
    if (game != nullptr && !call.arg(0).is_undefined())
        game->playMusic(call.arg(0).to_string().c_str());
}

void pauseMusicEvent(const gameswf::fn_call&)
{
    if (GameBase* game = GameBase::getInstance())
        game->stopMusic();
}

void setMusicPhase(const MenuCallArguments& call)
{
    // There is no check for an undefined argument as in playMusicEvent; whatever number the
    // argument converts to is passed on as the parameter.
    if (GameBase* game = GameBase::getInstance())
        game->setMusicParameter("phase", static_cast<float>(call.get(0).to_number()));
}

void setReverb(const MenuCallArguments& call)
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->setReverbPreset(kz::String(call.get(0).to_string().c_str()));
}

// The track swaps the digits of each name for the chosen rider voice and holds a started
// voice-over, so the second name plays only when the first did not start.
void playVoiceOver(const MenuCallArguments&)
{
    GameBase* game = GameBase::getInstance();
    // The track is also null when there is no game, so the single check below covers both and game
    // can be used after it without another test.
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    kz::BaseObject* speaker = game->getVoiceOverObject();
    // Both names are submitted on every call and no result is read. The hold time passed along is
    // what lets the track turn the second one down.
    for (const char* name : kRiderVoiceOvers)
        track->playObjectSoundEvent(nullptr, name, speaker, kVoiceOverValue, kVoiceOverVolume, 0, kVoiceOverHoldTicks);
}

// ---- Control names ----

constexpr const char* kGamepadIds[] = {
    "GAMEPAD_STR_UNKNOWN",       "GAMEPAD_STR_LT",           "GAMEPAD_STR_RT",
    "GAMEPAD_STR_START",         "GAMEPAD_STR_BACK",         "GAMEPAD_STR_LB",
    "GAMEPAD_STR_RB",            "GAMEPAD_STR_Y BUTTON",     "GAMEPAD_STR_X BUTTON",
    "GAMEPAD_STR_B BUTTON",      "GAMEPAD_STR_A BUTTON",     "GAMEPAD_STR_LS",
    "GAMEPAD_STR_RS",            "GAMEPAD_STR_HAT",          "GAMEPAD_STR_UP",
    "GAMEPAD_STR_DOWN",          "GAMEPAD_STR_LEFT",         "GAMEPAD_STR_RIGHT",
    "GAMEPAD_STR_DIGITAL_UP",    "GAMEPAD_STR_DIGITAL_DOWN", "GAMEPAD_STR_DIGITAL_LEFT",
    "GAMEPAD_STR_DIGITAL_RIGHT", "GAMEPAD_STR_ANALOG_HORIZONTAL", "GAMEPAD_STR_ANALOG_VERTICAL",
    "GAMEPAD_STR_ANALOG_HORIZONTAL2", "GAMEPAD_STR_ANALOG_VERTICAL2", "GAMEPAD_STR_ANALOG_TRIGGER1",
    "GAMEPAD_STR_ANALOG_TRIGGER2",
};
// The position in the table is the control's code, so code 3 is GAMEPAD_STR_START. The assertion
// catches an added or lost entry, but not two entries that changed places.
static_assert(std::size(kGamepadIds) == 28);

// The key names after "KEYBOARD_STR_", by key code.
constexpr const char* kKeyNames[] = {
    "UNKNOWN", "UP", "DOWN", "LEFT", "RIGHT", "ENTER", "SPACE", "TAB", "BACKSPACE", "LEFT_CTRL", "RIGHT_CTRL",
    "LEFT_SHIFT", "RIGHT_SHIFT", "LEFT_ALT", "RIGHT_ALT", "HASH", "ASTERISK", "COMMA", "PERIOD", "SLASH", "MINUS",
    "ESC", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "ARING", "AUML", "OUML",
    "OPEN_BRACKET", "BACKSLASH", "CLOSE_BRACKET", "BACKQUOTE", "PAGE_UP", "PAGE_DOWN", "PAUSE", "PLUS",
    "PRINTSCREEN", "QUOTE", "CAPS_LOCK", "NUM_LOCK", "SCROLL_LOCK", "SEMICOLON", "WINDOWS", "CONTEXTMENU",
    "NUM_MINUS", "NUM_PLUS", "NUM_DIVIDE", "NUM_MULTIPLY", "NUM_COMMA", "NUM_ENTER", "NUM_0", "NUM_1", "NUM_2",
    "NUM_3", "NUM_4", "NUM_5", "NUM_6", "NUM_7", "NUM_8", "NUM_9", "DEAD_ACUTE", "DEAD_DIAERESIS", "SECTION_SIGN",
    "HOME", "END", "INSERT", "DELETE", "EQUALS", "LESS", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
    "F10", "F11", "F12",
};
// Positions are codes here too: 5 is ENTER, the digits start at 22 and the letters at 32. An entry
// inserted in the middle would shift the names of all the codes after it.
static_assert(std::size(kKeyNames) == 114);

// The menu's number truncated to 64 bits, of which the low 32 bits are the code; anything outside
// the table is code 0.
uint32_t controlCode(const gameswf::as_value& value, uint32_t tableSize)
{
    const double number = value.to_number();
    // Converting a double that does not fit into int64_t is undefined, so NaN, infinities and huge
    // numbers are turned away first. The limit lies just below 2^63, which is about 9.223e18.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    // The fraction is cut towards zero, so 5.9 gives 5. The upper 32 bits are then dropped, so
    // 4294967301, which is 2^32 + 5, also gives 5.
    const auto code = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(number))));
    // Negative codes and codes past the end become 0, which is the UNKNOWN entry in both tables.
    // Callers can therefore index their table directly, as long as they pass that table's own
    // size.
    return code >= 0 && static_cast<uint32_t>(code) < tableSize ? static_cast<uint32_t>(code) : 0;
}

void getGamepadStr(const gameswf::fn_call& call)
{
    const uint32_t code = controlCode(call.arg(0), std::size(kGamepadIds));
    call.result->set_string(GameModeRace::localize(kGamepadIds[code]).getData());
}

void getKeyboardStr(const gameswf::fn_call& call)
{
    const uint32_t code = controlCode(call.arg(0), std::size(kKeyNames));
    // The prefix is added here because the table holds only the endings: code 5 becomes
    // KEYBOARD_STR_ENTER, which is then looked up as a text id.
    const std::string id = std::string("KEYBOARD_STR_") + kKeyNames[code];
    call.result->set_string(GameModeRace::localize(id.c_str()).getData());
}

// {data: [four values]}.
void setPlayerData(const gameswf::fn_call& call, const gameswf::as_value (&values)[OptionsHandler::kPlayerCount])
{
    gameswf::as_object* object = newMenuObject();
    gameswf::as_array* data = newMenuArray();
    // If either object could not be made, the function returns without setting a result.
    if (object == nullptr || data == nullptr)
        return;
    // Pushed in player order, so the index in the menu's array is the player's index.
    for (const gameswf::as_value& value : values)
        data->push(value);
    object->set_member("data", gameswf::as_value(data));
    call.result->set_object(object);
}

void getPlayerControllerName(const gameswf::fn_call& call)
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    // Without options the names stay as constructed, and the menu still gets an entry for each
    // player.
    kz::String names[OptionsHandler::kPlayerCount];
    if (options != nullptr)
        options->getPlayerControllerNames(names);
    gameswf::as_value values[OptionsHandler::kPlayerCount];
    for (uint32_t player = 0; player < OptionsHandler::kPlayerCount; ++player)
        values[player] = gameswf::as_value(names[player].getData());
    setPlayerData(call, values);
}

void getPlayerControllEnable(const gameswf::fn_call& call)
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    gameswf::as_value values[OptionsHandler::kPlayerCount];
    // The null test comes first, so isPlayerControlEnabled is called only on existing options.
    // Without them every player is reported as not enabled.
    for (uint32_t player = 0; player < OptionsHandler::kPlayerCount; ++player)
        values[player] = gameswf::as_value(options != nullptr && options->isPlayerControlEnabled(player));
    setPlayerData(call, values);
}

} // namespace debug_menu

namespace dm = debug_menu;

// Pairs the names used by the menu scripts with their functions, so a name's spelling, as in
// getPlayerControllEnable, must match the scripts. A name bound to doNothing accepts the call,
// ignores its arguments and leaves the result untouched.
const MenuNativeBinding kDebugNatives[] = {
    {"cheatUnlockAchievements", dm::doNothing},
    {"cheatSetMpLevel", dm::doNothing},
    {"cheatAddMoney", dm::doNothing},
    {"cheatTestDlcGear", dm::doNothing},
    {"cheatRemoveMoney", dm::doNothing},
    {"cheatSetForcedReInit", dm::doNothing},
    {"cheatAddMedal", dm::doNothing},
    {"cheatClearProfileData", dm::doNothing},
    {"cheatUnlockAllExceptPlatinum", dm::doNothing},
    {"cheatSetMedal", dm::doNothing},
    {"cheatUnlockAll", dm::doNothing},
    {"cheatUnlockReward", dm::doNothing},
    {"profileActionScripCode", dm::doNothing},
    {"flashTrace", dm::doNothing},
    {"cheatSetMpDebug", dm::cheatSetMpDebug},
    {"flashBreakpoint", dm::flashBreakpoint},
    {"getBuildVersion", dm::getBuildVersion},
    {"getVersionString", dm::getVersionString},
    {"getSecretFoundIcon", dm::getSecretFoundIcon},
    {"replaceKeywords", dm::replaceKeywords},
    {"translateValue", dm::translateValue},
    {"getRgbToHexStr", dm::getRgbToHexStr},
    {"disableMusic", dm::disableMusic},
    {"enableMusic", dm::enableMusic},
    {"setMusicDuck", dm::setMusicDuck},
    {"playMusicEvent", dm::playMusicEvent},
    {"pauseMusicEvent", dm::pauseMusicEvent},
    {"getGamepadStr", dm::getGamepadStr},
    {"getKeyboardStr", dm::getKeyboardStr},
    {"getPlayerControllerName", dm::getPlayerControllerName},
    {"getPlayerControllEnable", dm::getPlayerControllEnable},
};
// Taken from the table itself, so a new row is counted without a second edit.
const uint32_t kDebugNativeCount = static_cast<uint32_t>(std::size(kDebugNatives));

// These functions receive MenuCallArguments and give no value back, unlike the getters in
// kDebugNatives, which write to call.result.
const MenuDelayedBinding kDebugDelayed[] = {
    {"sendKelsimMessage", dm::doNothingLater},
    {"setMusicPhase", dm::setMusicPhase},
    {"setReverb", dm::setReverb},
    {"playVoiceOver", dm::playVoiceOver},
};
const uint32_t kDebugDelayedCount = static_cast<uint32_t>(std::size(kDebugDelayed));
