// The track hub: the players' shared tracks. On the left the category (a feed of the sharing
// service), a tag and a search field; on the right the tracks of the feed or of the last search,
// each with its screenshot. Choosing a track opens its details (the screenshot, the creator, the
// description, rating and downloads as the sharing service tells them) with Download, Play,
// Leaderboard, Rate and Report; the leaderboard page lists the track's rows, and a row with a
// replay loads it. Names and descriptions come from other players: they go into plain fields.

var hubScreen = {name: "Track hub"};
hubScreen.clip = MenuManager.createEmptyMovieClip("trackhub", MenuManager.nextScreenDepth());
ui.backdrop(hubScreen.clip, "back", 1);
hubScreen.heading = ui.label(hubScreen.clip, "heading", 2, 80, 30, 800, 48, "$title", ui.colours.text, "left");
hubScreen.connection = ui.label(hubScreen.clip, "connection", 3, 840, 44, 400, 28, "$ui", ui.colours.dim, "right");
hubScreen.hint = ui.label(hubScreen.clip, "hint", 4, 40, 664, 1200, 28, "$ui", ui.colours.dim, "right");

// ---- The choices on the left ----
// Each choice a row: its name, and its value between arrows on up to two lines (a category's
// name is long); the search row's field has a dark face of its own over the row's light.
hubScreen.choiceStep = 130;
hubScreen.choicePanel = ui.panel(hubScreen.clip, "choices", 5, 40, 110, 380, 3 * hubScreen.choiceStep, 90);
hubScreen.choiceLit = hubScreen.choicePanel.createEmptyMovieClip("lit", 1);
ui.fill(hubScreen.choiceLit, 1, 0, 378, hubScreen.choiceStep - 2, ui.colours.focus, 100);
ui.fill(hubScreen.choiceLit, 1, 0, 6, hubScreen.choiceStep - 2, ui.colours.accent, 100);
hubScreen.choiceNames = [];
hubScreen.choiceValues = [];
for (var hc = 0; hc < 3; hc++) {
    hubScreen.choiceNames.push(ui.label(hubScreen.choicePanel, "name" + hc, 10 + hc * 2, 20,
                                        6 + hc * hubScreen.choiceStep, 340, 28, "$ui", ui.colours.dim, "left"));
    if (hc < 2)
        hubScreen.choiceValues.push(ui.choiceValue(hubScreen.choicePanel, "value" + hc, 11 + hc * 2, 20,
                                                   42 + hc * hubScreen.choiceStep, 340));
}
hubScreen.searchFace = hubScreen.choicePanel.createEmptyMovieClip("searchFace", 2);
ui.fill(hubScreen.searchFace, 20, 2 * hubScreen.choiceStep + 48, 340, 44, 0x000000, 50);
hubScreen.search = ui.createTextInput(hubScreen.choicePanel, "search", 30, 26, 2 * hubScreen.choiceStep + 50, 330, 44,
                                      40);
hubScreen.search.look = ui.format("$ui", 28, ui.colours.text, "left");
hubScreen.search.onChanged = function () {
    this.setTextFormat(this.look);
};
hubScreen.status = ui.paragraph(hubScreen.clip, "status", 6, 40, 3 * hubScreen.choiceStep + 126, 380, 130, 28,
                                ui.colours.dim, "left");

