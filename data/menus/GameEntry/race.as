// The race display: the loading panel until the track is loaded, the start count, the two score
// counters (faults and time), the checkpoint with, under it, the split against the best run (or,
// without one, the time at which the checkpoint was reached) every frame, the crash note, the
// crash and bail-out burst, the other riders' markers and the faults-left and time-left warnings.
// A replay says so: its label over the race, the rider's controls as the recording holds them
// ("updateReplayButtons") while the game shows them ("setReplayButtonsVisibility"), and Escape or
// the pad's start leaves it, back to the results when it was started from them. In a race Escape or the pad's start pauses ("pauseGame"): the pause
// menu resumes ("resumeGame"), restarts (resetTrack) or quits the race ("exitInGame") back to
// the menus. The pad's other buttons and directions ride the bike: the race display takes no key
// but Escape and start. The race's notices: the leader the camera follows under the counters
// ("showFollowingLeader"), the info bar at the bottom for the time the game gives ("showInfoBar")
// or three seconds ("showIngameMessage"), and a found secret over the middle ("secretFound").

var raceScreen = {name: "RaceDisplay"};
// The toasts stand at the bottom right above the info bar (from 604), stacking upwards: clear of
// the counters' and the checkpoint's panels at the top and of the pause menu in the middle.
raceScreen.toastTop = 490;
raceScreen.toastStep = -112;
raceScreen.clip = MenuManager.createEmptyMovieClip("race", MenuManager.nextScreenDepth());
raceScreen.hud = raceScreen.clip.createEmptyMovieClip("hud", 1);
ui.fill(raceScreen.hud, 40, 30, 360, 124, 0x000000, 45);
ui.fill(raceScreen.hud, 40, 30, 6, 124, ui.colours.accent, 100);
raceScreen.faults = ui.label(raceScreen.hud, "faults", 2, 60, 34, 330, 36, "$title", ui.colours.text, "left");
raceScreen.time = ui.label(raceScreen.hud, "time", 3, 60, 90, 330, 36, "$title", ui.colours.text, "left");
// The checkpoint panel mirrors the counters' panel: both lines fit inside it.
ui.fill(raceScreen.hud, 880, 30, 360, 124, 0x000000, 45);
ui.fill(raceScreen.hud, 1234, 30, 6, 124, ui.colours.accent, 100);
raceScreen.checkpoint = ui.label(raceScreen.hud, "checkpoint", 4, 894, 34, 326, 32, "$title", ui.colours.text, "right");
raceScreen.split = ui.label(raceScreen.hud, "split", 5, 894, 90, 326, 32, "$title", ui.colours.good, "right");
raceScreen.count = ui.label(raceScreen.clip, "count", 2, 0, 240, 1280, 120, "$title", ui.colours.accent, "center");
raceScreen.crash = ui.label(raceScreen.clip, "crash", 3, 0, 420, 1280, 40, "$title", ui.colours.bad, "center");
raceScreen.faultsWarning = ui.label(raceScreen.clip, "faultsWarning", 4, 0, 180, 1280, 32, "$title", ui.colours.bad, "center");
raceScreen.timeWarning = ui.label(raceScreen.clip, "timeWarning", 5, 0, 130, 1280, 32, "$title", ui.colours.bad, "center");
// The bail-out or crash sprite: a burst with its text over the rider where the game puts it,
// faded out over a second by the tweener.
raceScreen.bailout = raceScreen.clip.createEmptyMovieClip("bailout", 6);
raceScreen.bailoutBurst = raceScreen.bailout.createEmptyMovieClip("burst", 1);
raceScreen.drawBurst = function (c, outer, inner, points, colour, alpha) {
    c.beginFill(colour, alpha);
    for (var i = 0; i <= points * 2; i++) {
        var r = i % 2 == 0 ? outer : inner;
        var a = Math.PI * i / points - Math.PI / 2;
        if (i == 0) c.moveTo(Math.cos(a) * r, Math.sin(a) * r);
        else c.lineTo(Math.cos(a) * r, Math.sin(a) * r);
    }
    c.endFill();
};
raceScreen.drawBurst(raceScreen.bailoutBurst, 110, 62, 12, ui.colours.bad, 90);
raceScreen.drawBurst(raceScreen.bailoutBurst, 80, 48, 12, ui.colours.accent, 100);
raceScreen.bailoutText = ui.label(raceScreen.bailout, "text", 2, -200, -24, 400, 32, "$title", ui.colours.text, "center");
raceScreen.bailout._visible = false;
// The other riders' markers, at most five: a pointer turned as the game sends it, with the
// rider's name, coloured by whose ghost it is (own, rival, other).
raceScreen.ghostColours = [ui.colours.good, ui.colours.bad, ui.colours.focus];
raceScreen.ghostNames = [];
raceScreen.ghosts = raceScreen.clip.createEmptyMovieClip("ghosts", 7);
raceScreen.ghostMarkers = [];
for (var g = 0; g < 5; g++) {
    var marker = raceScreen.ghosts.createEmptyMovieClip("ghost" + g, g + 1);
    marker.pointer = marker.createEmptyMovieClip("pointer", 1);
    marker.name = ui.label(marker, "name", 2, -150, -78, 300, 28, "$title", ui.colours.text, "center");
    marker._visible = false;
    raceScreen.ghostMarkers.push(marker);
}
// The pointer points left at rotation 0: down at the middle of the screen, towards the edges
// beside them.
raceScreen.drawPointer = function (marker, colour) {
    var c = marker.pointer;
    c.clear();
    c.beginFill(0x000000, 60);
    c.moveTo(-30, 0);
    c.lineTo(12, -22);
    c.lineTo(12, 22);
    c.lineTo(-30, 0);
    c.endFill();
    c.beginFill(colour, 100);
    c.moveTo(-24, 0);
    c.lineTo(8, -16);
    c.lineTo(8, 16);
    c.lineTo(-24, 0);
    c.endFill();
    marker.colour = colour;
};
// The replay's panel between the two: its label, the throttle and brake levels as bars, the lean
// as a mark on a line, the two recorded buttons as lamps, and how to leave.
raceScreen.replayPanel = raceScreen.clip.createEmptyMovieClip("replay", 8);
ui.fill(raceScreen.replayPanel, 420, 30, 440, 190, 0x000000, 45);
ui.frame(raceScreen.replayPanel, 420, 30, 440, 190, ui.colours.accent);
raceScreen.replayLabel = ui.label(raceScreen.replayPanel, "label", 1, 420, 34, 440, 40, "$title", ui.colours.accent, "center");
raceScreen.replayInput = raceScreen.replayPanel.createEmptyMovieClip("input", 2);
raceScreen.replayHint = ui.label(raceScreen.replayPanel, "hint", 3, 420, 168, 440, 28, "$ui", ui.colours.dim, "center");
raceScreen.replay = false;
raceScreen.replayInputShown = false;
raceScreen.replayValues = [0, 0, 0, 0, false, false];
raceScreen.following = ui.label(raceScreen.hud, "following", 6, 40, 164, 600, 28, "$title", ui.colours.dim, "left");
raceScreen.infoBar = raceScreen.clip.createEmptyMovieClip("infoBar", 9);
ui.fill(raceScreen.infoBar, 240, 604, 800, 64, 0x000000, 55);
ui.fill(raceScreen.infoBar, 240, 604, 6, 64, ui.colours.accent, 100);
raceScreen.infoText = ui.label(raceScreen.infoBar, "text", 1, 256, 610, 770, 32, "$title", ui.colours.text, "center");
raceScreen.infoBar._visible = false;
raceScreen.infoFrames = 0;
raceScreen.secret = ui.label(raceScreen.clip, "secret", 11, 0, 300, 1280, 40, "$title", ui.colours.good, "center");
raceScreen.secretFrames = 0;
raceScreen.loading = raceScreen.clip.createEmptyMovieClip("loading", 10);
ui.backdrop(raceScreen.loading, "back", 1);
raceScreen.loadingText = ui.label(raceScreen.loading, "text", 2, 0, 320, 1280, 48, "$title", ui.colours.text, "center");
raceScreen.pause = raceScreen.clip.createEmptyMovieClip("pause", 20);
ui.fill(raceScreen.pause, 0, 0, 1280, 720, 0x000000, 55);
ui.panel(raceScreen.pause, "panel", 1, 390, 150, 500, 420, 100);
raceScreen.pauseTitle = ui.label(raceScreen.pause, "title", 2, 390, 180, 500, 40, "$title", ui.colours.accent, "center");
raceScreen.pauseRow = MenuManager.buttonRow([
    ui.button(raceScreen.pause, "resume", 3, 465, 270, 350, 64, "", function () { raceScreen.resume(); }),
    ui.button(raceScreen.pause, "restart", 4, 465, 360, 350, 64, "", function () { raceScreen.restart(); }),
    ui.button(raceScreen.pause, "quit", 5, 465, 450, 350, 64, "", function () { raceScreen.quit(); })
], ["Resume", "Restart", "Quit"]);
raceScreen.pauseRow.onBack = function () { raceScreen.resume(); };
raceScreen.paused = false;
raceScreen.countFrames = 0;
raceScreen.loadFailedShown = false;

