// The system's and the platform's notices: the storage device, the online state, the pads of a
// same-screen race, new downloadable content, a screenshot's result and a slow frame rate come as
// toasts; a critical message stays as a dialog without choices until the game takes it away; a
// tutorial message is a dialog whose answer goes back through "dialogMessageCallback"; the menus'
// own saving shows the saving indicator. The debug paths write to the log, and ChangeMenuTo opens
// a screen by its name.

MenuManager.execute.storageDeviceSelectionCancelled = function () {
    MenuManager.toast(ui.tr("MENU_STORAGE_TITLE"), ui.tr("MENU_STORAGE_CANCELLED"));
};

MenuManager.onlineToast = function (online) {
    MenuManager.toast(ui.tr("MENU_ONLINE_TITLE"), ui.tr(online == true ? "MENU_ONLINE_CONNECTED" : "MENU_ONLINE_LOST"));
};

// The back end's connection made or lost.
MenuManager.setOnlineStatus = function (online) {
    MenuManager.onlineToast(online);
};

// The active player went online or offline; told once for each change.
MenuManager.activePlayerOnline = undefined;
MenuManager.execute.activePlayerOnlineStatusChanged = function (online) {
    var now = online == true;
    if (now == MenuManager.activePlayerOnline) return;
    MenuManager.activePlayerOnline = now;
    MenuManager.onlineToast(now);
};

// [four flags of the session's pads], the pad, 1 for the active player's pad; the flag of the pad
// tells whether it is connected.
MenuManager.execute.localMPControllerStatusChanged = function (flags, controller, active) {
    var pad = Number(controller);
    if (isNaN(pad) || pad < 0 || pad > 3) return;
    var connected = flags != undefined && flags[pad] == true;
    MenuManager.toast(ui.tr("MENU_CONTROLLER_TITLE"),
                      ui.tr("MENU_CONTROLLER_PAD") + " " + (pad + 1) + ": " +
                          ui.tr(connected ? "MENU_CONTROLLER_CONNECTED" : "MENU_CONTROLLER_DISCONNECTED"));
};

MenuManager.execute.updateNewDownloadableContentStatus = function (found) {
    if (found == true) MenuManager.toast(ui.tr("MENU_DLC_TITLE"), ui.tr("MENU_DLC_TEXT"));
};

MenuManager.execute.onScreenShotResult = function (saved) {
    MenuManager.toast(ui.tr("MENU_SCREENSHOT_TITLE"), ui.tr(saved == true ? "MENU_SCREENSHOT_SAVED" : "MENU_SCREENSHOT_FAILED"));
};

MenuManager.execute.showFrameRateWarning = function () {
    MenuManager.toast(ui.tr("MENU_FRAME_RATE_TITLE"), ui.tr("MENU_FRAME_RATE_TEXT"));
};

// The game words the dialogs' texts. One critical message at a time: a new one replaces the one
// shown.
MenuManager.criticalDialog = undefined;
MenuManager.showCriticalDialogMessage = function (title, message) {
    MenuManager.hideCriticalDialogMessage();
    MenuManager.criticalDialog = MenuManager.dialog(String(title), String(message), [], undefined);
    // Without choices the keys do nothing.
    MenuManager.criticalDialog.onAction = function (action) {};
    trace("Critical message: " + title);
};

MenuManager.hideCriticalDialogMessage = function () {
    if (MenuManager.criticalDialog == undefined) return;
    var shown = MenuManager.criticalDialog;
    MenuManager.criticalDialog = undefined;
    ui.dialogAnswer(shown, -1)();
};

// {id, tutorialId, title, message, userChoises}: the answer's index goes back with the id.
MenuManager.execute.openTutorialMessage = function (message) {
    if (message == undefined) return;
    var choices = [];
    var given = message.userChoises;
    for (var i = 0; given != undefined && i < given.length; i++) choices.push(String(given[i]));
    if (choices.length == 0) choices.push(ui.tr("MENU_OK"));
    var id = message.id;
    MenuManager.dialog(String(message.title), String(message.message), choices, function (index) {
        dialogMessageCallback(id, index);
    });
    trace("Tutorial message " + message.tutorialId + ": " + message.title);
};

MenuManager.startSaving = function () {
    MenuManager.execute.showSavingIndicator("menus");
};

MenuManager.savingFinished = function (result) {
    MenuManager.execute.hideSavingIndicator("menus");
};

MenuManager.execute.printDebug = function (text) {
    trace("Debug: " + text);
};

MenuManager.execute.debugTrace = function (text) {
    trace("Debug: " + text);
};

MenuManager.execute.assertFailed = function (text) {
    trace("Assert failed: " + text);
};

MenuManager.AddMessageC = function (text) {
    trace("Message: " + text);
};

MenuManager.ChangeMenuTo = function (name) {
    if (MenuManager.screens[String(name)] == undefined) {
        trace("No menu named " + name);
        return;
    }
    MenuManager.goTo(String(name));
};

MenuManager.SelectTrackAuto = function (track, mode) {
    trace("Select track automatically: " + track + ", " + mode);
};

// The title-managed storage's data ready or not, kept for the screens that show its content.
MenuManager.titleStorageReady = false;
MenuManager.execute.TMSDataStateChanged = function (ready) {
    MenuManager.titleStorageReady = ready == true;
    trace("Title storage ready: " + MenuManager.titleStorageReady);
};

// The game's broadcast events: the player's account may not see shared tracks.
MenuManager.execute.broadcastEvent = function (name) {
    if (String(name) == "restrictedContentPrivileges")
        MenuManager.toast(ui.tr("MENU_SHARED_CONTENT_TITLE"), ui.tr("MENU_SHARED_CONTENT_RESTRICTED"));
    else trace("Broadcast event: " + name);
};

// A platform reward, worded by the platform.
MenuManager.execute.showVelbyActionReward = function (text, value) {
    MenuManager.toast(ui.tr("MENU_REWARD_TITLE"), text != undefined ? String(text) : "");
};