// ---- The results on the right: five rows, each with its screenshot ----
hubScreen.rowCount = 5;
hubScreen.results = ui.panel(hubScreen.clip, "results", 7, 440, 110, 800, 540, 90);
hubScreen.resultLit = hubScreen.results.createEmptyMovieClip("lit", 1);
ui.fill(hubScreen.resultLit, 1, 0, 798, 108, ui.colours.focus, 100);
ui.fill(hubScreen.resultLit, 1, 0, 6, 108, ui.colours.accent, 100);
hubScreen.rows = [];
for (var hr = 0; hr < hubScreen.rowCount; hr++) {
    var row = {};
    // The screenshot goes on a clear clip over a black face.
    row.face = hubScreen.results.createEmptyMovieClip("face" + hr, 2 + hr);
    ui.fill(row.face, 16, hr * 108 + 9, 160, 90, 0x000000, 100);
    row.shot = hubScreen.results.createEmptyMovieClip("shot" + hr, 10 + hr * 4);
    ui.fill(row.shot, 0, 0, 160, 90, 0x000000, 0);
    row.shot._x = 16;
    row.shot._y = hr * 108 + 9;
    row.name = ui.label(hubScreen.results, "name" + hr, 11 + hr * 4, 196, hr * 108 + 8, 580, 28, "$ui", ui.colours.text,
                        "left");
    row.detail = ui.label(hubScreen.results, "detail" + hr, 12 + hr * 4, 196, hr * 108 + 56, 580, 28, "$ui",
                          ui.colours.dim, "left");
    row.missing = ui.label(hubScreen.results, "missing" + hr, 13 + hr * 4, 16, hr * 108 + 32, 160, 28, "$ui",
                           ui.colours.locked, "center");
    hubScreen.rows.push(row);
}

// ---- The details of one track ----
hubScreen.details = ui.panel(hubScreen.clip, "details", 8, 440, 110, 800, 540, 100);
hubScreen.detailFace = hubScreen.details.createEmptyMovieClip("face", 9);
ui.fill(hubScreen.detailFace, 24, 24, 320, 180, 0x000000, 100);
hubScreen.detailShot = hubScreen.details.createEmptyMovieClip("shot", 10);
ui.fill(hubScreen.detailShot, 0, 0, 320, 180, 0x000000, 0);
hubScreen.detailShot._x = 24;
hubScreen.detailShot._y = 24;
hubScreen.detailName = ui.label(hubScreen.details, "name", 2, 368, 24, 410, 32, "$title", ui.colours.accent, "left");
hubScreen.detailCreator = ui.label(hubScreen.details, "creator", 3, 368, 84, 410, 28, "$ui", ui.colours.text, "left");
hubScreen.detailRating = ui.label(hubScreen.details, "rating", 4, 368, 130, 410, 28, "$ui", ui.colours.dim, "left");
hubScreen.detailDownloads = ui.label(hubScreen.details, "downloads", 5, 368, 176, 410, 28, "$ui", ui.colours.dim, "left");
hubScreen.detailDescription = ui.paragraph(hubScreen.details, "description", 6, 24, 224, 752, 120, 28, ui.colours.text, "left");
hubScreen.detailTags = ui.label(hubScreen.details, "tags", 7, 24, 352, 752, 28, "$ui", ui.colours.dim, "left");
hubScreen.detailStatus = ui.label(hubScreen.details, "status", 8, 24, 398, 752, 28, "$ui", ui.colours.accent, "left");
hubScreen.buttons = MenuManager.buttonRow([
    ui.button(hubScreen.details, "download", 20, 24, 452, 180, 64, "", function () { hubScreen.download(); }),
    ui.button(hubScreen.details, "play", 21, 216, 452, 120, 64, "", function () { hubScreen.play(); }),
    ui.button(hubScreen.details, "leaderboard", 22, 348, 452, 136, 64, "", function () { hubScreen.openLeaderboard(); }),
    ui.button(hubScreen.details, "rate", 23, 496, 452, 136, 64, "", function () { hubScreen.rate(); }),
    ui.button(hubScreen.details, "report", 24, 644, 452, 136, 64, "", function () { hubScreen.report(); })
], ["Download", "Play", "Leaderboard", "Rate", "Report"]);
hubScreen.details._visible = false;

