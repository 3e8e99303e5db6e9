// The main menu movie: the title, the main menu, the career track list, the multiplayer menus and
// lobby, the leaderboards, the track hub, the race display with its pause menu, the results, the
// system's notices, the player's own tracks' notices, and the track editor's screens with its
// status over the view.
// "MenuManager" (manager.as) is the game's way in: the game calls MenuManager.execute.* and the
// dialog and state functions on it, and reads currentMenuName.
// The paths of the game's menu calls that no screen here answers are added by the build as
// functions that log "menu path not handled: <path>" once.

registerFont("$ui", "fonts/DejaVuSans.ttf");
registerFont("$title", "fonts/DejaVuSans-Bold.ttf");

#include "controls.as"
#include "tweener.as"
#include "manager.as"
#include "title.as"
#include "mainmenu.as"
#include "tracklist.as"
#include "leaderboards.as"
#include "trackhub.as"
#include "options.as"
#include "garage.as"
#include "race.as"
#include "results.as"
#include "multiplayer.as"
#include "lobby.as"
#include "system.as"
#include "usertracks.as"
#include "editor.as"
#include "editorpanels.as"
#include "editorsettings.as"
#include "editorhud.as"
#include "editorcatalogue.as"
#include "editorproperties.as"

nav.init();

// Started on the first frame, once the whole script (with the build's stubs) has run.
_root.onEnterFrame = function () {
    _root.onEnterFrame = undefined;
    MenuManager.start();
};
