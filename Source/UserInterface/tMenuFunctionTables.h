#pragma once

#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "kz/swf/fn_call.h"

#include <cstdint>

class BikeInfo;
class IGameMode;
struct EventInfo;
struct TrackInfo;
namespace gameswf {
class as_object;
}

// The handlers the main menus' names are bound to, one table per group of menu functions; the
// registration list takes each name's handler from these tables and the stand-in for the rest.
struct MenuNativeBinding {
    const char* name;
    gameswf::as_c_function_ptr function;
};

struct MenuDelayedBinding {
    const char* name;
    DelayedMenuHandler handler;
};

// Game flow: states, tracks, profile, pause, loading and dialogs (tUserInterfaceBindingsGameFlow.cpp).
extern const MenuNativeBinding kGameFlowNatives[];
extern const uint32_t kGameFlowNativeCount;
extern const MenuDelayedBinding kGameFlowDelayed[];
extern const uint32_t kGameFlowDelayedCount;

// The race display and the results (tUserInterfaceBindingsRace.cpp).
extern const MenuNativeBinding kRaceNatives[];
extern const uint32_t kRaceNativeCount;
// "resetTrack", the string function: resets the player's bike by the flag's name; always answers
// an empty text.
kz::String resetTrackByName(const char* flagName);

// Track, event, bike and world descriptions, locks and editor tips
// (tUserInterfaceBindingsContent.cpp).
extern const MenuNativeBinding kContentNatives[];
extern const uint32_t kContentNativeCount;
extern const MenuDelayedBinding kContentDelayed[];
extern const uint32_t kContentDelayedCount;
// The content objects as the menus take them, also for the multiplayer lobby's lists.
void fillTrackInfoObject(gameswf::as_object& object, const TrackInfo& track);
void fillEventInfoObject(gameswf::as_object& object, const EventInfo& event);
void fillBikeInfoObject(gameswf::as_object& object, const BikeInfo& bike);
void fillEditorTipObject(gameswf::as_object& object, uint32_t tip);
// A new object in the menu player's root environment; null for no description.
gameswf::as_object* createMPTrackInfoObject(const TrackInfo* track);
gameswf::as_object* createMPTrackInfoObjectById(uint16_t trackId);

// Medals, licence, money and the endurance run (tUserInterfaceBindingsProgress.cpp).
extern const MenuNativeBinding kProgressNatives[];
extern const uint32_t kProgressNativeCount;

// Debug hooks, version and value texts, the menu music and the names of controls, keys and the
// players' devices (tUserInterfaceBindingsDebug.cpp).
extern const MenuNativeBinding kDebugNatives[];
extern const uint32_t kDebugNativeCount;
extern const MenuDelayedBinding kDebugDelayed[];
extern const uint32_t kDebugDelayedCount;

// The garage's scene, gear, colours and item lists (tUserInterfaceBindingsGarage.cpp).
extern const MenuNativeBinding kGarageNatives[];
extern const uint32_t kGarageNativeCount;
extern const MenuDelayedBinding kGarageDelayed[];
extern const uint32_t kGarageDelayedCount;

// The options menu's settings, rumble, stick and language (tUserInterfaceBindingsSettings.cpp).
extern const MenuNativeBinding kSettingsNatives[];
extern const uint32_t kSettingsNativeCount;
extern const MenuDelayedBinding kSettingsDelayed[];
extern const uint32_t kSettingsDelayedCount;

// One user track: information, transfers, playing, rating, reporting, the active track and the
// sharing permissions (tUserInterfaceBindingsUserTracks.cpp).
extern const MenuNativeBinding kUserTrackNatives[];
extern const uint32_t kUserTrackNativeCount;
extern const MenuDelayedBinding kUserTrackDelayed[];
extern const uint32_t kUserTrackDelayedCount;

// The profile's name and privileges, the storage device, the menus' telemetry, cross promotion,
// moderation and the tutorial help (tUserInterfaceBindingsProfile.cpp).
extern const MenuNativeBinding kProfileNatives[];
extern const uint32_t kProfileNativeCount;
extern const MenuDelayedBinding kProfileDelayed[];
extern const uint32_t kProfileDelayedCount;

// The track hub's categories, tags, feeds, searches, screenshots and clip textures
// (tUserInterfaceBindingsTrackHub.cpp).
extern const MenuNativeBinding kTrackHubNatives[];
extern const uint32_t kTrackHubNativeCount;
extern const MenuDelayedBinding kTrackHubDelayed[];
extern const uint32_t kTrackHubDelayedCount;

// {label, value}: the leaderboard label of a mode's score value and the text of a raw value of it.
gameswf::as_object* scoreValueObject(const IGameMode& mode, int32_t index, int32_t value);

// What the game-flow functions keep between calls on the Menu thread.
struct GameFlowMenuState {
    int32_t requestedProfileIndex = -1;
    bool profileRequiredMessageArmed = false;
    bool profileSectionsInitialised = false;
};
GameFlowMenuState& gameFlowMenuState();