// ---- The track's leaderboard ----
hubScreen.board = ui.panel(hubScreen.clip, "board", 9, 440, 110, 800, 540, 100);
hubScreen.boardTitle = ui.label(hubScreen.board, "title", 1, 24, 16, 752, 32, "$title", ui.colours.accent, "left");
hubScreen.boardLit = hubScreen.board.createEmptyMovieClip("lit", 2);
ui.fill(hubScreen.boardLit, 1, 0, 798, 48, ui.colours.focus, 100);
ui.fill(hubScreen.boardLit, 1, 0, 6, 48, ui.colours.accent, 100);
hubScreen.boardColumnX = [24, 120, 470, 630];
hubScreen.boardColumnW = [90, 340, 150, 150];
hubScreen.boardAlign = ["left", "left", "right", "right"];
hubScreen.boardLabels = [];
hubScreen.boardCells = [];
for (var bk = 0; bk < 4; bk++)
    hubScreen.boardLabels.push(ui.label(hubScreen.board, "label" + bk, 3 + bk, hubScreen.boardColumnX[bk], 70,
                                        hubScreen.boardColumnW[bk], 28, "$ui", ui.colours.accent, hubScreen.boardAlign[bk]));
for (var br = 0; br < 8; br++) {
    var line = [];
    for (var bc = 0; bc < 4; bc++)
        line.push(ui.label(hubScreen.board, "cell" + br + "_" + bc, 10 + br * 4 + bc, hubScreen.boardColumnX[bc],
                           116 + br * 48, hubScreen.boardColumnW[bc], 28, "$ui", ui.colours.text, hubScreen.boardAlign[bc]));
    hubScreen.boardCells.push(line);
}
hubScreen.boardStatus = ui.label(hubScreen.board, "status", 60, 24, 496, 752, 28, "$ui", ui.colours.dim, "left");
hubScreen.board._visible = false;

// ---- State ----
// page: "list", "details" or "board"; choice: 0 category, 1 tag, 2 search, 3 the results.
hubScreen.page = "list";
hubScreen.choice = 0;
hubScreen.categories = [];
hubScreen.tags = [];
hubScreen.categoryIndex = 0;
hubScreen.tagIndex = -1;
hubScreen.feeds = {};
hubScreen.tracks = [];
hubScreen.shown = "feed";
hubScreen.focus = 0;
hubScreen.top = 0;
hubScreen.track = undefined;
hubScreen.boardRows = [];
hubScreen.boardFocus = 0;
hubScreen.rating = 5;
hubScreen.online = true;
hubScreen.unfocusSearch = false;

hubScreen.search.onEnter = function (text) {
    hubScreen.unfocusSearch = true;
    hubScreen.startSearch(text);
};
hubScreen.search.onCancel = function () {
    hubScreen.showChoices();
};
// The search field gives up its focus the frame after Enter, so that no screen action comes of the
// key that ended the typing.
hubScreen.clip.onEnterFrame = function () {
    if (!hubScreen.unfocusSearch) return;
    hubScreen.unfocusSearch = false;
    Selection.setFocus(null);
    hubScreen.showChoices();
};

hubScreen.category = function () {
    return this.categories[this.categoryIndex];
};

hubScreen.showChoices = function () {
    var category = this.category();
    this.choiceNames[0].show(ui.tr("MENU_HUB_CATEGORY"));
    this.choiceValues[0].show(ui.choiceText(category != undefined ? category.name : ""));
    this.choiceNames[1].show(ui.tr("MENU_HUB_TAG"));
    var tag = this.tagIndex >= 0 ? this.tags[this.tagIndex] : ui.tr("MENU_HUB_ANY_TAG");
    this.choiceValues[1].show(ui.choiceText(tag));
    this.choiceNames[2].show(ui.tr("MENU_HUB_SEARCH"));
    this.choiceLit._visible = this.page == "list" && this.choice < 3;
    this.choiceLit._y = this.choice * this.choiceStep;
    this.resultLit._visible = this.page == "list" && this.choice == 3 && this.tracks.length > 0;
    this.resultLit._y = (this.focus - this.top) * 108;
    var ids = ["category", "tag", "search", "results"];
    if (this.page == "list") MenuManager.focusedItem = ids[this.choice];
    var hint = "MENU_HUB_HINT";
    if (this.search.hasFocus) hint = "MENU_HUB_TYPE_HINT";
    else if (this.page != "list") hint = "MENU_HUB_DETAILS_HINT";
    this.hint.show(ui.tr(hint));
};

// ---- Feeds and searches ----