raceScreen.setLoading = function (shown) {
    this.loading._visible = shown;
    this.hud._visible = !shown;
    this.replayPanel._visible = !shown && this.replay;
    this.loadingStatus = -1;
    this.loadingSuffix = "";
    this.showLoadingText();
};

// "Loading" with the suffix the load reached, and the share done of a download the load waits for
// ("getLoadingStatus", 0..1) while one runs. A new status and a new text are traced.
raceScreen.showLoadingText = function () {
    var text = ui.tr("MENU_GENERAL_LOADING") + this.loadingSuffix;
    if (this.loadingStatus > 0) text += " " + Math.floor(this.loadingStatus * 100) + "%";
    if (text == this.loadingShown) return;
    this.loadingShown = text;
    this.loadingText.show(text);
    trace("Loading screen: " + text);
};

raceScreen.pollLoadingStatus = function () {
    var status = getLoadingStatus();
    if (status == undefined || isNaN(status)) status = 0;
    status = Math.max(0, Math.min(1, status));
    if (status == this.loadingStatus) return;
    this.loadingStatus = status;
    trace("Loading status: " + status);
    this.showLoadingText();
};

raceScreen.enter = function () {
    this.paused = false;
    this.pause._visible = false;
    this.count.show("");
    this.crash.show("");
    this.hideBailout();
    this.hideGhosts();
    this.faultsWarning.show("");
    this.timeWarning.show("");
    this.faults.show("");
    this.time.show("");
    this.checkpoint.show("");
    this.split.show("");
    this.checkpointShown = "";
    this.reachedTime = "";
    this.showReplay();
    this.following.show("");
    this.hideNotices();
    this.pauseTitle.show(ui.tr("MENU_PAUSE_TITLE"));
    this.pauseRow.buttons[0].caption.show(ui.tr("MENU_RESUME"));
    this.pauseRow.buttons[1].caption.show(ui.tr("MENU_RESTART"));
    this.pauseRow.buttons[2].caption.show(ui.tr("MENU_QUIT_RACE"));
};

