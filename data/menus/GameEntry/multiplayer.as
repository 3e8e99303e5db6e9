// The main menu's Multiplayer entry: Split screen (the pads that play and the track), LAN (a race
// on the local network: the LAN search joins a game it finds or hosts one), Online (a quick race, a
// private race hosted or joined) and the friend list. The lobby, the track vote, the bike choice,
// the heat plate, the standings and the results are in lobby.as.

var mpUi = {home: "Multiplayer", kind: "lan"};

// A screen of one heading and a column of buttons; items are {id, text, choose}. The row's back
// runs onBack, else goes back.
mpUi.menuScreen = function (name, heading, items) {
    var screen = {name: name, headingId: heading, items: items};
    screen.clip = MenuManager.createEmptyMovieClip("mp" + name, MenuManager.nextScreenDepth());
    ui.backdrop(screen.clip, "back", 1);
    screen.heading = ui.label(screen.clip, "heading", 2, 0, 60, 1280, 64, "$title", ui.colours.text, "center");
    screen.status = ui.label(screen.clip, "status", 3, 0, 140, 1280, 28, "$ui", ui.colours.dim, "center");
    var buttons = [];
    var ids = [];
    for (var i = 0; i < items.length; i++) {
        buttons.push(ui.button(screen.clip, "b" + i, 10 + i, 440, 200 + i * 74, 400, 64, "", items[i].choose));
        ids.push(items[i].id);
    }
    screen.row = MenuManager.buttonRow(buttons, ids);
    screen.row.onBack = function () {
        if (screen.onBack != undefined) screen.onBack();
        else MenuManager.goBack();
    };
    screen.enter = function () {
        this.heading.show(ui.tr(this.headingId));
        for (var b = 0; b < this.items.length; b++) this.row.buttons[b].caption.show(ui.tr(this.items[b].text));
        this.row.focusAt(this.row.focus);
        if (this.onEnter != undefined) this.onEnter();
    };
    screen.leave = function () {};
    screen.onAction = function (action) {
        this.row.onAction(action);
    };
    screen.getState = function () {
        return {focus: this.row.focus};
    };
    screen.setState = function (values) {
        if (values.focus != undefined) this.row.focusAt(values.focus);
    };
    MenuManager.addScreen(screen);
    return screen;
};

// The lobby of a race found or hosted from `home` (the LAN or the Online screen).
mpUi.openLobby = function (home, kind, waitingText) {
    mpUi.home = home;
    mpUi.kind = kind;
    lobbyScreen.reset(waitingText);
    MenuManager.goTo("MPLobby");
};

// Back to the screen the lobby was opened from, the back stack cut down to it.
mpUi.toHome = function () {
    var stack = MenuManager.backStack;
    while (stack.length > 1 && stack[stack.length - 1] != mpUi.home) stack.pop();
    MenuManager.show(stack[stack.length - 1]);
};

var mpMenuScreen = mpUi.menuScreen("Multiplayer", "MENU_MAIN_MULTIPLAYER", [
    {id: "SplitScreen", text: "MENU_MP_SPLIT_SCREEN", choose: function () { MenuManager.goTo("MPSplitScreen"); }},
    {id: "LAN", text: "MENU_MP_LAN", choose: function () { MenuManager.goTo("MPLan"); }},
    {id: "Online", text: "MENU_MP_ONLINE", choose: function () { MenuManager.goTo("MPOnline"); }},
    {id: "Friends", text: "MENU_MP_FRIENDS", choose: function () { MenuManager.goTo("MPFriends"); }},
    {id: "Back", text: "MENU_BACK", choose: function () { MenuManager.goBack(); }}
]);

// LAN: the search of the chosen mode joins a game it finds on the network or hosts one.
var lanScreen = mpUi.menuScreen("MPLan", "MENU_MP_LAN", [
    {id: "LANZorvan", text: "MENU_MP_MODE_ZORVAN", choose: function () { lanScreen.find(0); }},
    {id: "LANMotocross", text: "MENU_MP_MODE_MOTOCROSS", choose: function () { lanScreen.find(1); }},
    {id: "LANSupercross", text: "MENU_MP_MODE_SUPERCROSS", choose: function () { lanScreen.find(2); }},
    {id: "Back", text: "MENU_BACK", choose: function () { MenuManager.goBack(); }}
]);
lanScreen.onEnter = function () {
    this.status.show(ui.tr("MENU_MP_LAN_HINT"));
    initLAN();
};
lanScreen.find = function (mode) {
    mpUi.openLobby("MPLan", "lan", ui.tr("MENU_MP_SEARCHING"));
    if (mode == 1) startLANMotocross();
    else if (mode == 2) startLANSupercross();
    else startLANZorvan();
};