hubScreen.showFeed = function () {
    var category = this.category();
    this.shown = "feed";
    var tracks = category != undefined ? this.feeds[String(category.id)] : undefined;
    if (tracks == undefined) {
        this.setTracks([]);
        this.status.show(ui.tr("MENU_HUB_LOADING"));
        if (category != undefined) loadTracksForOnlineFeed(category.id);
    } else {
        this.setTracks(tracks);
        this.status.show(tracks.length == 0 ? ui.tr("MENU_HUB_NO_TRACKS") : "");
    }
};

hubScreen.startSearch = function (text) {
    this.shown = "search";
    this.searching = true;
    this.setTracks([]);
    this.status.show(ui.tr("MENU_HUB_SEARCHING"));
    // Every mode and difficulty, the tag, the text, sorted by rating over any time.
    startUserTrackOnlineSearch([-1, -1, this.tagIndex, String(text), 0, 0, ""]);
    trace("Track hub search: " + text);
};

hubScreen.setTracks = function (tracks) {
    this.tracks = tracks;
    this.focus = 0;
    this.top = 0;
    if (this.choice == 3 && tracks.length == 0) this.choice = 2;
    this.drawRows();
};

// The rows on screen, each track's screenshot asked for.
hubScreen.drawRows = function () {
    var visible = [];
    for (var r = 0; r < this.rowCount; r++) {
        var row = this.rows[r];
        var track = this.tracks[this.top + r];
        row.track = track;
        row.shot._visible = track != undefined;
        row.face._visible = track != undefined;
        row.shot.hasTexture = false;
        clearSwfTexture(row.shot);
        row.missing.show("");
        if (track == undefined) {
            row.name.show("");
            row.detail.show("");
            continue;
        }
        visible.push(this.screenshotEntry(track));
        row.name.show(track.name);
        row.detail.show(track.creator + "   " + track.rating + " / 5   " + track.downloads + " " +
                        ui.tr("MENU_HUB_DOWNLOADS_SHORT"));
    }
    if (visible.length > 0) setVisibleUserTrackScreenshots(visible);
    this.showChoices();
};

// A track as the screenshot requests name it: an online track by its online id (a text), one of
// the player's own by its local id.
hubScreen.screenshotEntry = function (track) {
    var online = track.onlineId != undefined && String(track.onlineId) != "0";
    return {id: online ? String(track.onlineId) : track.id};
};

hubScreen.ratingText = function (track) {
    return ui.tr("MENU_HUB_RATING") + ": " + track.rating + " (" + track.ratingCount + ")";
};

MenuManager.execute.onlineFeedLoaded = function (feedIndex, tracks) {
    hubScreen.feeds[String(feedIndex)] = tracks != undefined ? tracks : [];
    var category = hubScreen.category();
    if (MenuManager.current == hubScreen && hubScreen.shown == "feed" && category != undefined &&
        category.id == feedIndex)
        hubScreen.showFeed();
};

MenuManager.execute.sendUserTrackOnlineSearchResults = function (feeds, tracks) {
    hubScreen.searching = false;
    var list = tracks != undefined ? tracks : [];
    trace("Track hub results: " + list.length);
    if (MenuManager.current != hubScreen) return;
    hubScreen.shown = "search";
    hubScreen.setTracks(list);
    hubScreen.status.show(list.length == 0 ? ui.tr("MENU_HUB_NO_TRACKS") : "");
};

MenuManager.execute.sendUserTrackOnlineSearchResultsFailed = function () {
    hubScreen.searching = false;
    hubScreen.status.show(ui.tr("MENU_HUB_SEARCH_FAILED"));
};

// The search ended: without results it found nothing.
MenuManager.execute.searchCompleted = function () {
    if (hubScreen.searching == true && hubScreen.tracks.length == 0) hubScreen.status.show(ui.tr("MENU_HUB_NO_TRACKS"));
    hubScreen.searching = false;
};

MenuManager.execute.userTrackConnection = function (available) {
    hubScreen.online = available == true;
    hubScreen.connection.show(ui.tr(hubScreen.online ? "MENU_HUB_ONLINE" : "MENU_HUB_OFFLINE"));
};

