// A multiplayer race from the lobby to its results, as the game's multiplayer calls tell it: the
// lobby (the search, its progress and the connection, the players with their level, connection,
// readiness and voice), the track vote (the game room, with its time-out), the bike choice (the
// pre-race, with its time-out: "bikeSelectionTimeouted" answers the focused bike), the heat plate
// and the live positions, standings, labels and faults over the race display, the end-of-race
// countdown, and the heat's and the cup's standings with the next heat, a rematch or leaving. The
// session's errors are dialogs; a slow operation shows a waiting dialog until the game closes it.

// The players a call named: member id -> {name, ready, talking, finished}.
mpUi.players = {};
mpUi.player = function (id) {
    var key = String(id);
    if (mpUi.players[key] == undefined) mpUi.players[key] = {name: "", ready: false, talking: false, finished: false};
    return mpUi.players[key];
};

// The seconds left of a countdown kept in frames (60 a second).
mpUi.secondsText = function (frames) {
    return String(Math.max(0, Math.ceil(frames / 60)));
};
mpUi.framesOf = function (milliseconds) {
    var ms = Number(milliseconds);
    return isNaN(ms) || ms < 0 ? 0 : Math.round(ms * 60 / 1000);
};

// One list row of a player object of the session.
mpUi.playerItem = function (player) {
    var known = mpUi.player(player.id);
    if (player.name != undefined) known.name = String(player.name);
    var bars = "";
    var quality = Number(player.connection);
    for (var q = 0; q < 5; q++) bars += q < quality ? "|" : ".";
    var marks = "";
    if (known.talking) marks += "  " + ui.tr("MENU_MP_TALKING");
    if (known.ready || player.status == true) marks += "  " + ui.tr("MENU_MP_READY");
    // The name and what the player does beside it; the level and the connection on the right.
    var text = known.name + (player.ishost == true ? "  (" + ui.tr("MENU_MP_HOST") + ")" : "") + marks;
    return {text: text, detail: ui.tr("MENU_MP_LEVEL") + " " + Number(player.xp) + "  " + bars,
            locked: false, player: player};
};

// The lobby: status, progress, connection, players; Start, Invite friends (online) and Leave.
var lobbyScreen = {name: "MPLobby", activePlayers: [], progress: 0, frames: 0};
// The toasts stand right of the players' list, below the status, the connection and the bar.
lobbyScreen.toastTop = 176;
lobbyScreen.clip = MenuManager.createEmptyMovieClip("mpLobby", MenuManager.nextScreenDepth());
ui.backdrop(lobbyScreen.clip, "back", 1);
lobbyScreen.heading = ui.label(lobbyScreen.clip, "heading", 2, 80, 40, 1120, 48, "$title", ui.colours.text, "left");
lobbyScreen.status = ui.label(lobbyScreen.clip, "status", 3, 80, 100, 760, 28, "$ui", ui.colours.accent, "left");
lobbyScreen.connectivity = ui.label(lobbyScreen.clip, "connectivity", 4, 840, 100, 360, 28, "$ui", ui.colours.dim, "right");
lobbyScreen.bar = lobbyScreen.clip.createEmptyMovieClip("bar", 5);
ui.fill(lobbyScreen.bar, 80, 146, 1120, 10, ui.colours.panel, 100);
ui.frame(lobbyScreen.bar, 80, 146, 1120, 10, ui.colours.border);
lobbyScreen.barFill = lobbyScreen.clip.createEmptyMovieClip("barFill", 6);
lobbyScreen.list = ui.list(lobbyScreen.clip, "list", 7, 80, 176, 700, 56, 6, 240);
lobbyScreen.settings = ui.label(lobbyScreen.clip, "settings", 8, 80, 520, 1120, 28, "$ui", ui.colours.dim, "left");
lobbyScreen.party = ui.label(lobbyScreen.clip, "party", 9, 80, 520, 1120, 28, "$ui", ui.colours.dim, "right");
lobbyScreen.onlineRow = MenuManager.buttonRow([
    ui.button(lobbyScreen.clip, "start", 20, 160, 580, 300, 64, "", function () { lobbyScreen.start(); }),
    ui.button(lobbyScreen.clip, "invite", 21, 490, 580, 300, 64, "", function () { inviteFriends(); }),
    ui.button(lobbyScreen.clip, "leaveOnline", 22, 820, 580, 300, 64, "", function () { lobbyScreen.quit(); })
], ["Start", "Invite", "Leave"]);
lobbyScreen.lanRow = MenuManager.buttonRow([
    ui.button(lobbyScreen.clip, "startLan", 23, 320, 580, 300, 64, "", function () { lobbyScreen.start(); }),
    ui.button(lobbyScreen.clip, "leaveLan", 24, 660, 580, 300, 64, "", function () { lobbyScreen.quit(); })
], ["Start", "Leave"]);
lobbyScreen.onlineRow.onBack = function () { lobbyScreen.quit(); };
lobbyScreen.lanRow.onBack = function () { lobbyScreen.quit(); };

