// MenuManager: a clip at depth 1 of _root. It shows one screen at a time and keeps the back
// stack of the menus the player went through (Main, TrackList), which survives a reload of the
// movie: "reInitFlash" takes the stack, the game asks execute.getMenuStates for the screens'
// states, and the new movie takes both back through "getMenuBackStack" and "getMenuStates".
//
// A screen is an object { name, clip, enter(), leave(), onAction(action) } with, when it keeps
// state across a reload, getState() and setState(values); the screens add themselves through
// MenuManager.addScreen. The toasts stand in a column at the bottom right, growing up, below the
// screens' headings, unless the screen names another place (toastTop, and toastStep between two
// toasts: 112 down unless it says otherwise).

_root.createEmptyMovieClip("MenuManager", 1);
MenuManager.currentMenuName = "";
MenuManager.execute = {};
MenuManager.screens = {};
MenuManager.backStack = [];
MenuManager.current = undefined;
// Depths inside MenuManager: screens from 10, the saving indicator 800, dialogs 850, toasts 900.
MenuManager.screenCount = 0;
MenuManager.dialogCount = 0;

MenuManager.addScreen = function (screen) {
    MenuManager.screens[screen.name] = screen;
    screen.clip._visible = false;
};

// The depth of the next screen's clip.
MenuManager.nextScreenDepth = function () {
    MenuManager.screenCount++;
    return 10 + MenuManager.screenCount;
};

MenuManager.show = function (name) {
    var screen = MenuManager.screens[name];
    if (screen == undefined) return;
    if (MenuManager.current != undefined && MenuManager.current != screen) {
        MenuManager.current.leave();
        MenuManager.current.clip._visible = false;
    }
    MenuManager.current = screen;
    screen.clip._visible = true;
    nav.setScreen(screen);
    if (MenuManager.toasts != undefined && screen.toastTop == undefined)
        MenuManager.toasts.placeAt(540, -112);
    else if (MenuManager.toasts != undefined)
        MenuManager.toasts.placeAt(screen.toastTop, screen.toastStep != undefined ? screen.toastStep : 112);
    screen.enter();
    // Last, so that a screen counts as shown only once it takes keys.
    MenuManager.currentMenuName = name;
};

// A menu of the back stack: shown and put on top of the stack.
MenuManager.goTo = function (name) {
    MenuManager.backStack.push(name);
    MenuManager.show(name);
};

MenuManager.goBack = function () {
    if (MenuManager.backStack.length > 1) {
        MenuManager.backStack.pop();
        MenuManager.show(MenuManager.backStack[MenuManager.backStack.length - 1]);
    }
};

// Back from a race to the menu on top of the back stack.
MenuManager.returnToMenus = function () {
    if (MenuManager.backStack.length == 0) MenuManager.backStack.push("Main");
    MenuManager.show(MenuManager.backStack[MenuManager.backStack.length - 1]);
};

MenuManager.collectStates = function () {
    var states = [];
    for (var name in MenuManager.screens) {
        var screen = MenuManager.screens[name];
        if (screen.getState != undefined) states.push({objectName: name, values: screen.getState()});
    }
    return states;
};

// Reloads the movie and comes back to the same menu with the same state.
MenuManager.reInit = function () {
    storeMenuStateObject(MenuManager.collectStates());
    reInitFlash(MenuManager.backStack);
};

// Asks the game for what a previous movie left; true when it came back to a menu.
MenuManager.restore = function () {
    var saved = getMenuBackStack();
    if (saved == undefined || saved.backStack == undefined || saved.backStack.length == 0) return false;
    var states = getMenuStates();
    if (states != undefined) {
        for (var i = 0; i < states.length; i++) {
            var screen = MenuManager.screens[states[i].objectName];
            if (screen != undefined && screen.setState != undefined) screen.setState(states[i].values);
        }
    }
    MenuManager.backStack = [];
    for (var b = 0; b < saved.backStack.length; b++)
        if (MenuManager.screens[saved.backStack[b]] != undefined) MenuManager.backStack.push(saved.backStack[b]);
    if (MenuManager.backStack.length == 0) return false;
    MenuManager.show(MenuManager.backStack[MenuManager.backStack.length - 1]);
    return true;
};

MenuManager.start = function () {
    MenuManager.toasts = ui.toasts(this, "toasts", 900);
    MenuManager.savingIndicator = ui.label(this, "savingIndicator", 800, 880, 650, 360, 28, "$ui", ui.colours.dim, "right");
    MenuManager.savingKinds = {};
    if (!MenuManager.restore()) MenuManager.show("Title");
    menuManagerReady();
};