// ---- Screenshots ----

// The clips on screen that show the track of the online id.
MenuManager.execute.getUserTrackScreenshotTarget = function (onlineId) {
    var targets = [];
    for (var r = 0; r < hubScreen.rowCount; r++) {
        var row = hubScreen.rows[r];
        if (row.track != undefined && String(row.track.onlineId) == String(onlineId)) {
            row.shot.hasTexture = true;
            targets.push(row.shot);
        }
    }
    if (hubScreen.page != "list" && hubScreen.track != undefined && String(hubScreen.track.onlineId) == String(onlineId)) {
        hubScreen.detailShot.hasTexture = true;
        targets.push(hubScreen.detailShot);
    }
    trace("Screenshot for " + onlineId + ": " + targets.length + " clips");
    return targets;
};

MenuManager.execute.userTrackScreenshotLoadFailed = function (id) {
    for (var r = 0; r < hubScreen.rowCount; r++) {
        var row = hubScreen.rows[r];
        if (row.track != undefined && (String(row.track.onlineId) == String(id) || row.track.id == id))
            row.missing.show(ui.tr("MENU_HUB_NO_PICTURE"));
    }
};

// ---- Details ----

hubScreen.openDetails = function (track) {
    this.track = track;
    this.page = "details";
    this.details._visible = true;
    this.results._visible = false;
    this.board._visible = false;
    clearSwfTexture(this.detailShot);
    this.detailShot.hasTexture = false;
    this.showDetails();
    this.detailStatus.show("");
    this.buttons.buttons[0].caption.show(ui.tr("MENU_HUB_DOWNLOAD"));
    this.buttons.buttons[1].caption.show(ui.tr("MENU_HUB_PLAY"));
    this.buttons.buttons[2].caption.show(ui.tr("MENU_HUB_LEADERBOARD"));
    this.buttons.buttons[4].caption.show(ui.tr("MENU_HUB_REPORT"));
    this.showRating();
    this.buttons.focusAt(0);
    setActiveUserTrackForCache(track.onlineId);
    startUserTrackInfoQuery(track.id, 15);
    setVisibleUserTrackScreenshots([this.screenshotEntry(track)]);
    this.showChoices();
};

hubScreen.showDetails = function () {
    var track = this.track;
    this.detailName.show(track.name);
    this.detailCreator.show(ui.tr("MENU_HUB_CREATOR") + ": " + (track.creator != undefined ? track.creator : ""));
    this.detailRating.show(this.ratingText(track));
    this.detailDownloads.show(ui.tr("MENU_HUB_DOWNLOADS") + ": " + track.downloads);
    this.detailDescription.show(track.description != undefined ? track.description : "");
    var names = [];
    for (var t = 0; track.tags != undefined && t < track.tags.length; t++) {
        var name = this.tags[Number(track.tags[t])];
        if (name != undefined) names.push(name);
    }
    this.detailTags.show(names.length > 0 ? ui.tr("MENU_HUB_TAGS") + ": " + names.join(", ") : "");
};

hubScreen.showRating = function () {
    this.buttons.buttons[3].caption.show(ui.tr("MENU_HUB_RATE") + " " + this.rating);
};

// The details the sharing service sent, merged into the shown track by its id.
MenuManager.execute.sendUserTrackDetails = function (panel) {
    var track = hubScreen.track;
    if (panel == undefined || track == undefined) return;
    if (track.id >= 0 && Number(panel.id) != track.id) return;
    for (var key in panel)
        if (key != "id") track[key] = panel[key];
    trace("Track details: " + track.name);
    if (hubScreen.page != "list") hubScreen.showDetails();
};

hubScreen.download = function () {
    this.detailStatus.show(ui.tr("MENU_HUB_DOWNLOADING"));
    downloadTrack(this.track.onlineId);
};