raceScreen.leave = function () {
    this.paused = false;
    this.pause._visible = false;
    this.hideBailout();
    this.hideGhosts();
};

raceScreen.onAction = function (action, code) {
    if (this.replay && !this.loading._visible && (action == "pause" || code == 27)) {
        this.leaveReplay();
        return;
    }
    if (this.paused) {
        if (action == "pause") this.resume();
        else this.pauseRow.onAction(action);
    } else if ((action == "pause" || code == 27) && !this.loading._visible) {
        this.pauseNow();
    }
};

// The pause menu over the race, the game paused: the pause key, or a lost controller.
raceScreen.pauseNow = function () {
    this.paused = true;
    this.pause._visible = true;
    this.pauseRow.focusAt(0);
    MenuManager.currentMenuName = "Pause";
    pauseGame();
};

raceScreen.closePause = function () {
    this.paused = false;
    this.pause._visible = false;
    MenuManager.currentMenuName = "RaceDisplay";
};

raceScreen.resume = function () {
    this.closePause();
    resumeGame();
};

raceScreen.restart = function () {
    this.closePause();
    this.crash.show("");
    resetTrack("RESET_TRACK_FLAG_START_RECORDING");
    resumeGame();
};

raceScreen.quit = function () {
    this.closePause();
    exitInGame();
    MenuManager.returnToMenus();
};

