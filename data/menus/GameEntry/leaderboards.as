// The leaderboards: the career events and their tracks, the filter (Local, Friends, Global) and the
// rows of the chosen track's leaderboard with its labels, and a My stats page with a card per
// compared player. Up and down move between the choices on the left; left and right change the
// event, the track or the filter ("eventSelected", "trackSelectionChanged", "startLBFetch"); accept
// on My stats opens its page. Rows not at hand yet (the back end still loading, or not answering)
// show as placeholders with their ranks; the player's own row is lit.

var lbScreen = {name: "Leaderboards"};
lbScreen.clip = MenuManager.createEmptyMovieClip("leaderboards", MenuManager.nextScreenDepth());
ui.backdrop(lbScreen.clip, "back", 1);
lbScreen.heading = ui.label(lbScreen.clip, "heading", 2, 80, 30, 1120, 48, "$title", ui.colours.text, "left");
// The choices: a row each, the value between arrows on up to two lines (an event's name is long).
lbScreen.choicePanel = ui.panel(lbScreen.clip, "choices", 3, 40, 120, 400, 520, 90);
lbScreen.choiceIds = ["event", "track", "filter", "mystats"];
lbScreen.choiceNames = [];
lbScreen.choiceValues = [];
lbScreen.choiceStep = 130;
lbScreen.choiceLit = lbScreen.choicePanel.createEmptyMovieClip("lit", 1);
ui.fill(lbScreen.choiceLit, 1, 0, 398, lbScreen.choiceStep - 2, ui.colours.focus, 100);
ui.fill(lbScreen.choiceLit, 1, 0, 6, lbScreen.choiceStep - 2, ui.colours.accent, 100);
for (var c = 0; c < 4; c++) {
    lbScreen.choiceNames.push(ui.label(lbScreen.choicePanel, "name" + c, 10 + c * 2, 20, 6 + c * lbScreen.choiceStep,
                                       360, 28, "$ui", ui.colours.dim, "left"));
    lbScreen.choiceValues.push(ui.choiceValue(lbScreen.choicePanel, "value" + c, 11 + c * 2, 20,
                                              42 + c * lbScreen.choiceStep, 360));
}
// The table: a header of labels and eight rows of up to four columns.
lbScreen.rowCount = 8;
lbScreen.columnX = [20, 130, 430, 570];
lbScreen.columnW = [100, 290, 130, 190];
lbScreen.columnAlign = ["left", "left", "right", "right"];
lbScreen.table = ui.panel(lbScreen.clip, "table", 4, 460, 120, 780, 520, 90);
lbScreen.meLit = lbScreen.table.createEmptyMovieClip("meLit", 1);
ui.fill(lbScreen.meLit, 1, 0, 778, 52, ui.colours.focus, 100);
ui.fill(lbScreen.meLit, 1, 0, 6, 52, ui.colours.accent, 100);
lbScreen.labels = [];
lbScreen.cells = [];
for (var k = 0; k < 4; k++)
    lbScreen.labels.push(ui.label(lbScreen.table, "label" + k, 10 + k, lbScreen.columnX[k], 12, lbScreen.columnW[k], 28,
                                  "$ui", ui.colours.accent, lbScreen.columnAlign[k]));
for (var r = 0; r < lbScreen.rowCount; r++) {
    var cells = [];
    for (var k2 = 0; k2 < 4; k2++)
        cells.push(ui.label(lbScreen.table, "cell" + r + "_" + k2, 20 + r * 4 + k2, lbScreen.columnX[k2], 64 + r * 52 + 4,
                            lbScreen.columnW[k2], 28, "$ui", ui.colours.text, lbScreen.columnAlign[k2]));
    lbScreen.cells.push(cells);
}
lbScreen.status = ui.label(lbScreen.table, "status", 60, 20, 480, 740, 28, "$ui", ui.colours.dim, "center");
lbScreen.hint = ui.label(lbScreen.clip, "hint", 5, 40, 660, 1200, 28, "$ui", ui.colours.dim, "right");
// My stats: a card per player, the player first.
lbScreen.statsPanel = ui.panel(lbScreen.clip, "stats", 6, 460, 120, 780, 520, 100);
lbScreen.statsLines = [];
for (var s = 0; s < 8; s++)
    lbScreen.statsLines.push(ui.label(lbScreen.statsPanel, "card" + s, 10 + s, 30, 20 + s * 60, 720, 28, "$ui",
                                      s == 0 ? ui.colours.accent : ui.colours.text, "left"));