MenuManager.execute.userTrackDownloadCompleted = function (success, id, error) {
    trace("Track download: " + success + " " + id + " " + error);
    if (success == true && hubScreen.track != undefined) hubScreen.track.id = Number(id);
    hubScreen.detailStatus.show(success == true ? ui.tr("MENU_HUB_DOWNLOADED")
                                                : ui.tr("MENU_HUB_DOWNLOAD_FAILED") + " (" + error + ")");
};

hubScreen.play = function () {
    var track = this.track;
    startPlayUserTrack(track.id, String(track.leaderboardId), 0, track.onlineId, 0, -1);
};

hubScreen.rate = function () {
    rateUserTrack(this.track.id, this.track.onlineId, this.rating);
    this.detailStatus.show(ui.tr("MENU_HUB_RATED") + " " + this.rating);
};

hubScreen.report = function () {
    var onlineId = this.track.onlineId;
    MenuManager.dialog(ui.tr("MENU_HUB_REPORT"), ui.tr("MENU_HUB_REPORT_QUESTION"),
                       [ui.tr("MENU_HUB_REPORT"), ui.tr("MENU_CANCEL")], function (index) {
                           if (index == 0) reportUserTrack(onlineId, 0);
                       });
};

MenuManager.execute.userTrackReportCompleted = function (done) {
    hubScreen.detailStatus.show(ui.tr(done == true ? "MENU_HUB_REPORTED" : "MENU_HUB_REPORT_FAILED"));
};

// ---- The leaderboard ----

hubScreen.openLeaderboard = function () {
    this.page = "board";
    this.board._visible = true;
    this.boardRows = [];
    this.boardFocus = 0;
    this.boardTitle.show(this.track.name);
    this.drawBoard();
    this.boardStatus.show(ui.tr("MENU_HUB_LOADING"));
    // The global view from the first row, ten rows.
    getActiveUserTrackLeaderboard(0, 0, 10, 0);
    this.showChoices();
};

hubScreen.drawBoard = function () {
    for (var r = 0; r < 8; r++) {
        var row = this.boardRows[r];
        var texts = row != undefined ? [row.rank, row.gamertag, row.score0, row.score1] : ["", "", "", ""];
        for (var c = 0; c < 4; c++) this.boardCells[r][c].show(texts[c] != undefined ? String(texts[c]) : "");
    }
    this.boardLit._visible = this.boardRows.length > 0;
    this.boardLit._y = 108 + this.boardFocus * 48;
};

MenuManager.execute.sendUserTrackLeaderboards = function (onlineId, rows, header) {
    if (hubScreen.track == undefined || String(onlineId) != String(hubScreen.track.onlineId)) return;
    hubScreen.boardRows = rows != undefined ? rows : [];
    var labels = header != undefined ? [header.rank, header.gamertag, header.score0, header.score1] : [];
    for (var k = 0; k < 4; k++) hubScreen.boardLabels[k].show(labels[k] != undefined ? String(labels[k]) : "");
    hubScreen.boardFocus = 0;
    hubScreen.drawBoard();
    hubScreen.boardStatus.show(hubScreen.boardRows.length == 0 ? ui.tr("MENU_LB_NO_SCORES") : hubScreen.replayHint());
    trace("Track leaderboard rows: " + hubScreen.boardRows.length);
};

MenuManager.execute.getUserTrackLeaderboardFailed = function (onlineId, secondId, reason) {
    hubScreen.boardStatus.show(ui.tr("MENU_HUB_LEADERBOARD_FAILED"));
};

hubScreen.replayHint = function () {
    var row = this.boardRows[this.boardFocus];
    return row != undefined && row.hasReplay == true ? ui.tr("MENU_HUB_REPLAY_HINT") : "";
};

MenuManager.execute.userTrackLeaderboardReplayDownloadCompleted = function (success, code) {
    hubScreen.boardStatus.show(ui.tr(success == true ? "MENU_HUB_REPLAY_LOADED" : "MENU_HUB_REPLAY_FAILED"));
};

// ---- Keys ----