lobbyScreen.reset = function (statusText) {
    mpUi.players = {};
    this.activePlayers = [];
    this.progress = 0;
    this.minJoined = false;
    this.controlEnabled = true;
    this.statusText = statusText;
    this.connectivity.show("");
    this.settings.show("");
    this.party.show("");
    this.list.setItems([], 0);
};

lobbyScreen.row = function () {
    return mpUi.kind == "lan" ? this.lanRow : this.onlineRow;
};

lobbyScreen.enter = function () {
    this.heading.show(ui.tr(mpUi.kind == "lan" ? "MENU_MP_LAN_LOBBY" : "MENU_MP_ONLINE_LOBBY"));
    this.status.show(this.statusText);
    var lan = mpUi.kind == "lan";
    for (var i = 0; i < 3; i++) this.onlineRow.buttons[i]._visible = !lan;
    for (var j = 0; j < 2; j++) this.lanRow.buttons[j]._visible = lan;
    this.onlineRow.buttons[0].caption.show(ui.tr("MENU_MP_START_RACE"));
    this.onlineRow.buttons[1].caption.show(ui.tr("MENU_MP_INVITE"));
    this.onlineRow.buttons[2].caption.show(ui.tr("MENU_MP_LEAVE"));
    this.lanRow.buttons[0].caption.show(ui.tr("MENU_MP_START_RACE"));
    this.lanRow.buttons[1].caption.show(ui.tr("MENU_MP_LEAVE"));
    this.row().focusAt(this.row().focus);
    this.drawProgress();
    this.showPlayers();
};
lobbyScreen.leave = function () {};

lobbyScreen.onAction = function (action) {
    if (action == "up" || action == "down") this.list.onAction(action);
    else this.row().onAction(action);
};

lobbyScreen.setStatus = function (text) {
    this.statusText = text;
    this.status.show(text);
};

lobbyScreen.drawProgress = function () {
    this.barFill.clear();
    var width = Math.round(1118 * Math.max(0, Math.min(1000, this.progress)) / 1000);
    if (width > 0) ui.fill(this.barFill, 81, 147, width, 8, ui.colours.accent, 100);
};

lobbyScreen.showPlayers = function () {
    var items = [];
    for (var i = 0; i < this.activePlayers.length; i++) items.push(mpUi.playerItem(this.activePlayers[i]));
    this.list.setItems(items, this.list.focus);
};

// Start: the host of a private race starts it; in a race found by the search the players go on
// to the vote once enough have joined.
lobbyScreen.start = function () {
    if (!this.controlEnabled) return;
    if (mpUi.kind == "private") startPrivateRace();
    else continueToVote();
};

lobbyScreen.quit = function () {
    if (mpUi.kind == "private") cancelPrivateRace();
    else cancelMatchmaking();
    mpUi.toHome();
};

MenuManager.addScreen(lobbyScreen);

// Shown again when it is not the screen on top, without a new entry on the back stack.
mpUi.showLobby = function () {
    var stack = MenuManager.backStack;
    if (stack.length == 0 || stack[stack.length - 1] != "MPLobby") stack.push("MPLobby");
    MenuManager.show("MPLobby");
};

MenuManager.execute.moveToWaitingForPlayers = function () {
    lobbyScreen.setStatus(ui.tr("MENU_MP_WAITING_FOR_PLAYERS"));
    mpUi.showLobby();
};

MenuManager.execute.moveToLiveLobby = function () {
    mpUi.operation.close();
    mpUi.toHome();
};

MenuManager.execute.updateActivePlayers = function (players) {
    if (mpUi.kind == "local") splitScreen.takePlayers(players);
    lobbyScreen.activePlayers = [];
    for (var i = 0; players != undefined && i < players.length; i++) lobbyScreen.activePlayers.push(players[i]);
    if (MenuManager.current == lobbyScreen) lobbyScreen.showPlayers();
};

MenuManager.execute.showNewPlayer = function (name) {
    MenuManager.toast(ui.tr("MENU_MP_PLAYER_JOINED"), String(name));
};

MenuManager.execute.showPlayerRemoved = function (name, id) {
    mpUi.players[String(id)] = undefined;
    MenuManager.toast(ui.tr("MENU_MP_PLAYER_LEFT"), String(name));
};

MenuManager.execute.playerLoggedOut = function (id) {
    MenuManager.toast(ui.tr("MENU_MP_PLAYER_LOGGED_OUT"), mpUi.player(id).name);
};

MenuManager.execute.minPlayersJoined = function () {
    lobbyScreen.minJoined = true;
    lobbyScreen.setStatus(ui.tr("MENU_MP_READY_TO_START"));
};

MenuManager.execute.updateLiveControl = function (enabled) {
    lobbyScreen.controlEnabled = enabled == true;
    var row = lobbyScreen.onlineRow;
    row.buttons[0]._alpha = lobbyScreen.controlEnabled ? 100 : 40;
    row.buttons[1]._alpha = lobbyScreen.controlEnabled ? 100 : 40;
};

