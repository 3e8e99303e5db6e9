// The results: shown when the game reports the finish ("showFinishDialog", for a user track
// "showUserTrackFinishDialog"). It tells whether the
// run finished, its rows ("getResultString") and the two scores ("getScoreString"), the medal (a
// new one as the game's notice gives it, else the track's best so far), and offers
// Retry (the track again), Replay (the run just recorded played back) and Menu (the track list).
// The result's saving dialog shows while the game saves the run.

var resultsScreen = {name: "Results"};
resultsScreen.clip = MenuManager.createEmptyMovieClip("results", MenuManager.nextScreenDepth());
ui.fill(resultsScreen.clip, 0, 0, 1280, 720, 0x000000, 50);
// The panel leaves the right of the screen to the toasts.
resultsScreen.panel = ui.panel(resultsScreen.clip, "panel", 1, 80, 80, 700, 560, 95);
resultsScreen.heading = ui.label(resultsScreen.panel, "heading", 1, 0, 24, 700, 48, "$title", ui.colours.accent, "center");
resultsScreen.trackName = ui.label(resultsScreen.panel, "trackName", 2, 0, 96, 700, 28, "$ui", ui.colours.dim, "center");
resultsScreen.labels = [];
resultsScreen.values = [];
for (var r = 0; r < 2; r++) {
    resultsScreen.labels.push(ui.label(resultsScreen.panel, "label" + r, 10 + r * 2, 60, 180 + r * 64, 280, 32, "$ui",
                                       ui.colours.dim, "left"));
    resultsScreen.values.push(ui.label(resultsScreen.panel, "value" + r, 11 + r * 2, 340, 180 + r * 64, 300, 32, "$title",
                                       ui.colours.text, "right"));
}
resultsScreen.scoreLine = ui.label(resultsScreen.panel, "scoreLine", 19, 0, 320, 700, 36, "$title", ui.colours.text, "center");
resultsScreen.medal = ui.label(resultsScreen.panel, "medal", 21, 0, 320, 700, 36, "$title", ui.colours.accent, "center");
resultsScreen.saving = ui.label(resultsScreen.panel, "saving", 20, 0, 396, 700, 28, "$ui", ui.colours.dim, "center");
resultsScreen.row = MenuManager.buttonRow([
    ui.button(resultsScreen.panel, "retry", 30, 30, 450, 200, 64, "", function () { resultsScreen.retry(); }),
    ui.button(resultsScreen.panel, "replay", 31, 250, 450, 200, 64, "", function () { resultsScreen.replay(); }),
    ui.button(resultsScreen.panel, "menu", 32, 470, 450, 200, 64, "", function () { resultsScreen.toMenu(); })
], ["Retry", "Replay", "Menu"]);
resultsScreen.failed = false;

resultsScreen.enter = function () {
    // Back from a replay of the run, the run's result stands as it was shown (the game's scores
    // are then those of the replay's ride so far).
    var back = this.backFromReplay == true;
    this.backFromReplay = false;
    this.row.focusAt(0);
    if (back) return;
    this.heading.show(ui.tr(this.failed ? "MENU_RESULTS_FAILED" : "MENU_RESULTS_FINISHED"));
    var track = MenuManager.raceTrack != undefined ? getTrackInfo(MenuManager.raceTrack.ID) : undefined;
    this.trackName.show(track != undefined ? track.name : "");
    var rows = getResultString();
    for (var r = 0; r < 2; r++) {
        var row = rows != undefined ? rows[r] : undefined;
        this.labels[r].show(row != undefined && row.label != undefined ? row.label : "");
        this.values[r].show(row != undefined ? row.value : "");
    }
    this.saving.show("");
    this.row.buttons[0].caption.show(ui.tr("MENU_RETRY"));
    this.row.buttons[1].caption.show(ui.tr("MENU_REPLAY"));
    this.row.buttons[2].caption.show(ui.tr("MENU_BACK_TO_MENU"));
    // A run without its score rows (not finished) still tells its two scores as the game words them.
    var first = getScoreString(0);
    var second = getScoreString(1);
    var scores = (first != undefined ? first : "") + "   " + (second != undefined ? second : "");
    this.finished = !(rows == undefined || rows.length < 2);
    this.scoreLine.show(this.finished ? "" : scores);
    this.showMedal();
};

// "New medal: Gold" for a medal this run won; "Medal: Gold" for the best one held before.
resultsScreen.showMedal = function () {
    var text = "";
    var track = MenuManager.raceTrack;
    if (this.finished && !this.failed) {
        if (MenuManager.newMedal != undefined && MenuManager.newMedal.medal >= 0) {
            text = ui.tr("MENU_NEW_MEDAL") + ": " + ui.tr("MEDAL_NAME_" + MenuManager.newMedal.medal);
        } else if (track != undefined) {
            var held = MenuManager.shownMedal(getTrackMedal(track.ID));
            if (held >= 0) text = ui.tr("MENU_MEDAL") + ": " + ui.tr("MEDAL_NAME_" + held);
        }
    }
    this.medal.show(text);
    trace("Results medal: " + text);
};

resultsScreen.onNewMedal = function () {
    this.showMedal();
};

resultsScreen.leave = function () {};

resultsScreen.onAction = function (action) {
    if (action == "back") this.toMenu();
    else this.row.onAction(action);
};

resultsScreen.retry = function () {
    MenuManager.startRace(MenuManager.raceTrack, false);
};

resultsScreen.replay = function () {
    MenuManager.startRace(MenuManager.raceTrack, true);
};

resultsScreen.toMenu = function () {
    MenuManager.changeGameState("GAME_STATE_MENUS");
    MenuManager.returnToMenus();
};

MenuManager.execute.showFinishDialog = function (value, failure, text) {
    resultsScreen.failed = failure != 0;
    menuMovingToResults();
    MenuManager.show("Results");
};

// A user track's finish: the results as for a career track, and whether its score was saved.
MenuManager.execute.showUserTrackFinishDialog = function (saved, failure) {
    resultsScreen.failed = failure != 0;
    menuMovingToResults();
    MenuManager.show("Results");
    resultsScreen.saving.show(saved == true ? ui.tr("MENU_RESULT_SAVED") : "");
};

MenuManager.execute.hideFinishDialog = function (value) {
    resultsScreen.saving.show("");
};

MenuManager.execute.showFinishSavingDialog = function (state) {
    resultsScreen.saving.show(ui.tr("MENU_SAVING_RESULT"));
};

MenuManager.execute.updateFinishSavingDialogState = function (state) {
    resultsScreen.saving.show(ui.tr(state == 0 ? "MENU_SAVING_RESULT" : "MENU_RESULT_SAVED"));
};

MenuManager.addScreen(resultsScreen);