// Online: a quick race of any mode, or a private race hosted (the host invites and starts it) or
// joined (a friend's invitation, or the first private race the search finds).
var onlineScreen = mpUi.menuScreen("MPOnline", "MENU_MP_ONLINE", [
    {id: "QuickRace", text: "MENU_MP_QUICK_RACE", choose: function () {
        mpUi.openLobby("MPOnline", "global", ui.tr("MENU_MP_SEARCHING"));
        startLiveQuickGame();
    }},
    {id: "HostPrivate", text: "MENU_MP_HOST_PRIVATE", choose: function () {
        mpUi.openLobby("MPOnline", "private", ui.tr("MENU_MP_HOSTING"));
        createPrivateRace();
    }},
    {id: "JoinPrivate", text: "MENU_MP_JOIN_PRIVATE", choose: function () {
        mpUi.openLobby("MPOnline", "joined", ui.tr("MENU_MP_SEARCHING"));
        joinPrivateRace();
    }},
    {id: "Friends", text: "MENU_MP_FRIENDS", choose: function () { MenuManager.goTo("MPFriends"); }},
    {id: "Back", text: "MENU_BACK", choose: function () { onlineScreen.row.onBack(); }}
]);
onlineScreen.onEnter = function () {
    // Whether the back end's log-in succeeded, worded (its state's name is the game's own).
    this.status.show(ui.tr(MenuManager.onlineLogin != undefined && MenuManager.onlineLogin.result == 1
                               ? "MP_STATUS_ONLINE" : "MP_STATUS_OFFLINE"));
    initLive();
};
onlineScreen.onBack = function () {
    uninitLive();
    MenuManager.goBack();
};

// Split screen: pads 1 to 4 join or leave (Enter on the pad's row), the track (left and right on
// its row), Start race. Opening it creates the race, which the active player's pad has joined; the
// race's players come back through "updateActivePlayers". The race's game room is this screen: the
// game comes back to it after the results.
var splitScreen = {name: "MPSplitScreen", joined: [false, false, false, false], names: ["", "", "", ""], track: 0,
                   open: false, tracks: []};
splitScreen.clip = MenuManager.createEmptyMovieClip("mpSplit", MenuManager.nextScreenDepth());
ui.backdrop(splitScreen.clip, "back", 1);
splitScreen.heading = ui.label(splitScreen.clip, "heading", 2, 80, 40, 1120, 48, "$title", ui.colours.text, "left");
splitScreen.list = ui.list(splitScreen.clip, "list", 3, 80, 130, 1120, 64, 7);
splitScreen.hint = ui.label(splitScreen.clip, "hint", 4, 80, 600, 1120, 28, "$ui", ui.colours.accent, "right");

splitScreen.enter = function () {
    this.heading.show(ui.tr("MENU_MP_SPLIT_SCREEN"));
    this.hint.show(ui.tr("MENU_MP_SPLIT_HINT"));
    mpUi.home = "MPSplitScreen";
    mpUi.kind = "local";
    if (!this.open) {
        this.open = true;
        this.tracks = getLocalMultiplayerTracks();
        if (this.tracks == undefined) this.tracks = [];
        for (var p = 0; p < 4; p++) {
            this.joined[p] = false;
            this.names[p] = "";
        }
        var own = Number(getControllerIndex());
        if (own >= 0 && own < 4) this.joined[own] = true;
        createLocalRace();
    }
    this.refresh(this.list.focus);
};
splitScreen.leave = function () {};

// The race's players: each one's pad has joined.
splitScreen.takePlayers = function (players) {
    for (var p = 0; p < 4; p++) this.joined[p] = false;
    for (var i = 0; players != undefined && i < players.length; i++) {
        var pad = Number(players[i].controller);
        if (isNaN(pad) || pad < 0 || pad > 3) continue;
        this.joined[pad] = true;
        // The name the pad's join gave (the profile's, or the pad's player label) stays.
        if (this.names[pad] == "") this.names[pad] = String(players[i].name);
    }
    if (MenuManager.current == this) this.refresh(this.list.focus);
};

splitScreen.join = function (pad) {
    var state = joinLocalMultiplayer(pad);
    this.joined[pad] = true;
    if (state != undefined && state.name != undefined) this.names[pad] = String(state.name);
};

