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

// The active player went online or offline; told once for each change. Online is the back end's
// log-in: the profile is also marked online for a race on the local network, which needs no
// connection, and a game that was never connected loses none.
MenuManager.activePlayerOnline = false;
MenuManager.execute.activePlayerOnlineStatusChanged = function (online) {
    var now = online == true && MenuManager.onlineLogin != undefined && MenuManager.onlineLogin.result == 1;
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
    MenuManager.criticalDialog = MenuManager.dialog(ui.trText(title), ui.trText(message), [], undefined);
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

// The platform's overlay opened (true) or closed: while it is open it has the keys.
MenuManager.guideIsOpen = false;
MenuManager.guideOpen = function (open) {
    MenuManager.guideIsOpen = open == true;
    nav.held = MenuManager.guideIsOpen;
    trace("Platform overlay " + (MenuManager.guideIsOpen ? "open" : "closed"));
};

// An accepted invitation (the game's invite number and a flag): kept for the lobby, and told.
MenuManager.acceptedInvite = undefined;
MenuManager.inviteAccepted = function (invite, flag) {
    MenuManager.acceptedInvite = {invite: Number(invite), flag: flag == true};
    MenuManager.toast(ui.tr("MENU_INVITE_TITLE"), ui.tr("MENU_INVITE_ACCEPTED"));
};

// A text from outside, cut to what a toast or a dialog line holds.
MenuManager.shortText = function (text, most) {
    var value = text != undefined ? String(text) : "";
    return value.length > most ? value.substr(0, most) : value;
};

// The words of a sharing site's result code: 1 failed, 2 not signed in, 3 timed out, 4 an answer
// not understood; -1 the request did not start.
MenuManager.shareFailure = function (code, notSignedIn) {
    var value = Number(code);
    if (value == -1) return ui.tr("MENU_SHARE_NOT_STARTED");
    if (value == 2) return ui.tr(notSignedIn);
    if (value == 3) return ui.tr("MENU_SHARE_TIMED_OUT");
    if (value == 4) return ui.tr("MENU_SHARE_UNEXPECTED");
    return ui.tr("MENU_SHARE_FAILED");
};

// The video site's results (kind 1 the sign-in, 2 an upload; -1, -1 a request that did not start).
// A sign-in's text is the address to open and the code to enter there, "<SEP>" between them: a
// dialog shows both and can open the address in the browser.
MenuManager.execute.onYoutubeResult = function (kind, code, text) {
    var title = ui.tr("MENU_VIDEO_TITLE");
    var value = Number(code);
    var given = text != undefined ? String(text) : "";
    var separator = given.indexOf("<SEP>");
    if (Number(kind) == 1 && value == 0 && separator > 0) {
        var address = MenuManager.shortText(given.substr(0, separator), 200);
        var userCode = MenuManager.shortText(given.substr(separator + 5), 40);
        MenuManager.dialog(title,
                           ui.tr("MENU_VIDEO_SIGN_IN_OPEN") + "\n" + address + "\n" + ui.tr("MENU_VIDEO_SIGN_IN_CODE") + " " + userCode,
                           [ui.tr("MENU_VIDEO_OPEN_ADDRESS"), ui.tr("MENU_OK")], function (index) {
                               if (index == 0) requestYouTubeIt(2, address);
                           });
        trace("Video site sign-in: " + address);
        return;
    }
    if (Number(kind) == 2 && value == 0) MenuManager.toast(title, ui.tr("MENU_VIDEO_UPLOADED"));
    else MenuManager.toast(title, MenuManager.shareFailure(value, "MENU_VIDEO_SIGN_IN_AGAIN"));
};

// The social network's results: 0, 0 the sign-in started; a post (kind 2) or a photo (kind 3) done
// or failed; -1 for a post (kind 1) or a photo (kind 2) that did not start.
MenuManager.execute.onFacebookResult = function (kind, code, text) {
    var value = Number(code);
    var words;
    if (Number(kind) == 0 && value == 0) words = ui.tr("MENU_SOCIAL_SIGNING_IN");
    else if (value == 0) words = ui.tr("MENU_SOCIAL_POSTED");
    else words = MenuManager.shareFailure(value, "MENU_SOCIAL_NOT_SIGNED_IN");
    MenuManager.toast(ui.tr("MENU_SOCIAL_TITLE"), words);
};

// A ticker text of the title storage for the main menu's ticker line; the empty text hides it.
MenuManager.tickerText = "";
MenuManager.execute.sendTicker = function (text) {
    MenuManager.tickerText = MenuManager.shortText(text, 80);
    if (mainScreen.onTicker != undefined) mainScreen.onTicker();
};