// The host's cup: its tracks and heats.
MenuManager.execute.updateCupSettings = function (settings) {
    var names = [];
    for (var i = 0; settings != undefined && i < settings.length; i++)
        names.push(String(settings[i].name) + " x" + Number(settings[i].heats));
    lobbyScreen.settings.show(names.length > 0 ? ui.tr("MENU_MP_TRACKS") + ": " + names.join(", ") : "");
    // A joiner's vote can open before the host's cup reaches it: its list fills when the cup comes.
    if (MenuManager.current == gameRoomScreen && gameRoomScreen.tracks.length == 0 && gameRoomScreen.chosen < 0)
        gameRoomScreen.fill(settings);
};

MenuManager.execute.updatePartyButtons = function (count, listed) {
    lobbyScreen.party.show(Number(count) > 0 ? ui.tr("MENU_MP_PARTY") + ": " + Number(count) : "");
};

MenuManager.execute.showInviteSent = function () {
    MenuManager.toast(ui.tr("MENU_MP_INVITE"), ui.tr("MENU_MP_INVITE_SENT"));
};

MenuManager.execute.showInviteSendFailed = function () {
    MenuManager.toast(ui.tr("MENU_MP_INVITE"), ui.tr("MENU_MP_INVITE_FAILED"));
};

MenuManager.execute.showMatchmakingStatus = function (text) {
    lobbyScreen.setStatus(ui.trText(String(text)));
};

// The NAT type's name, the connection's quality (0..5) and the NAT type.
MenuManager.execute.showMatchmakingConnectivity = function (natText, quality, natType) {
    var bars = "";
    for (var q = 0; q < 5; q++) bars += q < Number(quality) ? "|" : ".";
    lobbyScreen.connectivity.show(ui.tr("MENU_MP_NAT") + ": " + String(natText) + "  " + bars);
};

// 0 to 1000.
MenuManager.execute.updateMatchmakingProgress = function (progress) {
    var value = Number(progress);
    lobbyScreen.progress = isNaN(value) ? 0 : value;
    lobbyScreen.drawProgress();
};

MenuManager.execute.playerReady = function (id) {
    mpUi.player(id).ready = true;
    if (MenuManager.current == lobbyScreen) lobbyScreen.showPlayers();
    if (MenuManager.current == preRaceScreen) preRaceScreen.showReady();
};

MenuManager.execute.playerTalking = function (id, talking) {
    mpUi.player(id).talking = talking == 1 || talking == true;
    if (MenuManager.current == lobbyScreen) lobbyScreen.showPlayers();
};

// A slow operation: a dialog without choices until the game closes it.
mpUi.operation = {dialog: undefined};
mpUi.operation.close = function () {
    if (this.dialog == undefined) return;
    var shown = this.dialog;
    this.dialog = undefined;
    ui.dialogAnswer(shown, -1)();
};
MenuManager.execute.showLiveOperationMessage = function (text) {
    mpUi.operation.close();
    mpUi.operation.dialog = MenuManager.dialog(ui.tr("MENU_MP_PLEASE_WAIT"), String(text), [], undefined);
    mpUi.operation.dialog.onAction = function (action) {};
};
MenuManager.execute.closeLiveOperationMessage = function () {
    mpUi.operation.close();
};

// A session's or the search's error, worded by the game: a dialog; the race is over, so OK leads
// back to the screen the lobby was opened from.
MenuManager.execute.sessionError = function (message, title, kind) {
    trace("Session error " + kind + ": " + title);
    MenuManager.dialog(String(title), String(message), [ui.tr("MENU_OK")], function () {
        var name = MenuManager.currentMenuName;
        if (name == "MPLobby" || name == "MPGameRoom" || name == "MPPreRace" || name == "MPResults") mpUi.toHome();
    });
};

// The game room: the cup's tracks to vote for, the votes, the time left.
var gameRoomScreen = {name: "MPGameRoom", tracks: [], votes: {}, frames: 0, chosen: -1, voted: -1};
// The toasts stack up from the bottom right, off the clock and the list's first rows.
gameRoomScreen.toastTop = 590;
gameRoomScreen.toastStep = -112;
gameRoomScreen.clip = MenuManager.createEmptyMovieClip("mpGameRoom", MenuManager.nextScreenDepth());
ui.backdrop(gameRoomScreen.clip, "back", 1);
gameRoomScreen.heading = ui.label(gameRoomScreen.clip, "heading", 2, 80, 40, 900, 48, "$title", ui.colours.text, "left");
gameRoomScreen.clock = ui.label(gameRoomScreen.clip, "clock", 3, 980, 40, 220, 48, "$title", ui.colours.accent, "right");
gameRoomScreen.status = ui.label(gameRoomScreen.clip, "status", 4, 80, 100, 1120, 28, "$ui", ui.colours.dim, "left");
gameRoomScreen.list = ui.list(gameRoomScreen.clip, "list", 5, 80, 150, 1120, 64, 6);
gameRoomScreen.hint = ui.label(gameRoomScreen.clip, "hint", 6, 80, 560, 700, 28, "$ui", ui.colours.accent, "left");

gameRoomScreen.enter = function () {
    this.heading.show(ui.tr("MENU_MP_VOTE_TITLE"));
    this.hint.show(ui.tr("MENU_MP_VOTE_HINT"));
    this.showTracks(0);
};
gameRoomScreen.leave = function () {};