splitScreen.refresh = function (focus) {
    var items = [];
    for (var p = 0; p < 4; p++)
        items.push({text: ui.tr("MENU_CONTROLLER_PAD") + " " + (p + 1) + (this.joined[p] ? ":  " + this.names[p] : ""),
                    detail: ui.tr(this.joined[p] ? "MENU_MP_JOINED" : "MENU_MP_PRESS_TO_JOIN"),
                    locked: !this.joined[p], pad: p});
    var track = this.tracks[this.track];
    items.push({text: ui.tr("MENU_MP_TRACK"), detail: track != undefined ? "< " + track.name + " >" : "-", row: "track"});
    items.push({text: ui.tr("MENU_MP_START_RACE"), detail: this.joinedCount() + " / 4", row: "start"});
    items.push({text: ui.tr("MENU_BACK"), detail: "", row: "back"});
    this.list.setItems(items, focus);
};

splitScreen.joinedCount = function () {
    var count = 0;
    for (var p = 0; p < 4; p++) count += this.joined[p] ? 1 : 0;
    return count;
};

splitScreen.list.onFocus = function (item, index) {
    MenuManager.focusedItem = item.row != undefined ? item.row : "pad" + item.pad;
};

splitScreen.list.onChoose = function (item, index) {
    if (item.pad != undefined) {
        if (splitScreen.joined[item.pad]) {
            leaveLocalMultiplayer(item.pad);
            splitScreen.joined[item.pad] = false;
        } else {
            splitScreen.join(item.pad);
        }
        splitScreen.refresh(index);
    } else if (item.row == "start") {
        var track = splitScreen.tracks[splitScreen.track];
        if (track != undefined) trackListChanged([{id: track.id, isuser: false, heats: 1}]);
        startLocalRace();
    } else if (item.row == "back") {
        splitScreen.list.onBack();
    }
};

splitScreen.list.onBack = function () {
    splitScreen.open = false;
    mpUi.kind = "";
    mpUi.home = "Multiplayer";
    cancelLocalRace();
    MenuManager.goBack();
};

splitScreen.onAction = function (action) {
    var item = this.list.items[this.list.focus];
    if (item != undefined && item.row == "track" && (action == "left" || action == "right")) {
        var count = this.tracks.length;
        if (count == 0) return;
        this.track = ((this.track + (action == "left" ? -1 : 1)) % count + count) % count;
        this.refresh(this.list.focus);
        return;
    }
    this.list.onAction(action);
};

MenuManager.addScreen(splitScreen);

// The friend list: the platform's friends, then, while the platform's second source is on
// ("enableSteamOperation"), that source's; each with its status. Enter invites the friend.
var friendsScreen = {name: "MPFriends", loaded: false, failed: false, offline: false, asked: 0, entries: []};
friendsScreen.statusTexts = ["MP_STATUS_OFFLINE", "MP_STATUS_ONLINE", "MP_STATUS_PLAYING", "MP_STATUS_AWAY",
                             "MP_STATUS_BUSY"];
friendsScreen.clip = MenuManager.createEmptyMovieClip("mpFriends", MenuManager.nextScreenDepth());
ui.backdrop(friendsScreen.clip, "back", 1);
friendsScreen.heading = ui.label(friendsScreen.clip, "heading", 2, 80, 40, 1120, 48, "$title", ui.colours.text, "left");
friendsScreen.list = ui.list(friendsScreen.clip, "list", 3, 80, 130, 1120, 64, 7);
friendsScreen.state = ui.label(friendsScreen.clip, "state", 4, 80, 600, 1120, 28, "$ui", ui.colours.dim, "left");
friendsScreen.hint = ui.label(friendsScreen.clip, "hint", 5, 80, 600, 1120, 28, "$ui", ui.colours.accent, "right");

// Milliseconds the friend list may take to come before the screen says it could not be read.
friendsScreen.answerBound = 5000;

// Offline the list is not asked for: the screen says so at once. Online it is asked for, and a
// back end that does not answer within answerBound is taken as a failed read.
friendsScreen.enter = function () {
    this.heading.show(ui.tr("MENU_MP_FRIENDS"));
    this.offline = isActiveProfileOnline() != true;
    this.failed = false;
    this.asked = getTimer();
    this.loaded = !this.offline && initFriendList(0) == true;
    this.fill();
};
friendsScreen.leave = function () {};