lbScreen.statsPanel._visible = false;

// The filters in the menus' order, with the fetch's filter numbers.
lbScreen.filters = [{id: "MENU_LB_FILTER_LOCAL", filter: 3}, {id: "MENU_LB_FILTER_FRIENDS", filter: 0},
                    {id: "MENU_LB_FILTER_GLOBAL", filter: 1}];
lbScreen.choice = 0;
lbScreen.eventIndex = 0;
lbScreen.trackIndex = 0;
lbScreen.filterIndex = 0;
lbScreen.events = [];
// The fetch of the shown leaderboard: "loading" until the back end answers, then "done" (rows or
// none) or "failed"; "offline" when it needs the back end and the game is not connected, which is
// said at once. A back end that does not answer within answerBound milliseconds counts as failed.
lbScreen.fetchState = "done";
lbScreen.fetchStarted = 0;
lbScreen.answerBound = 5000;
lbScreen.inStats = false;
lbScreen.leaderboard = 0;
lbScreen.shownRows = [];
lbScreen.shownLabels = [];

// The career events, each with its tracks in career order.
lbScreen.buildEvents = function () {
    var list = [];
    var events = getEventInfos();
    var tracks = getCareerTrackInfos();
    for (var e = 0; events != undefined && e < events.length; e++) {
        var entry = {event: events[e], tracks: []};
        for (var t = 0; tracks != undefined && t < tracks.length; t++)
            if (tracks[t].eventID == events[e].id) entry.tracks.push(tracks[t]);
        if (entry.tracks.length > 0) list.push(entry);
    }
    return list;
};

// The event and track of the career list's focused track, else the first.
lbScreen.placeAtFocusedTrack = function () {
    this.eventIndex = 0;
    this.trackIndex = 0;
    for (var e = 0; e < this.events.length; e++)
        for (var t = 0; t < this.events[e].tracks.length; t++)
            if (this.events[e].tracks[t].id == MenuManager.focusedTrackId) {
                this.eventIndex = e;
                this.trackIndex = t;
                return;
            }
};

lbScreen.currentEvent = function () {
    return this.events[this.eventIndex];
};

// The event's leaderboards become the cached ones.
lbScreen.selectEvent = function () {
    var entry = this.currentEvent();
    if (entry == undefined) return;
    eventSelected(entry.event.id);
    this.selectTrack();
};

lbScreen.selectTrack = function () {
    var entry = this.currentEvent();
    if (entry == undefined) return;
    trackSelectionChanged(this.trackIndex);
    this.leaderboard = Number(getLeaderboardIDforEventTrack(entry.event.id, this.trackIndex));
    this.fetch();
};

lbScreen.fetch = function () {
    this.fetchStarted = getTimer();
    if (this.leaderboard <= 0) {
        this.fetchState = "done";
    } else if (!this.isLocal() && isActiveProfileOnline() != true) {
        this.fetchState = "offline";
        trace("Leaderboard " + this.leaderboard + ": offline");
    } else {
        this.fetchState = "loading";
        startLBFetch(this.leaderboard, this.filters[this.filterIndex].filter);
    }
    this.showRows();
};

lbScreen.isLocal = function () {
    return this.filters[this.filterIndex].filter == 3;
};