gameRoomScreen.showTracks = function (focus) {
    var items = [];
    for (var i = 0; i < this.tracks.length; i++) {
        var count = this.votes[String(i)] != undefined ? this.votes[String(i)] : 0;
        var detail = ui.tr("MENU_MP_VOTES") + ": " + count;
        if (i == this.voted) detail = ui.tr("MENU_MP_YOUR_VOTE") + "  " + detail;
        if (i == this.chosen) detail = ui.tr("MENU_MP_CHOSEN");
        items.push({text: String(this.tracks[i].name), detail: detail, locked: this.chosen >= 0 && i != this.chosen,
                    index: i});
    }
    this.list.setItems(items, focus);
};

// The cup's tracks (with curr_track and num_tracks) to vote for; the shown screen lists them.
gameRoomScreen.fill = function (settings) {
    this.tracks = [];
    for (var i = 0; settings != undefined && i < settings.length; i++) this.tracks.push(settings[i]);
    var track = settings != undefined ? Number(settings.curr_track) : NaN;
    var total = settings != undefined ? Number(settings.num_tracks) : NaN;
    this.status.show(isNaN(track) || isNaN(total) || total <= 0 ? "" : ui.tr("MENU_MP_TRACK") + " " + track + " / " + total);
    if (MenuManager.current == this) this.showTracks(0);
};

gameRoomScreen.list.onChoose = function (item, index) {
    if (gameRoomScreen.chosen >= 0 || gameRoomScreen.voted >= 0) return;
    gameRoomScreen.voted = index;
    voteTrack(index);
    gameRoomScreen.showTracks(index);
};
gameRoomScreen.onAction = function (action) {
    if (action != "back") this.list.onAction(action);
};
gameRoomScreen.clip.onEnterFrame = function () {
    if (MenuManager.current != gameRoomScreen || gameRoomScreen.frames <= 0) return;
    gameRoomScreen.frames--;
    gameRoomScreen.clock.show(mpUi.secondsText(gameRoomScreen.frames));
};
MenuManager.addScreen(gameRoomScreen);

// The vote's time-out in milliseconds and the cup's tracks (with curr_track and num_tracks). A
// same-screen race's room is its set-up screen.
MenuManager.execute.moveToGameRoom = function (timeout, settings) {
    if (mpUi.kind == "local") {
        if (MenuManager.current != splitScreen) mpUi.toHome();
        return;
    }
    gameRoomScreen.votes = {};
    gameRoomScreen.voted = -1;
    gameRoomScreen.chosen = -1;
    gameRoomScreen.frames = mpUi.framesOf(timeout);
    gameRoomScreen.clock.show(mpUi.secondsText(gameRoomScreen.frames));
    gameRoomScreen.fill(settings);
    MenuManager.show("MPGameRoom");
};

MenuManager.execute.playerVoted = function (id, vote) {
    var key = String(Number(vote));
    gameRoomScreen.votes[key] = (gameRoomScreen.votes[key] != undefined ? gameRoomScreen.votes[key] : 0) + 1;
    if (MenuManager.current == gameRoomScreen) gameRoomScreen.showTracks(gameRoomScreen.list.focus);
};

MenuManager.execute.showVoteResult = function (index) {
    gameRoomScreen.chosen = Number(index);
    gameRoomScreen.frames = 0;
    var track = gameRoomScreen.tracks[gameRoomScreen.chosen];
    gameRoomScreen.status.show(ui.tr("MENU_MP_CHOSEN") + ": " + (track != undefined ? String(track.name) : ""));
    if (MenuManager.current == gameRoomScreen) gameRoomScreen.showTracks(gameRoomScreen.chosen);
};

MenuManager.execute.voteTimeouted = function () {
    gameRoomScreen.frames = 0;
    gameRoomScreen.clock.show("0");
    gameRoomScreen.status.show(ui.tr("MENU_MP_VOTE_TIMEOUT"));
};

// The pre-race: the track, the bikes to choose from, the time left; who is ready.
var preRaceScreen = {name: "MPPreRace", bikes: [], chosen: -1, bike: undefined, frames: 0, trackId: 0};
preRaceScreen.toastTop = 590;
preRaceScreen.toastStep = -112;
preRaceScreen.clip = MenuManager.createEmptyMovieClip("mpPreRace", MenuManager.nextScreenDepth());
ui.backdrop(preRaceScreen.clip, "back", 1);
preRaceScreen.heading = ui.label(preRaceScreen.clip, "heading", 2, 80, 40, 900, 48, "$title", ui.colours.text, "left");
preRaceScreen.clock = ui.label(preRaceScreen.clip, "clock", 3, 980, 40, 220, 48, "$title", ui.colours.accent, "right");
preRaceScreen.track = ui.label(preRaceScreen.clip, "track", 4, 80, 100, 1120, 28, "$ui", ui.colours.dim, "left");
preRaceScreen.list = ui.list(preRaceScreen.clip, "list", 5, 80, 150, 1120, 64, 5);
preRaceScreen.ready = ui.paragraph(preRaceScreen.clip, "ready", 6, 80, 490, 1120, 70, 24, ui.colours.dim, "left");
preRaceScreen.hint = ui.label(preRaceScreen.clip, "hint", 7, 80, 600, 700, 28, "$ui", ui.colours.accent, "left");

