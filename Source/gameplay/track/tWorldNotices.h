#pragma once

#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"

#include <cstdint>

struct GhostOpponentEntry;

// Another rider's marker in the 1280 x 720 menu space, as the track projects it.
struct GhostIndicator {
    int32_t playerId = 0;
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
};

// What the race tells the player: the overlay texts and warnings, the menu calls of the world's
// load, of secrets found, of the rider's faults, of the start count, the riders' markers and the
// replay's buttons, and of a replay's or a friend list's download. The world sits below the menus, so it reaches
// them only through these notices, which the game puts in at start-up
// (UserInterface/tMenuWorldNotices.h). The default notices stand for a world without menus (tools,
// headless checks): they tell nobody.
class WorldNotices {
public:
    virtual ~WorldNotices() = default;

    // The track's world (objects, bikes, logic) is loaded and ready to show.
    virtual void worldLoadFinished();
    // The editor's warning text (localised) for the seconds; forced shows it again while shown.
    virtual void editorWarningMessage(const kz::String& text, float seconds, bool forced);
    // The faults the rider has left before the run fails; urgent for the last ones.
    virtual void faultsLeftWarning(uint32_t faultsLeft, bool urgent);
    // A secret of the track was found: the text id of the message.
    virtual void secretFound(const char* text);
    // The info bar's text (localised) for the duration.
    virtual void infoBar(const char* text, float duration);
    // A bike's reset was asked for, in the track's state (Track::getState).
    virtual void bikeResetCalled(int32_t trackState);
    // The editor's object-properties sheet closes (the building world is left).
    virtual void closeObjectProperties();
    // The crash info while a crashed rider waits for the reset, and its end.
    virtual void showCrashInfo();
    virtual void hideCrashInfo();
    // The track's reset has ended (or none took place).
    virtual void trackResetFinished();
    // The finish dialog: 1, the failure (1 did not finish) and the localised text.
    virtual void finishDialog(int32_t value, int32_t failure, const char* text);
    // The time the rider has left before the run ends; urgent for the last seconds.
    virtual void timeLeftWarning(uint32_t ticksLeft, bool urgent);
    // The start count's second, without its sound.
    virtual void startCount(int8_t count);
    // The loading screen over the race, shown or hidden.
    virtual void inGameLoadingScreen(bool visible);
    // The name of the leader the camera follows; the empty name hides it.
    virtual void followingLeader(const char* name);
    // The crash (bailOut false) or bail-out sprite at a menu position, shown two Menu passes later.
    virtual void overlaySprite(float x, float y, float depth, bool bailOut);
    // The other riders' markers of the frame (count of them); playerBike: the player's bike body in
    // the same menu space, or null.
    virtual void ghostIndicators(const GhostIndicator* indicators, int32_t count,
                                 const kz::Vector2<float>* playerBike);
    // The ghosts' names, types and icons; none empties the list.
    virtual void ghostNames(const GhostOpponentEntry* entries, int32_t count);
    // The replay's buttons shown or hidden, and the playback's input on them.
    virtual void replayButtonsVisible(bool visible);
    virtual void replayButtons(uint8_t a, uint8_t b, int8_t c, int8_t d, bool flag0, bool flag1);
    // A replay's download has ended: 1 failed, 0 loaded.
    virtual void replayLoadFinished(int32_t value);
    // A message (localised title and text) queued for the player.
    virtual void message(const char* title, const char* text);
    // The friend list's download has ended, and a friend's status (index in the list) changed.
    virtual void friendListLoaded(bool loaded);
    virtual void friendStatusChanged(int32_t index, uint8_t status, const char* name);
};

// The notices in use (the default ones when none were given); not owned. Null restores the default.
void setWorldNotices(WorldNotices* notices);
WorldNotices& worldNotices();