// The texts of a row: its text columns in order (rank, name, then the values).
lbScreen.rowTexts = function (columns) {
    var texts = [];
    for (var i = 0; columns != undefined && i < columns.length; i++)
        if (typeof(columns[i]) == "string") texts.push(columns[i]);
    return texts;
};

lbScreen.showRows = function () {
    var labels = this.leaderboard > 0 ? getLBLabels(this.leaderboard) : undefined;
    this.shownLabels = [];
    for (var k = 0; k < 4; k++) {
        var label = labels != undefined && labels[k] != undefined ? String(labels[k]) : "";
        this.shownLabels.push(label);
        this.labels[k].show(label);
    }
    // Offline nothing was fetched: the rows the last fetch left are not this filter's.
    var count = this.leaderboard > 0 && this.fetchState != "offline" ? Number(getLBEntryCount()) : 0;
    if (isNaN(count) || count < 0) count = 0;
    var highlighted = Number(getLBHighlightedRow());
    var top = highlighted >= this.rowCount ? highlighted - this.rowCount + 1 : 0;
    // Without rows from the back end, placeholders with their ranks.
    var placeholders = count == 0 && !this.isLocal() && this.leaderboard > 0;
    this.shownRows = [];
    this.meLit._visible = false;
    for (var r = 0; r < this.rowCount; r++) {
        var index = top + r;
        var texts = [];
        var columns = undefined;
        if (index < count || placeholders) {
            columns = getLBRow(index);
            texts = this.rowTexts(columns);
            if (placeholders || texts[1] == undefined || texts[1] == "")
                texts = [texts[0] != undefined && texts[0] != "" ? texts[0] : String(index + 1), "- - -", "", ""];
        }
        this.shownRows.push(texts.join("|"));
        for (var c = 0; c < 4; c++) this.cells[r][c].show(texts[c] != undefined ? texts[c] : "");
        var me = columns != undefined && !placeholders && columns.me == true;
        if (me) {
            this.meLit._visible = true;
            this.meLit._y = 64 + r * 52;
        }
    }
    var status = "";
    if (this.leaderboard <= 0) status = ui.tr("MENU_LB_NO_TRACK");
    else if (this.fetchState == "offline") status = ui.tr("MENU_LB_OFFLINE");
    else if (this.fetchState == "failed") status = ui.tr("MENU_LB_NO_ANSWER");
    else if (placeholders && this.fetchState == "loading") status = ui.tr("MENU_LB_LOADING");
    else if (count == 0) status = ui.tr("MENU_LB_NO_SCORES");
    this.status.show(status);
    trace("Leaderboard " + this.leaderboard + " filter " + this.filters[this.filterIndex].filter + ": " + count + " rows");
};

lbScreen.showChoices = function () {
    var entry = this.currentEvent();
    var track = entry != undefined ? entry.tracks[this.trackIndex] : undefined;
    var values = [entry != undefined ? entry.event.name : "", track != undefined ? track.name : "",
                  ui.tr(this.filters[this.filterIndex].id), ""];
    var names = ["MENU_LB_EVENT", "MENU_LB_TRACK", "MENU_LB_FILTER", "MENU_LB_MY_STATS"];
    for (var c = 0; c < 4; c++) {
        this.choiceNames[c].show(ui.tr(names[c]));
        this.choiceValues[c].show(c < 3 ? ui.choiceText(values[c]) : "");
    }
    this.choiceLit._y = this.choice * this.choiceStep;
    MenuManager.focusedItem = this.choiceIds[this.choice];
    this.hint.show(ui.tr(this.inStats ? "MENU_LB_STATS_HINT" : "MENU_LB_HINT"));
};

lbScreen.change = function (step) {
    var entry = this.currentEvent();
    if (entry == undefined) return;
    if (this.choice == 0) {
        this.eventIndex = (this.eventIndex + step + this.events.length) % this.events.length;
        this.trackIndex = 0;
        this.selectEvent();
    } else if (this.choice == 1) {
        this.trackIndex = (this.trackIndex + step + entry.tracks.length) % entry.tracks.length;
        this.selectTrack();
    } else if (this.choice == 2) {
        this.filterIndex = (this.filterIndex + step + this.filters.length) % this.filters.length;
        this.fetch();
    }
    this.showChoices();
};