preRaceScreen.enter = function () {
    this.heading.show(ui.tr("MENU_MP_BIKE_TITLE"));
    this.hint.show(ui.tr("MENU_MP_BIKE_HINT"));
    this.showBikes(0);
    this.showReady();
};
preRaceScreen.leave = function () {};

preRaceScreen.showBikes = function (focus) {
    var items = [];
    for (var i = 0; i < this.bikes.length; i++)
        items.push({text: String(this.bikes[i].name), detail: i == this.chosen ? ui.tr("MENU_MP_CHOSEN") : "",
                    locked: this.bikes[i].status == 0, bike: this.bikes[i]});
    this.list.setItems(items, focus);
};

preRaceScreen.showReady = function () {
    var names = [];
    for (var key in mpUi.players)
        if (mpUi.players[key] != undefined && mpUi.players[key].ready && mpUi.players[key].name != "")
            names.push(mpUi.players[key].name);
    this.ready.show(names.length > 0 ? ui.tr("MENU_MP_READY") + ": " + names.join(", ") : "");
};

// The bike the player has now: the chosen one, else the focused one when it is open to the
// player, else the first open one.
preRaceScreen.bikeValue = function () {
    var at = this.chosen >= 0 ? this.chosen : this.list.focus;
    var bike = this.bikes[at];
    if (bike != undefined && (this.chosen >= 0 || bike.status != 0)) return Number(bike.id);
    for (var b = 0; b < this.bikes.length; b++)
        if (this.bikes[b].status != 0) return Number(this.bikes[b].id);
    return bike != undefined ? Number(bike.id) : 0;
};

preRaceScreen.list.onChoose = function (item, index) {
    if (preRaceScreen.chosen >= 0 || item.locked) return;
    preRaceScreen.chosen = index;
    preRaceScreen.bike = Number(item.bike.id);
    selectBike(preRaceScreen.bike);
    preRaceScreen.showBikes(index);
};
preRaceScreen.onAction = function (action) {
    if (action != "back") this.list.onAction(action);
};
preRaceScreen.clip.onEnterFrame = function () {
    if (MenuManager.current != preRaceScreen || preRaceScreen.frames <= 0) return;
    preRaceScreen.frames--;
    preRaceScreen.clock.show(mpUi.secondsText(preRaceScreen.frames));
};
MenuManager.addScreen(preRaceScreen);

// The track, the bike choice's time-out in milliseconds, a user track (1) and the track's index.
// The game shows the screen again for the pre-race wait once the bikes are chosen: the bike this
// player goes with is kept for the track's load, and only the clock starts again.
MenuManager.execute.moveToPreRace = function (trackId, timeout, userTrack, index) {
    if (MenuManager.current == preRaceScreen && preRaceScreen.trackId == Number(trackId) &&
        preRaceScreen.bike != undefined) {
        preRaceScreen.frames = mpUi.framesOf(timeout);
        preRaceScreen.clock.show(mpUi.secondsText(preRaceScreen.frames));
        return;
    }
    preRaceScreen.trackId = Number(trackId);
    preRaceScreen.chosen = -1;
    preRaceScreen.bike = undefined;
    preRaceScreen.frames = mpUi.framesOf(timeout);
    preRaceScreen.clock.show(mpUi.secondsText(preRaceScreen.frames));
    for (var key in mpUi.players)
        if (mpUi.players[key] != undefined) mpUi.players[key].ready = false;
    var info = userTrack == 1 ? undefined : getTrackInfo(preRaceScreen.trackId);
    preRaceScreen.track.show(ui.tr("MENU_MP_TRACK") + " " + (Number(index) + 1) + ":  " + (info != undefined ? info.name : ""));
    var bikes = getBikeInfos(preRaceScreen.trackId);
    preRaceScreen.bikes = [];
    for (var b = 0; bikes != undefined && b < bikes.length; b++) preRaceScreen.bikes.push(bikes[b]);
    MenuManager.show("MPPreRace");
};

// At once from the game: the time is up; the answer is the bike the player goes with.
MenuManager.execute.bikeSelectionTimeouted = function () {
    preRaceScreen.frames = 0;
    preRaceScreen.clock.show("0");
    var value = preRaceScreen.bikeValue();
    preRaceScreen.bike = value;
    trace("Bike choice timed out: " + value);
    return value;
};

