// The career track list: the tracks of every event in career order, each with its medal as the
// menus show medals (MenuManager.shownMedal); a locked event or track shows greyed and cannot be
// chosen. The focused track is preloaded ("preloadTrack") and kept as MenuManager.focusedTrackId;
// the panel below tells its event, its difficulty by name and what the next medal asks (bronze
// for finishing it, then the limits "getNextMedalLimits" gives). Choosing starts it
// ("changeGameState" PLAY). When the focus enters a track of another event, that event becomes the
// selected one ("eventSelected"), so that a track chosen here races in its event.

var trackScreen = {name: "TrackList"};
trackScreen.clip = MenuManager.createEmptyMovieClip("tracks", MenuManager.nextScreenDepth());
ui.backdrop(trackScreen.clip, "back", 1);
trackScreen.heading = ui.label(trackScreen.clip, "heading", 2, 80, 40, 1120, 48, "$title", ui.colours.text, "left");
trackScreen.list = ui.list(trackScreen.clip, "list", 3, 80, 130, 1120, 64, 6);
trackScreen.info = ui.panel(trackScreen.clip, "info", 4, 80, 530, 1120, 150, 90);
trackScreen.event = ui.label(trackScreen.info, "event", 1, 24, 12, 700, 28, "$ui", ui.colours.dim, "left");
trackScreen.difficulty = ui.label(trackScreen.info, "difficulty", 2, 720, 12, 376, 28, "$ui", ui.colours.dim, "right");
trackScreen.limits = ui.label(trackScreen.info, "limits", 3, 24, 60, 1072, 28, "$ui", ui.colours.text, "left");
trackScreen.hint = ui.label(trackScreen.info, "hint", 4, 24, 100, 1072, 28, "$ui", ui.colours.accent, "right");
trackScreen.savedFocus = 0;
trackScreen.selectedEvent = undefined;

// One row per career track: {text, detail, locked, track, event}.
trackScreen.buildItems = function () {
    var items = [];
    var events = getEventInfos();
    var tracks = getCareerTrackInfos();
    for (var e = 0; events != undefined && e < events.length; e++) {
        var event = events[e];
        var eventLocked = isEventLocked(event.id) != 0;
        var index = 0;
        for (var t = 0; tracks != undefined && t < tracks.length; t++) {
            var track = tracks[t];
            if (track.eventID != event.id) continue;
            var locked = eventLocked || isEventTrackLocked(event.id, index) != 0;
            index++;
            var medal = MenuManager.shownMedal(getTrackMedal(track.id));
            var detail = locked ? ui.tr("MENU_LOCKED") : (medal >= 0 ? ui.tr("MEDAL_NAME_" + medal) : "");
            items.push({text: track.name, detail: detail, locked: locked, track: track, event: event});
        }
    }
    return items;
};

trackScreen.list.onFocus = function (item, index) {
    MenuManager.focusedTrackId = item.track.id;
    if (trackScreen.selectedEvent != item.event.id) {
        trackScreen.selectedEvent = item.event.id;
        eventSelected(item.event.id);
    }
    preloadTrack({isUserCreated: false, ID: item.track.id});
    trackScreen.event.show(item.event.name);
    trackScreen.difficulty.show(ui.tr("MENU_DIFFICULTY") + ": " + trackScreen.difficultyName(item.track.difficulty));
    trackScreen.limits.show(trackScreen.nextMedalText(item.track.id));
    trackScreen.hint.show(item.locked ? ui.tr("MENU_TRACK_LOCKED_HINT") : ui.tr("MENU_TRACK_CHOOSE_HINT"));
};

// The catalogue's difficulties count from 0 (beginner).
trackScreen.difficultyNames = ["RACE_DIFFICULTY_BEGINNER", "RACE_DIFFICULTY_EASY", "RACE_DIFFICULTY_MEDIUM",
                               "RACE_DIFFICULTY_HARD", "RACE_DIFFICULTY_REALHARD"];
trackScreen.difficultyName = function (difficulty) {
    var id = trackScreen.difficultyNames[Number(difficulty)];
    return id != undefined ? ui.tr(id) : String(difficulty);
};

// What the next medal asks: bronze for a finish; the next medal's limits; nothing more once the
// best medal open to the player is held.
trackScreen.nextMedalText = function (trackId) {
    var medal = MenuManager.shownMedal(getTrackMedal(trackId));
    if (medal < 0) return ui.tr("MENU_NEXT_MEDAL") + " (" + ui.tr("MEDAL_NAME_0") + "): " + ui.tr("MENU_NEXT_MEDAL_FINISH");
    var limits = medal < 2 || isPlatinumOpen() == true ? getNextMedalLimits(trackId) : undefined;
    if (limits == undefined || limits.length == 0) return ui.tr("MENU_BEST_MEDAL_HELD");
    var text = ui.tr("MENU_NEXT_MEDAL") + " (" + ui.tr("MEDAL_NAME_" + (medal + 1)) + "): ";
    for (var i = 0; i < limits.length; i++) text += (i == 0 ? "" : ", ") + limits[i].label + " " + limits[i].value;
    return text;
};

trackScreen.list.onChoose = function (item, index) {
    if (item.locked) return;
    MenuManager.startRace({isUserCreated: false, ID: item.track.id}, false);
};

trackScreen.list.onBack = function () {
    MenuManager.goBack();
};

trackScreen.enter = function () {
    this.heading.show(ui.tr("MENU_TRACKS_TITLE"));
    this.list.setItems(this.buildItems(), this.savedFocus);
};

trackScreen.leave = function () {
    this.savedFocus = this.list.focus;
};

trackScreen.onAction = function (action) {
    this.list.onAction(action);
};

trackScreen.getState = function () {
    return {focus: MenuManager.current == this ? this.list.focus : this.savedFocus};
};

trackScreen.setState = function (values) {
    if (values.focus != undefined) this.savedFocus = values.focus;
};

MenuManager.addScreen(trackScreen);