// A dialog on top of everything, its first choice focused; onAnswer(index) after it closed.
// MenuManager.dialogOpen is true while any shows; the toasts wait until the last one closed.
MenuManager.openDialogs = 0;
MenuManager.dialogOpen = false;
// Dialogs show one at a time: one asked for while another shows waits, hidden and deaf to keys,
// until the ones before it have closed. Closing a waiting dialog (the game's "close" of a message)
// takes it out of the line.
MenuManager.waitingDialogs = [];
MenuManager.shownDialog = undefined;
MenuManager.dialog = function (title, message, choices, onAnswer) {
    MenuManager.dialogCount++;
    MenuManager.openDialogs++;
    MenuManager.dialogOpen = true;
    MenuManager.toasts.hold(true);
    var dialog = ui.dialog(this, "dialog" + MenuManager.dialogCount, 850 + MenuManager.dialogCount % 40, title, message,
                           choices, function (index) {
                               MenuManager.openDialogs--;
                               MenuManager.dialogClosed(dialog);
                               MenuManager.dialogOpen = MenuManager.openDialogs > 0;
                               MenuManager.toasts.hold(MenuManager.dialogOpen);
                               if (onAnswer != undefined) onAnswer(index);
                           });
    if (MenuManager.shownDialog == undefined) {
        MenuManager.shownDialog = dialog;
    } else {
        dialog._visible = false;
        nav.remove(dialog);
        MenuManager.waitingDialogs.push(dialog);
    }
    return dialog;
};

MenuManager.dialogClosed = function (dialog) {
    var kept = [];
    for (var i = 0; i < MenuManager.waitingDialogs.length; i++)
        if (MenuManager.waitingDialogs[i] != dialog) kept.push(MenuManager.waitingDialogs[i]);
    MenuManager.waitingDialogs = kept;
    if (MenuManager.shownDialog != dialog) return;
    MenuManager.shownDialog = MenuManager.waitingDialogs.shift();
    if (MenuManager.shownDialog == undefined) return;
    MenuManager.shownDialog._visible = true;
    nav.push(MenuManager.shownDialog);
};

// A row of buttons named by `ids`: the focused one's name is MenuManager.focusedItem.
MenuManager.buttonRow = function (buttons, ids) {
    for (var i = 0; i < buttons.length; i++) buttons[i].itemId = ids[i];
    var row = ui.buttonRow(buttons);
    row.onFocus = function (button, index) {
        MenuManager.focusedItem = button.itemId;
    };
    return row;
};

// The last input came from a game pad (true) or the keyboard and mouse: screens that name a key
// tell the one in use.
MenuManager.usingPad = false;
MenuManager.setUsingX360Controller = function (usingPad) {
    MenuManager.usingPad = usingPad == true;
    var screen = MenuManager.current;
    if (screen != undefined && screen.onInputDeviceChanged != undefined) screen.onInputDeviceChanged();
};

// The player's own tracks are being read from the documents folder, and then are known. The menus
// list no user tracks yet: the state is kept for the screen that will.
MenuManager.userTracksState = "unknown";
MenuManager.execute.userTrackEnumerationStarted = function () {
    MenuManager.userTracksState = "reading";
    trace("User tracks: reading");
};
MenuManager.execute.userTrackEnumerationCompleted = function () {
    MenuManager.userTracksState = "known";
    trace("User tracks: known");
};

// The back end's log-in ended (result, the online name): kept for the online screens to come.
MenuManager.onlineLogin = undefined;
MenuManager.execute.OnLoginComplete = function (result, name) {
    MenuManager.onlineLogin = {result: Number(result), name: name};
    trace("Online log-in: " + result);
};

// The menus' way into another game state: "changeGameState" with the state's name and its
// arguments, after the listeners heard the name (the editor's panels leave with the editor).
MenuManager.gameStateListeners = [];
MenuManager.addGameStateListener = function (listener) {
    MenuManager.gameStateListeners.push(listener);
};
MenuManager.changeGameState = function (state, a, b, c, d) {
    for (var i = 0; i < MenuManager.gameStateListeners.length; i++) MenuManager.gameStateListeners[i](state);
    if (arguments.length <= 1) changeGameState(state);
    else changeGameState(state, a, b, c, d);
};

MenuManager.onScreenResolutionChange = function () {
    // The movie is laid out for 1280x720 and scaled whole by the player: nothing to move.
};

// The menu shown now; its sendTrackRenameResult answers the game's rename of a user track.
MenuManager.getCurrentMenu = function () {
    return MenuManager.current;
};
MenuManager.getCurrentMenu.sendTrackRenameResult = function (succeeded) {
    var screen = MenuManager.current;
    if (screen != undefined && screen.onTrackRenamed != undefined) screen.onTrackRenamed(succeeded);
};

MenuManager.execute.getMenuStates = function () {
    return MenuManager.collectStates();
};

// Dialogs of the game: AddFromGamecodeMessageB waits for its answer through
// "dialogMessageCallback"; the A messages only tell.
MenuManager.AddFromGamecodeMessageB = function (message) {
    var choices = [];
    var given = message.userChoises;
    for (var i = 0; given != undefined && i < given.length; i++) choices.push(ui.trText(given[i]));
    if (choices.length == 0) choices.push(ui.tr("MENU_OK"));
    var id = message.id;
    MenuManager.dialog(ui.trText(message.title), ui.trText(message.message), choices, function (index) {
        dialogMessageCallback(id, index);
    });
};

// The game gives ids of the language files, or texts it worded itself.
MenuManager.AddMessageA = function (title, text) {
    MenuManager.dialog(ui.trText(title), ui.trText(text), [ui.tr("MENU_OK")], undefined);
};