// The race's track loads: the race display's loading screen (setInGameLoadingScreen came first),
// and the load of the track on the bike this player chose or the time-out answered, as a
// networked race (play type 2); a split screen race is one of local players (play type 1), each
// pad's player on that bike.
MenuManager.execute.startRaceLoading = function (trackId, userTrack, trackType) {
    MenuManager.raceTrack = {isUserCreated: userTrack == true, ID: Number(trackId)};
    raceScreen.replay = false;
    mpOverlay.clear();
    if (MenuManager.current != raceScreen) MenuManager.show("RaceDisplay");
    raceScreen.setLoading(true);
    if (preRaceScreen.bike != undefined) {
        var bike = preRaceScreen.bike;
        if (mpUi.kind == "local")
            MenuManager.changeGameState("GAME_STATE_PLAY", false, MenuManager.raceTrack, 1, [bike, bike, bike, bike]);
        else
            MenuManager.changeGameState("GAME_STATE_PLAY", false, MenuManager.raceTrack, 2, bike);
        preRaceScreen.bike = undefined;
    }
};

// Over the race display: the heat plate, the position line, the standings, the supercross name
// labels, a fault's point reduction, the end-of-race countdown.
var mpOverlay = {clip: raceScreen.clip.createEmptyMovieClip("mpOverlay", 15), countdownFrames: 0, faults: []};
mpOverlay.heat = ui.panel(mpOverlay.clip, "heat", 1, 340, 170, 600, 330, 95);
mpOverlay.heatTitle = ui.label(mpOverlay.heat, "title", 1, 0, 20, 600, 40, "$title", ui.colours.accent, "center");
mpOverlay.heatTrack = ui.label(mpOverlay.heat, "track", 2, 0, 76, 600, 32, "$title", ui.colours.text, "center");
mpOverlay.heatPlayers = ui.paragraph(mpOverlay.heat, "players", 3, 40, 130, 520, 180, 26, ui.colours.dim, "center");
mpOverlay.heat._visible = false;
mpOverlay.line = mpOverlay.clip.createEmptyMovieClip("line", 2);
mpOverlay.lineMarks = mpOverlay.clip.createEmptyMovieClip("marks", 3);
mpOverlay.lineNames = [];
mpOverlay.order = mpOverlay.clip.createEmptyMovieClip("order", 4);
mpOverlay.orderRows = [];
for (var orow = 0; orow < 8; orow++)
    mpOverlay.orderRows.push(ui.label(mpOverlay.order, "row" + orow, 1 + orow, 1000, 170 + orow * 34, 240, 24, "$ui",
                                      ui.colours.text, "right"));
mpOverlay.labels = mpOverlay.clip.createEmptyMovieClip("labels", 5);
mpOverlay.labelFields = [];
for (var lrow = 0; lrow < 16; lrow++) {
    mpOverlay.labelFields.push(ui.label(mpOverlay.labels, "label" + lrow, 1 + lrow, 0, 0, 200, 22, "$title",
                                        ui.colours.text, "center"));
}
mpOverlay.countdown = ui.label(mpOverlay.clip, "countdown", 6, 0, 110, 1280, 40, "$title", ui.colours.accent, "center");
mpOverlay.faultLayer = mpOverlay.clip.createEmptyMovieClip("faults", 7);
mpOverlay.faultCount = 0;

mpOverlay.clear = function () {
    this.heat._visible = false;
    this.line.clear();
    this.lineMarks.clear();
    for (var n = 0; n < this.lineNames.length; n++) this.lineNames[n].show("");
    for (var r = 0; r < this.orderRows.length; r++) this.orderRows[r].show("");
    for (var l = 0; l < this.labelFields.length; l++) this.labelFields[l].show("");
    this.countdownFrames = 0;
    this.countdown.show("");
    for (var f = 0; f < this.faults.length; f++) this.faults[f].removeMovieClip();
    this.faults = [];
};

mpOverlay.clip.onEnterFrame = function () {
    if (mpOverlay.countdownFrames > 0) {
        mpOverlay.countdownFrames--;
        mpOverlay.countdown.show(ui.tr("MENU_MP_RACE_ENDS_IN") + " " + mpUi.secondsText(mpOverlay.countdownFrames));
    }
    var kept = [];
    for (var f = 0; f < mpOverlay.faults.length; f++) {
        var fault = mpOverlay.faults[f];
        fault.frames--;
        fault._y -= 1;
        if (fault.frames <= 0) fault.removeMovieClip();
        else kept.push(fault);
    }
    mpOverlay.faults = kept;
};

MenuManager.execute.showHeatInfo = function (info) {
    if (info == undefined || info.track_name == undefined) return;
    mpOverlay.heatTitle.show(ui.tr("MENU_MP_HEAT") + " " + Number(info.heat_curr) + " / " + Number(info.heat_total));
    mpOverlay.heatTrack.show(String(info.track_name) + "  (" + Number(info.curr_track) + " / " + Number(info.num_tracks) + ")");
    var names = [];
    for (var i = 0; info.players != undefined && i < info.players.length; i++) names.push(String(info.players[i].name));
    mpOverlay.heatPlayers.show(names.join("\n"));
    mpOverlay.heat._visible = true;
};

MenuManager.execute.hideHeatInfo = function () {
    mpOverlay.heat._visible = false;
};