// A replay watched from the results goes back to them (the ride's result, which a replay does not
// change); any other replay back to the menus.
raceScreen.leaveReplay = function () {
    if (!MenuManager.replayFromResults) {
        this.quit();
        return;
    }
    this.closePause();
    exitInGame();
    resultsScreen.backFromReplay = true;
    MenuManager.show("Results");
};

raceScreen.hideBailout = function () {
    Tweener.removeTweens(this.bailout);
    this.bailout._visible = false;
};

raceScreen.hideGhosts = function () {
    for (var i = 0; i < this.ghostMarkers.length; i++) this.ghostMarkers[i]._visible = false;
};

// The replay's label, and the recorded controls while the game shows them.
raceScreen.showReplay = function () {
    this.replayPanel._visible = this.replay && !this.loading._visible;
    this.replayLabel.show(this.replay ? ui.tr("MENU_REPLAY_LABEL") : "");
    this.replayHint.show(this.replay ? ui.tr(MenuManager.usingPad ? "MENU_REPLAY_LEAVE_PAD" : "MENU_REPLAY_LEAVE") : "");
    this.drawReplayInput();
};

// values: throttle and brake 0..1, lean across and along -1..1, then the two buttons.
raceScreen.drawReplayInput = function () {
    var c = this.replayInput;
    c.clear();
    if (!this.replayInputShown) return;
    var v = this.replayValues;
    var throttle = Math.max(0, Math.min(1, Number(v[0])));
    var brake = Math.max(0, Math.min(1, Number(v[1])));
    var lean = Math.max(-1, Math.min(1, Number(v[2])));
    if (isNaN(throttle)) throttle = 0;
    if (isNaN(brake)) brake = 0;
    if (isNaN(lean)) lean = 0;
    // Throttle and brake: two bars from the middle, brake to the left, throttle to the right.
    ui.fill(c, 450, 92, 380, 16, 0x000000, 60);
    ui.fill(c, 640, 92, Math.round(190 * throttle), 16, ui.colours.good, 100);
    ui.fill(c, 640 - Math.round(190 * brake), 92, Math.round(190 * brake), 16, ui.colours.bad, 100);
    ui.fill(c, 639, 88, 2, 24, ui.colours.text, 100);
    // The lean: a mark on a line.
    ui.fill(c, 450, 131, 380, 2, ui.colours.border, 100);
    ui.fill(c, 634 + Math.round(180 * lean), 122, 12, 20, ui.colours.accent, 100);
    // The two buttons.
    ui.fill(c, 436, 124, 8, 8, v[4] ? ui.colours.accent : ui.colours.border, 100);
    ui.fill(c, 836, 124, 8, 8, v[5] ? ui.colours.accent : ui.colours.border, 100);
};

raceScreen.hideNotices = function () {
    this.infoBar._visible = false;
    this.infoFrames = 0;
    this.secret.show("");
    this.secretFrames = 0;
};