MenuManager.AddMessageAFromGameCode = function (title, text) {
    MenuManager.AddMessageA(title, text);
};

// The saving indicator: shown while any kind is saving.
MenuManager.execute.showSavingIndicator = function (kind, flag0, flag1) {
    MenuManager.savingKinds[String(kind)] = true;
    MenuManager.savingIndicator.show(ui.tr("MENU_SAVING"));
};

MenuManager.execute.hideSavingIndicator = function (kind) {
    MenuManager.savingKinds[String(kind)] = undefined;
    for (var k in MenuManager.savingKinds)
        if (MenuManager.savingKinds[k] == true) return;
    MenuManager.savingIndicator.show("");
};

// Unlocks as toasts; each toast's text is traced.
MenuManager.toast = function (title, text) {
    MenuManager.toasts.show(title, text);
    trace("Toast: " + title + (text != "" ? ": " + text : ""));
};

// The medal as the menus show it: platinum only once it is open to the player (the game's new-medal
// notice gives gold for it before), so that the results, the notice and the track list agree. -1
// (none yet) stays -1.
MenuManager.shownMedal = function (medal) {
    var value = Number(medal);
    if (isNaN(value) || value < 0) return -1;
    if (value > 2 && isPlatinumOpen() != true) return 2;
    return value;
};

// A better medal of the run just finished: the results panel shows it (MenuManager.newMedal is
// kept until the next race starts).
MenuManager.execute.notifyNewMedal = function (medal, previous) {
    MenuManager.newMedal = {medal: MenuManager.shownMedal(medal), previous: Number(previous)};
    trace("New medal: " + ui.tr("MEDAL_NAME_" + MenuManager.newMedal.medal));
    if (MenuManager.current != undefined && MenuManager.current.onNewMedal != undefined) MenuManager.current.onNewMedal();
};
MenuManager.execute.notifyNewEventMedal = function (eventId, medal) {
    MenuManager.toast(ui.tr("MENU_NEW_EVENT_MEDAL"), ui.tr("MEDAL_NAME_" + medal));
};
// The run's score did not reach the score file (a full disk): it is kept for the next save.
MenuManager.execute.notifyScoreNotSaved = function () {
    MenuManager.toast(ui.tr("MENU_SCORE_NOT_SAVED"), ui.tr("MENU_SCORE_NOT_SAVED_TEXT"));
};
MenuManager.execute.notifyTrackUnlocked = function (trackId, mode) {
    var track = getTrackInfo(trackId);
    MenuManager.toast(ui.tr("MENU_TRACK_UNLOCKED"), track != undefined ? track.name : "");
};
MenuManager.execute.notifyEventUnlocked = function (eventId) {
    var event = getEventInfo(eventId);
    MenuManager.toast(ui.tr("MENU_EVENT_UNLOCKED"), event != undefined ? event.name : "");
};
MenuManager.execute.notifyBikeUnlocked = function (bikeId) {
    var bike = getBikeInfo(bikeId);
    MenuManager.toast(ui.tr("MENU_BIKE_UNLOCKED"), bike != undefined ? bike.name : "");
};
MenuManager.execute.notifyRiderGearUnlock = function (gearId) {
    MenuManager.toast(ui.tr("MENU_GEAR_UNLOCKED"), "");
};
MenuManager.execute.notifyBikePartUnlock = function (partId) {
    MenuManager.toast(ui.tr("MENU_BIKE_PART_UNLOCKED"), "");
};
MenuManager.execute.notifyLicenseUnlocked = function (level) {
    MenuManager.toast(ui.tr("MENU_LICENSE_UNLOCKED"), getLicenseName(level));
};
MenuManager.execute.notifyPlatinumClubUnlock = function (a, b) {
    MenuManager.toast(ui.tr("MENU_PLATINUM_UNLOCKED"), "");
};

// Back to the title with the back stack emptied: the active profile signed out.
MenuManager.ResetToStartMenu = function () {
    MenuManager.backStack = [];
    MenuManager.show("Title");
};

// The active player's controller is gone: a race under way pauses as the pause key pauses it,
// and a dialog asks for the controller back.
MenuManager.execute.controllerLost = function (controller, flag) {
    if (MenuManager.current == raceScreen && !raceScreen.paused && !raceScreen.loading._visible) raceScreen.pauseNow();
    MenuManager.AddMessageA(ui.tr("CONTROLLER_LOST_TITLE"), ui.tr("CONTROLLER_LOST_TEXT"));
};

// A sign-out is told as a toast; a sign-in (every profile load at start-up reports one) is not.
MenuManager.execute.playerSignInStatusChanged = function (controller, signedIn) {
    if (signedIn) return;
    MenuManager.toast(ui.tr("MENU_PLAYER_SIGNED_OUT"), ui.tr("MENU_PLAYER_CONTROLLER") + " " + (controller + 1));
};

MenuManager.execute.storageDeviceLost = function () {
    MenuManager.AddMessageA(ui.tr("STORAGE_DEVICE_LOST_TITLE"), ui.tr("STORAGE_DEVICE_LOST_TEXT"));
};