// {name, pos 0..1024} per bike, the local one first: markers on a line along the top, between the
// race display's counters (to 370 at the left, from 890 at the right), the local rider's name
// under it and the others' above it.
MenuManager.execute.showPositionLine = function (positions) {
    var line = mpOverlay.line;
    line.clear();
    mpOverlay.lineMarks.clear();
    ui.fill(line, 400, 44, 460, 4, ui.colours.border, 100);
    ui.fill(line, 858, 34, 4, 24, ui.colours.text, 100);
    for (var i = 0; positions != undefined && i < positions.length && i < 16; i++) {
        var pos = Math.max(0, Math.min(1024, Number(positions[i].pos)));
        var x = 400 + Math.round(pos * 460 / 1024);
        ui.fill(mpOverlay.lineMarks, x - 5, 36, 10, 20, i == 0 ? ui.colours.accent : ui.colours.dim, 100);
        if (mpOverlay.lineNames[i] == undefined)
            mpOverlay.lineNames.push(ui.label(mpOverlay.clip, "lineName" + i, 20 + i, 0, 0, 160, 18, "$ui", ui.colours.dim, "center"));
        mpOverlay.lineNames[i].show(String(positions[i].name));
        mpOverlay.lineNames[i]._x = x - 80;
        mpOverlay.lineNames[i]._y = i == 0 ? 58 : 8;
    }
    for (var n = positions != undefined ? positions.length : 0; n < mpOverlay.lineNames.length; n++) mpOverlay.lineNames[n].show("");
};

// The players in standings order.
MenuManager.execute.updateIngameOrder = function (players) {
    for (var r = 0; r < mpOverlay.orderRows.length; r++) {
        var player = players != undefined ? players[r] : undefined;
        var row = mpOverlay.orderRows[r];
        if (player == undefined) {
            row.show("");
            continue;
        }
        var done = mpUi.player(player.id).finished;
        row.show((r + 1) + ". " + String(player.name) + (done ? "  " + ui.tr("MENU_MP_FINISHED") : ""));
        row.recolour(player.islocal == true ? ui.colours.accent : ui.colours.text);
    }
};

// Name labels at the supercross start gates, in the 1280 x 720 space; an empty array clears them.
MenuManager.execute.updateSupercrossLabels = function (labels) {
    for (var l = 0; l < mpOverlay.labelFields.length; l++) {
        var entry = labels != undefined ? labels[l] : undefined;
        var field = mpOverlay.labelFields[l];
        if (entry == undefined) {
            field.show("");
            continue;
        }
        field.show(String(entry.name));
        field.recolour(entry.me == true ? ui.colours.accent : ui.colours.text);
        field._x = Math.max(0, Math.min(1080, Number(entry.x) - 100));
        field._y = Math.max(0, Math.min(690, Number(entry.y)));
    }
};

// A bike's fault: its point reduction rising from the fault's point for a second.
MenuManager.execute.showPartyFault = function (fault) {
    if (fault == undefined) return;
    mpOverlay.faultCount++;
    var mark = mpOverlay.faultLayer.createEmptyMovieClip("fault" + mpOverlay.faultCount, mpOverlay.faultCount % 64 + 1);
    var text = ui.label(mark, "text", 1, -60, -16, 120, 26, "$title", ui.colours.bad, "center");
    text.show(String(Number(fault.reduction)));
    mark._x = Math.max(0, Math.min(1280, Number(fault.x)));
    mark._y = Math.max(0, Math.min(720, Number(fault.y)));
    mark.frames = 60;
    mpOverlay.faults.push(mark);
};

MenuManager.execute.showPlayerFinished = function (id, finished) {
    mpUi.player(id).finished = finished == 1 || finished == true;
};

MenuManager.execute.startEndRaceCountdown = function (milliseconds) {
    mpOverlay.countdownFrames = mpUi.framesOf(milliseconds);
    mpOverlay.countdown.show(ui.tr("MENU_MP_RACE_ENDS_IN") + " " + mpUi.secondsText(mpOverlay.countdownFrames));
};

MenuManager.execute.stopEndRaceCountdown = function () {
    mpOverlay.countdownFrames = 0;
    mpOverlay.countdown.show("");
};

