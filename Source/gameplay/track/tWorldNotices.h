#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

// What the race tells the player: the overlay texts and warnings, the menu calls of the world's
// load, of secrets found and of the rider's faults. The world sits below the menus, so it reaches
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
};

// The notices in use (the default ones when none were given); not owned. Null restores the default.
void setWorldNotices(WorldNotices* notices);
WorldNotices& worldNotices();