// ---- My stats ----

lbScreen.enterStats = function () {
    this.inStats = true;
    enterMyStats();
    startMyStatsFetch();
    this.statsPanel._visible = true;
    this.showStats();
    this.showChoices();
};

lbScreen.leaveStats = function () {
    this.inStats = false;
    exitMyStats();
    this.statsPanel._visible = false;
    this.showChoices();
};

lbScreen.showStats = function () {
    var counts = getMyStatsCardCount();
    var rows = counts != undefined ? Number(counts.rows) : 0;
    if (isNaN(rows) || rows < 1) rows = 1;
    for (var s = 0; s < this.statsLines.length; s++) {
        var text = "";
        if (s < rows) {
            var card = getMyStatsPreviewCardForRow(s);
            if (card != undefined && card.name != undefined) {
                text = card.name + "   " + ui.tr("MENU_LB_MEDAL_POINTS") + ": " + card.medals;
                if (card.hasGame != true) text = card.name + "   " + ui.tr("MENU_LB_NO_GAME");
            } else if (s == 0) {
                text = ui.tr("MENU_LB_LOADING");
            }
        }
        this.statsLines[s].show(text);
    }
};

// ---- The game's notices ----

MenuManager.execute.onLBLoadStarted = function () {
    if (MenuManager.current == lbScreen) lbScreen.showRows();
};

MenuManager.execute.onPreLBRefresh = function () {
    if (MenuManager.current == lbScreen) lbScreen.showRows();
};

// 0: rows, 1: none, 2: the load failed, 3: cancelled (a newer fetch follows).
MenuManager.execute.onLBCompletion = function (result) {
    var code = Number(result);
    if (lbScreen.fetchState == "loading" && code != 3) lbScreen.fetchState = code == 2 ? "failed" : "done";
    trace("Leaderboard loaded: " + result);
    if (MenuManager.current == lbScreen) lbScreen.showRows();
};

MenuManager.execute.onMyStatsLoadCompletion = function (result) {
    trace("My stats loaded: " + result);
    if (MenuManager.current == lbScreen && lbScreen.inStats) lbScreen.showStats();
};

// ---- The screen ----

lbScreen.enter = function () {
    this.heading.show(ui.tr("MENU_LB_TITLE"));
    this.events = this.buildEvents();
    this.placeAtFocusedTrack();
    this.choice = 0;
    // Local scores without a connection, the friends' with one.
    this.filterIndex = isActiveProfileOnline() == true ? 1 : 0;
    this.inStats = false;
    this.statsPanel._visible = false;
    this.selectEvent();
    this.showChoices();
};

lbScreen.leave = function () {
    if (this.inStats) exitMyStats();
    this.inStats = false;
};

lbScreen.onAction = function (action) {
    if (this.inStats) {
        if (action == "back" || action == "accept") this.leaveStats();
        return;
    }
    if (action == "up") this.choice = (this.choice + 3) % 4;
    else if (action == "down") this.choice = (this.choice + 1) % 4;
    else if (action == "left") this.change(-1);
    else if (action == "right") this.change(1);
    else if (action == "accept" && this.choice == 3) this.enterStats();
    else if (action == "back") {
        MenuManager.goBack();
        return;
    }
    this.showChoices();
};

lbScreen.clip.onEnterFrame = function () {
    var screen = lbScreen;
    if (MenuManager.current != screen || screen.fetchState != "loading") return;
    if (getTimer() - screen.fetchStarted < screen.answerBound) return;
    screen.fetchState = "failed";
    trace("Leaderboard " + screen.leaderboard + ": no answer");
    screen.showRows();
};

MenuManager.addScreen(lbScreen);