// The results: the heat's table and the cup's standings; Next heat at an intermission, else
// Rematch and Leave. The time left until the game goes on shows at the top right.
var mpResultsScreen = {name: "MPResults", last: false, frames: 0};
// The toasts stack up from the bottom right, beside the buttons.
mpResultsScreen.toastTop = 590;
mpResultsScreen.toastStep = -112;
mpResultsScreen.clip = MenuManager.createEmptyMovieClip("mpResults", MenuManager.nextScreenDepth());
ui.backdrop(mpResultsScreen.clip, "back", 1);
mpResultsScreen.heading = ui.label(mpResultsScreen.clip, "heading", 2, 80, 30, 900, 48, "$title", ui.colours.text, "left");
mpResultsScreen.clock = ui.label(mpResultsScreen.clip, "clock", 3, 980, 30, 220, 48, "$title", ui.colours.accent, "right");
mpResultsScreen.track = ui.label(mpResultsScreen.clip, "track", 4, 80, 84, 1120, 28, "$ui", ui.colours.dim, "left");
mpResultsScreen.heatTitle = ui.label(mpResultsScreen.clip, "heatTitle", 5, 80, 124, 540, 28, "$title", ui.colours.accent, "left");
mpResultsScreen.totalTitle = ui.label(mpResultsScreen.clip, "totalTitle", 6, 660, 124, 540, 28, "$title", ui.colours.accent, "left");
mpResultsScreen.heatList = ui.list(mpResultsScreen.clip, "heatList", 7, 80, 166, 540, 52, 7, 280);
mpResultsScreen.totalList = ui.list(mpResultsScreen.clip, "totalList", 8, 660, 166, 540, 52, 7, 140);
mpResultsScreen.note = ui.label(mpResultsScreen.clip, "note", 9, 80, 538, 700, 28, "$ui", ui.colours.good, "left");
mpResultsScreen.nextRow = MenuManager.buttonRow([
    ui.button(mpResultsScreen.clip, "next", 20, 340, 590, 300, 64, "", function () { continueToNextHeat(); })
], ["NextHeat"]);
mpResultsScreen.endRow = MenuManager.buttonRow([
    ui.button(mpResultsScreen.clip, "rematch", 21, 160, 590, 300, 64, "", function () { replayMultiplayer(); }),
    ui.button(mpResultsScreen.clip, "leave", 22, 490, 590, 300, 64, "", function () { mpResultsScreen.quit(); })
], ["Rematch", "Leave"]);

mpResultsScreen.row = function () {
    return this.last ? this.endRow : this.nextRow;
};

mpResultsScreen.enter = function () {
    this.heading.show(ui.tr(this.last ? "MENU_MP_FINAL_RESULTS" : "MENU_MP_HEAT_RESULTS"));
    this.heatTitle.show(ui.tr("MENU_MP_HEAT"));
    this.totalTitle.show(ui.tr("MENU_MP_STANDINGS"));
    this.nextRow.buttons[0].caption.show(ui.tr("MENU_MP_NEXT_HEAT"));
    this.endRow.buttons[0].caption.show(ui.tr("MENU_MP_REMATCH"));
    this.endRow.buttons[1].caption.show(ui.tr("MENU_MP_LEAVE"));
    this.nextRow.buttons[0]._visible = !this.last;
    this.endRow.buttons[0]._visible = this.last;
    this.endRow.buttons[1]._visible = this.last;
    this.row().focusAt(0);
};
mpResultsScreen.leave = function () {};
mpResultsScreen.onAction = function (action) {
    this.row().onAction(action);
};
mpResultsScreen.quit = function () {
    exitToLobby();
    mpUi.toHome();
};
mpResultsScreen.clip.onEnterFrame = function () {
    if (MenuManager.current != mpResultsScreen || mpResultsScreen.frames <= 0) return;
    mpResultsScreen.frames--;
    mpResultsScreen.clock.show(mpUi.secondsText(mpResultsScreen.frames));
};

// Rows of a results object's entries: the heat's with the time and the heat's points, the cup's
// with the total.
mpResultsScreen.rows = function (results, total) {
    var items = [];
    var entries = results != undefined ? results.results : undefined;
    for (var i = 0; entries != undefined && i < entries.length; i++) {
        var e = entries[i];
        var detail = total ? String(Number(e.score_total)) : String(e.time) + "   " + Number(e.score_curr);
        items.push({text: Number(e.standing) + ".  " + String(e.name), detail: detail, locked: false, entry: e});
    }
    return items;
};

MenuManager.addScreen(mpResultsScreen);

// The results are due: the time until the game goes on, the results, and whether the cup is over.
MenuManager.execute.moveToResults = function (timeout, results, last) {
    mpOverlay.clear();
    mpResultsScreen.last = last == 1 || last == true;
    // Whether the results shown are the final ones, for whoever plays the menus.
    MenuManager.mpResultsLast = mpResultsScreen.last;
    mpResultsScreen.frames = mpUi.framesOf(timeout);
    mpResultsScreen.clock.show(mpUi.secondsText(mpResultsScreen.frames));
    var heat = results != undefined ? results.heat_results : undefined;
    var total = results != undefined ? results.total_results : undefined;
    mpResultsScreen.heatList.setItems(mpResultsScreen.rows(heat, false), 0);
    mpResultsScreen.totalList.setItems(mpResultsScreen.rows(total, true), 0);
    var track = results != undefined ? Number(results.curr_track) : NaN;
    mpResultsScreen.track.show(isNaN(track) ? "" : ui.tr("MENU_MP_TRACK") + " " + track + " / " + Number(results.total_tracks));
    var note = "";
    var entries = heat != undefined ? heat.results : undefined;
    for (var i = 0; entries != undefined && i < entries.length; i++)
        if (entries[i].islocal == 1 && entries[i].xpnotification != undefined && entries[i].xpnotification != "")
            note = String(entries[i].xpnotification);
    mpResultsScreen.note.show(note);
    MenuManager.show("MPResults");
};

// The intermission is over: the next heat starts on the race display.
MenuManager.execute.startNextHeat = function () {
    mpOverlay.clear();
    MenuManager.show("RaceDisplay");
};