friendsScreen.fill = function () {
    var items = [];
    this.entries = [];
    var sources = MenuManager.steamOperation == true ? [0, 1] : [0];
    for (var s = 0; s < sources.length; s++) {
        if (sources[s] == 0 && !this.loaded) continue;
        if (sources[s] == 1 && initFriendList(1) != true) continue;
        var list = getFriendList(sources[s]);
        for (var i = 0; list != undefined && i < list.length; i++) {
            var entry = list[i];
            items.push({text: String(entry.name), detail: ui.tr(String(entry.status)), locked: entry.online != true,
                        friend: entry, source: sources[s]});
        }
    }
    var none = items.length == 0;
    this.list.setItems(items, this.list.focus);
    this.hint.show(ui.tr(none ? "MENU_HINT_BACK" : "MENU_MP_INVITE_HINT"));
    this.state.show(none ? ui.tr(this.stateText()) : "");
};

friendsScreen.stateText = function () {
    if (this.loaded) return "MENU_MP_NO_FRIENDS";
    if (this.offline) return "MENU_MP_FRIENDS_OFFLINE";
    return this.failed ? "MENU_MP_FRIENDS_FAILED" : "MENU_MP_FRIENDS_LOADING";
};

friendsScreen.clip.onEnterFrame = function () {
    var screen = friendsScreen;
    if (MenuManager.current != screen || screen.loaded || screen.failed || screen.offline) return;
    if (getTimer() - screen.asked < screen.answerBound) return;
    screen.failed = true;
    trace("Friend list: no answer");
    screen.fill();
};

friendsScreen.list.onChoose = function (item, index) {
    inviteFriend(String(item.friend.uid), item.source == 1);
};
friendsScreen.list.onBack = function () {
    MenuManager.goBack();
};
friendsScreen.onAction = function (action) {
    this.list.onAction(action);
};
MenuManager.addScreen(friendsScreen);

// The friend list was read (1) or could not be (0).
MenuManager.execute.friendListLoadFinished = function (loaded) {
    friendsScreen.loaded = loaded == 1 || loaded == true;
    friendsScreen.failed = !friendsScreen.loaded;
    trace("Friend list: " + (friendsScreen.loaded ? "loaded" : "not loaded"));
    if (MenuManager.current == friendsScreen) friendsScreen.fill();
};

// A friend of the platform's list (by index) changed status (0 offline .. 4 busy).
MenuManager.execute.friendStatusChanged = function (index, status, name) {
    var items = friendsScreen.list.items;
    var at = Number(index);
    for (var i = 0; i < items.length; i++) {
        if (items[i].source != 0 || i != at) continue;
        var code = Number(status);
        var id = code >= 0 && code < friendsScreen.statusTexts.length ? friendsScreen.statusTexts[code] : "";
        items[i].detail = id != "" ? ui.tr(id) : "";
        items[i].locked = code == 0;
        if (name != undefined && String(name) != "") items[i].text = String(name);
        friendsScreen.list.redraw();
        friendsScreen.state.show("");
        friendsScreen.hint.show(ui.tr("MENU_MP_INVITE_HINT"));
    }
    trace("Friend " + index + " status " + status);
};

// The platform's second source of friends is usable (true) or not.
MenuManager.steamOperation = false;
MenuManager.execute.enableSteamOperation = function (enabled) {
    MenuManager.steamOperation = enabled == true;
    if (MenuManager.current == friendsScreen) friendsScreen.fill();
};

// A friend of the second source has no account of the platform: the player may send that friend
// a message with the game's invitation instead.
MenuManager.execute.ShowSendSteamMessage = function (userName, friendId, text) {
    var id = String(friendId);
    MenuManager.dialog(ui.tr("MENU_MP_SEND_MESSAGE_TITLE"), ui.tr("MENU_MP_SEND_MESSAGE_TEXT"),
                       [ui.tr("MENU_MP_SEND"), ui.tr("MENU_CANCEL")], function (index) {
                           if (index == 0) sendMessageToFriend(id, ui.tr("MENU_MP_INVITE_MESSAGE") + " " + String(userName));
                       });
};

// The friend has an account of the platform but is not the player's friend there: a friend
// request by the account's name.
MenuManager.execute.ShowSendFriendRequestMessage = function (userName, friendName, accountId, persona) {
    var name = String(friendName);
    MenuManager.dialog(ui.tr("MENU_MP_FRIEND_REQUEST_TITLE"), ui.tr("MENU_MP_FRIEND_REQUEST_TEXT") + " " + name,
                       [ui.tr("MENU_MP_SEND"), ui.tr("MENU_CANCEL")], function (index) {
                           if (index == 0) requestFriend(name);
                       });
};