// The info bar's text for the milliseconds given (three seconds for none), at 60 frames a second.
raceScreen.showInfo = function (text, milliseconds) {
    var ms = Number(milliseconds);
    if (isNaN(ms) || ms <= 0) ms = 3000;
    this.infoText.show(text);
    this.infoBar._visible = text != "";
    this.infoFrames = Math.ceil(ms * 60 / 1000);
    trace("Info bar: " + text);
};

// The notices' time passes with the race, not while it is paused or loading.
raceScreen.tickNotices = function () {
    if (this.infoFrames > 0) {
        this.infoFrames--;
        if (this.infoFrames == 0) this.infoBar._visible = false;
    }
    if (this.secretFrames > 0) {
        this.secretFrames--;
        if (this.secretFrames == 0) this.secret.show("");
    }
};

// The counters and the split, each frame of the race; the loading status while loading.
raceScreen.clip.onEnterFrame = function () {
    if (MenuManager.current != raceScreen || raceScreen.paused) return;
    if (raceScreen.loading._visible) {
        raceScreen.pollLoadingStatus();
        return;
    }
    raceScreen.tickNotices();
    var counters = inGameUpdateZorvanCounters();
    if (counters != undefined) {
        raceScreen.faults.show(ui.tr("LB_LABEL_FAULTS") + "  " + counters.score0);
        raceScreen.time.show(ui.tr("LB_LABEL_TIME") + "  " + counters.score1);
    }
    raceScreen.showCheckpoint(getCurrentCheckpointString(), counters, getCheckpointTimeString());
    if (raceScreen.countFrames > 0) {
        raceScreen.countFrames--;
        if (raceScreen.countFrames == 0) raceScreen.count.show("");
    }
};

// The checkpoint as "n / m", and under it the split against the best run when the game has one;
// otherwise the time at which the checkpoint was reached (the race time when its number changed).
raceScreen.showCheckpoint = function (checkpoint, counters, split) {
    var text = checkpoint != undefined ? String(checkpoint) : "";
    if (text != this.checkpointShown) {
        this.reachedTime = this.checkpointShown != "" && text.charAt(0) != "0" && counters != undefined ? counters.score1 : "";
        this.checkpointShown = text;
    }
    this.checkpoint.show(ui.tr("MENU_CHECKPOINT") + "  " + text);
    if (split != undefined && split.string != undefined && split.string != "") {
        this.split.show(split.string);
        this.split.recolour(split.negative ? ui.colours.good : ui.colours.bad);
        return;
    }
    this.split.show(ui.tr("MENU_SPLIT") + "  " + (this.reachedTime != "" ? this.reachedTime : "-"));
    this.split.recolour(ui.colours.dim);
};

// Starts a race of the track object and shows the race display while it loads.
MenuManager.startRace = function (track, replay) {
    MenuManager.raceTrack = track;
    MenuManager.newMedal = undefined;
    MenuManager.toasts.clearAll();
    // No multiplayer race's plate, positions or standings (lobby.as) over a race of one's own.
    mpOverlay.clear();
    raceScreen.replay = replay == true;
    MenuManager.replayFromResults = raceScreen.replay && MenuManager.current == resultsScreen;
    raceScreen.replayInputShown = false;
    raceScreen.loadFailedShown = false;
    // The race needs a bike the catalogue describes: the track's first.
    var bikes = getBikeInfos(track.ID);
    var bike = (bikes != undefined && bikes.length > 0) ? bikes[0].id : 0;
    MenuManager.changeGameState("GAME_STATE_PLAY", replay, track, 0, bike);
    MenuManager.show("RaceDisplay");
    raceScreen.setLoading(true);
};

MenuManager.execute.setInGameLoadingScreen = function (visible) {
    if (MenuManager.current != raceScreen) MenuManager.show("RaceDisplay");
    raceScreen.setLoading(visible);
};

MenuManager.execute.worldLoadFinished = function () {
    raceScreen.loadingSuffix = " ...";
    raceScreen.showLoadingText();
};