hubScreen.onListAction = function (action) {
    if (this.choice == 3) {
        if (action == "up") {
            if (this.focus == 0) this.choice = 2;
            else this.moveFocus(-1);
        } else if (action == "down") {
            this.moveFocus(1);
        } else if (action == "accept") {
            this.openDetails(this.tracks[this.focus]);
            return;
        }
    } else if (action == "up") {
        this.choice = (this.choice + 2) % 3;
    } else if (action == "down") {
        if (this.choice == 2 && this.tracks.length > 0) this.choice = 3;
        else this.choice = (this.choice + 1) % 3;
    } else if (action == "left" || action == "right") {
        var step = action == "left" ? -1 : 1;
        if (this.choice == 0 && this.categories.length > 0) {
            this.categoryIndex = (this.categoryIndex + step + this.categories.length) % this.categories.length;
            this.showFeed();
        } else if (this.choice == 1) {
            // -1 is any tag.
            var count = this.tags.length + 1;
            this.tagIndex = (this.tagIndex + 1 + step + count) % count - 1;
        }
    } else if (action == "accept" && this.choice == 2) {
        this.search.focus();
    }
    this.showChoices();
};

hubScreen.moveFocus = function (step) {
    var next = this.focus + step;
    if (next < 0 || next >= this.tracks.length) return;
    this.focus = next;
    if (this.focus < this.top || this.focus >= this.top + this.rowCount) {
        this.top = Math.max(0, this.focus - this.rowCount + 1);
        if (this.focus < this.top) this.top = this.focus;
        this.drawRows();
    }
};

hubScreen.onAction = function (action) {
    // Keys typed into the search field are the field's.
    if (this.search.hasFocus || this.unfocusSearch) return;
    if (this.page == "board") {
        if (action == "back") {
            this.page = "details";
            this.board._visible = false;
        } else if (action == "up" && this.boardFocus > 0) {
            this.boardFocus--;
        } else if (action == "down" && this.boardFocus + 1 < Math.min(8, this.boardRows.length)) {
            this.boardFocus++;
        } else if (action == "accept") {
            var row = this.boardRows[this.boardFocus];
            if (row != undefined && row.hasReplay == true) {
                this.boardStatus.show(ui.tr("MENU_HUB_REPLAY_LOADING"));
                loadUserTrackLeaderboardReplay(this.track.id, 0, this.boardFocus);
            }
        }
        if (this.page == "board") {
            this.drawBoard();
            if (action == "up" || action == "down") this.boardStatus.show(this.replayHint());
        }
        this.showChoices();
        return;
    }
    if (this.page == "details") {
        if (action == "back") {
            this.page = "list";
            this.details._visible = false;
            this.results._visible = true;
            clearSwfTexture(this.detailShot);
            clearActiveUserTrackForCache();
            this.drawRows();
            return;
        }
        if (this.buttons.focus == 3 && (action == "up" || action == "down")) {
            this.rating = Math.max(1, Math.min(5, this.rating + (action == "up" ? 1 : -1)));
            this.showRating();
            return;
        }
        this.buttons.onAction(action);
        return;
    }
    if (action == "back") {
        MenuManager.goBack();
        return;
    }
    this.onListAction(action);
};

hubScreen.enter = function () {
    this.heading.show(ui.tr("MENU_HUB_TITLE"));
    this.categories = getTrackHubCategories();
    if (this.categories == undefined) this.categories = [];
    this.tags = getUserTrackTags();
    if (this.tags == undefined) this.tags = [];
    this.page = "list";
    this.choice = 0;
    this.results._visible = true;
    this.details._visible = false;
    this.board._visible = false;
    this.connection.show(ui.tr(this.online ? "MENU_HUB_ONLINE" : "MENU_HUB_OFFLINE"));
    this.showFeed();
    getTrackHubFeeds();
};

hubScreen.leave = function () {
    Selection.setFocus(null);
    this.unfocusSearch = false;
    for (var r = 0; r < this.rowCount; r++) clearSwfTexture(this.rows[r].shot);
    clearSwfTexture(this.detailShot);
    if (this.page != "list") clearActiveUserTrackForCache();
    this.page = "list";
};

MenuManager.addScreen(hubScreen);