// A failed load, told once whether it came as the load's end or as the track's load result.
raceScreen.loadFailed = function () {
    if (this.loadFailedShown) return;
    this.loadFailedShown = true;
    this.setLoading(false);
    MenuManager.dialog(ui.tr("MENU_LOAD_FAILED_TITLE"), ui.tr("MENU_LOAD_FAILED_TEXT"), [ui.tr("MENU_OK")], function () {
        MenuManager.changeGameState("GAME_STATE_MENUS");
        MenuManager.returnToMenus();
    });
};

MenuManager.execute.loadFinished = function (failed) {
    if (failed == 1) {
        raceScreen.loadFailed();
        return;
    }
    if (MenuManager.current != raceScreen) MenuManager.show("RaceDisplay");
    raceScreen.setLoading(false);
};

MenuManager.execute.showStartCount = function (count, flag) {
    if (MenuManager.current != raceScreen) return;
    raceScreen.count.show(count > 0 ? String(count) : ui.tr("MENU_GO"));
    raceScreen.countFrames = count > 0 ? 0 : 60;
};

MenuManager.execute.showCrashInfo = function () {
    raceScreen.crash.show(ui.tr("MENU_CRASHED"));
};

MenuManager.execute.hideCrashInfo = function () {
    raceScreen.crash.show("");
};

MenuManager.execute.trackResetFinished = function (flag) {
    raceScreen.crash.show("");
    raceScreen.hideBailout();
};

// A bike reset (a restart, back to a checkpoint, a respawn after a crash): the crash note and the
// bail-out sprite belong to the run before it.
MenuManager.execute.bikeResetCalled = function () {
    raceScreen.crash.show("");
    raceScreen.hideBailout();
};

// The track's load result, at once: a failure while the race display waits for the track.
MenuManager.execute.sendTrackLoadResult = function (succeeded) {
    trace("Track load result: " + (succeeded ? "loaded" : "failed"));
    if (!succeeded && MenuManager.current == raceScreen && raceScreen.loading._visible) raceScreen.loadFailed();
};

// The game shows them when it plays a recording back: whoever started the race (the menus, or a
// run the game starts itself), the race shown is a replay and says so until the next race starts.
MenuManager.execute.setReplayButtonsVisibility = function (visible) {
    raceScreen.replayInputShown = visible == true;
    trace("Replay controls: " + (raceScreen.replayInputShown ? "shown" : "hidden"));
    if (raceScreen.replayInputShown && !raceScreen.replay) {
        raceScreen.replay = true;
        raceScreen.showReplay();
        return;
    }
    raceScreen.drawReplayInput();
};

// [throttle, brake, lean across, lean along, button, button] as the recording holds them.
MenuManager.execute.updateReplayButtons = function (values) {
    if (values == undefined || values.length < 6) return;
    raceScreen.replayValues = values;
    raceScreen.drawReplayInput();
};

// The pad or the keyboard took over: the replay tells the leave key of the one in use.
raceScreen.onInputDeviceChanged = function () {
    this.showReplay();
};

// The sprite {type: 0 bail-out, 1 crash; x, y in the 1280x720 screen}, centred on the point and
// kept on the screen and off the crash line, shown at once and faded out over a second.
MenuManager.execute.showInGameBailoutSprite = function (sprite) {
    if (sprite == undefined || MenuManager.current != raceScreen) return;
    var text = ui.tr(sprite.type == 0 ? "MENU_BAILOUT_SPRITE" : "MENU_CRASH_SPRITE");
    var x = Number(sprite.x);
    var y = Number(sprite.y);
    if (isNaN(x)) x = 640;
    if (isNaN(y)) y = 360;
    var clip = raceScreen.bailout;
    Tweener.removeTweens(clip);
    clip._x = Math.max(110, Math.min(1280 - 110, x));
    clip._y = Math.max(110, Math.min(720 - 110, y));
    // Never over the crash line (420 to 484), even grown to 130 % as it fades: above it.
    if (clip._y + 143 > 420 && clip._y - 143 < 484) clip._y = 420 - 145;
    clip._alpha = 100;
    clip._xscale = 100;
    clip._yscale = 100;
    clip._visible = true;
    raceScreen.bailoutText.show(text);
    Tweener.addTween(clip, {_alpha: 0, _xscale: 130, _yscale: 130, time: 1, delay: 0.25, transition: "easeInQuad",
                            onComplete: function () { raceScreen.bailout._visible = false; }});
    trace("Bailout sprite: " + text);
};

// The warnings stay shown; the urgent ones in the warning colour, the others in the accent.
MenuManager.execute.showFaultsLeftWarningMessage = function (text, urgent) {
    raceScreen.faultsWarning.show(text);
    raceScreen.faultsWarning.recolour(urgent ? ui.colours.bad : ui.colours.accent);
};

MenuManager.execute.showTimeLeftWarningMessage = function (text, urgent) {
    raceScreen.timeWarning.show(text);
    raceScreen.timeWarning.recolour(urgent ? ui.colours.bad : ui.colours.accent);
};

// The ghosts' names, types and icons, by marker slot; an empty list leaves the markers nameless.
MenuManager.execute.setInGameGhostPlayerNames = function (names) {
    raceScreen.ghostNames = names != undefined ? names : [];
    for (var i = 0; i < raceScreen.ghostMarkers.length; i++) {
        var entry = raceScreen.ghostNames[i];
        var marker = raceScreen.ghostMarkers[i];
        var type = entry != undefined ? Number(entry.type) : 2;
        if (isNaN(type) || type < 0 || type > 2) type = 2;
        raceScreen.drawPointer(marker, raceScreen.ghostColours[type]);
        marker.name.show(entry != undefined ? String(entry.name) : "");
        marker.name.recolour(raceScreen.ghostColours[type]);
    }
};

// The markers of the frame: {"0": {playerId, active, x, y, scale, alpha, rot}, ...}; a slot the
// object leaves out is hidden.
MenuManager.execute.updateInGameGhostIndicators = function (markers) {
    if (markers == undefined || MenuManager.current != raceScreen) return;
    for (var i = 0; i < raceScreen.ghostMarkers.length; i++) {
        var marker = raceScreen.ghostMarkers[i];
        var sent = markers[String(i)];
        if (sent == undefined || sent.active != 1) {
            marker._visible = false;
            continue;
        }
        if (marker.colour == undefined) raceScreen.drawPointer(marker, raceScreen.ghostColours[2]);
        marker._x = Number(sent.x);
        marker._y = Number(sent.y);
        marker.pointer._rotation = Number(sent.rot);
        // The pointer grows and shrinks with the distance; the name keeps its size.
        var scale = Math.max(40, Math.min(160, Number(sent.scale)));
        marker.pointer._xscale = scale;
        marker.pointer._yscale = scale;
        marker._alpha = Number(sent.alpha);
        marker._visible = true;
    }
};

// The name of the leader the camera follows; an empty name hides the line.
MenuManager.execute.showFollowingLeader = function (name) {
    var text = name != undefined ? String(name) : "";
    raceScreen.following.show(text != "" ? ui.tr("MENU_FOLLOWING_LEADER") + "  " + text : "");
    trace("Following leader: " + text);
};

// A text the game has worded (a respawn, a multiplayer notice) for its milliseconds.
MenuManager.execute.showInfoBar = function (text, milliseconds) {
    raceScreen.showInfo(text != undefined ? String(text) : "", milliseconds);
};

MenuManager.execute.showIngameMessage = function (text) {
    raceScreen.showInfo(text != undefined ? ui.trText(String(text)) : "", 3000);
};

// A secret's notice, an id or the count found ("3 / 20"), for three seconds.
MenuManager.execute.secretFound = function (text) {
    var shown = text != undefined ? ui.trText(String(text)) : "";
    raceScreen.secret.show(shown);
    raceScreen.secretFrames = shown != "" ? 180 : 0;
    trace("Secret found: " + shown);
};

MenuManager.addScreen(raceScreen);
