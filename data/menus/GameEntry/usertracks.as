// The player's own tracks as the game reports their changes: a list entry inserted, removed or
// renamed, a delete, an object group's job, an upload and a showcase replay's load. A screen that
// shows the lists is told through onUserTracksChanged(what); the results a person waits for come as
// toasts. The cross-promotion's offers are kept, and their pictures go onto plain placeholders.

// Counts each change, so that a screen can see the lists changed while it was away.
MenuManager.userTrackChanges = 0;
MenuManager.userTracksChanged = function (what) {
    MenuManager.userTrackChanges++;
    trace("User tracks: " + what);
    var screen = MenuManager.current;
    if (screen != undefined && screen.onUserTracksChanged != undefined) screen.onUserTracksChanged(what);
};

MenuManager.execute.userTrackListUpdateInserted = function (index) {
    MenuManager.userTracksChanged("inserted " + Number(index));
};

MenuManager.execute.userTrackListUpdateRemoved = function () {
    MenuManager.userTracksChanged("removed");
};

MenuManager.execute.userTrackListUpdateRenamed = function (from, to) {
    MenuManager.userTracksChanged("renamed " + Number(from) + " to " + Number(to));
};

MenuManager.execute.sendTrackDeleteResult = function (deleted) {
    MenuManager.toast(ui.tr("MENU_USER_TRACKS_TITLE"), ui.tr(deleted == true ? "MENU_TRACK_DELETED" : "MENU_TRACK_NOT_DELETED"));
    if (deleted == true) MenuManager.userTracksChanged("deleted");
};

MenuManager.execute.objectGroupOperationDone = function () {
    MenuManager.userTracksChanged("object group done");
};

// (success, result, text check): 3 the track's file could not be made ready, 5 its texts were
// refused by the text check.
MenuManager.execute.uploadCompleted = function (success, result, checked) {
    var words;
    if (success == true) words = "MENU_UPLOAD_DONE";
    else if (Number(result) == 3) words = "MENU_UPLOAD_NOT_READY";
    else if (Number(result) == 5) words = "MENU_UPLOAD_TEXT_REFUSED";
    else words = "MENU_UPLOAD_FAILED";
    MenuManager.toast(ui.tr("MENU_UPLOAD_TITLE"), ui.tr(words));
    if (success == true) MenuManager.userTracksChanged("uploaded");
};

// The stored replay of a track loaded (true) for its showcase, or not.
MenuManager.execute.userTrackShowcaseDownloaded = function (id, loaded) {
    if (loaded == true) trace("Showcase replay loaded: " + id);
    else MenuManager.toast(ui.tr("MENU_USER_TRACKS_TITLE"), ui.tr("MENU_SHOWCASE_FAILED"));
};

// [{title, description, friends}] of the cross-promotion, four at most; each offer's picture (1-based) goes onto
// its placeholder, a plain clip until a screen shows the offers.
MenuManager.crossPromoOffers = [];
MenuManager.crossPromoImages = MenuManager.createEmptyMovieClip("crossPromoImages", 790);
MenuManager.crossPromoImages._visible = false;
MenuManager.execute.crossPromoLoaded = function (offers) {
    var kept = [];
    for (var i = 0; offers != undefined && i < offers.length && i < 4; i++) {
        var offer = offers[i];
        if (offer == undefined) continue;
        kept.push({title: MenuManager.shortText(offer.title, 80), description: MenuManager.shortText(offer.description, 400),
                   friends: MenuManager.shortText(offer.friends, 120), failed: false});
    }
    MenuManager.crossPromoOffers = kept;
    trace("Cross-promotion offers: " + kept.length);
};

MenuManager.execute.getXpromoImageTarget = function (index) {
    var number = Number(index);
    if (isNaN(number) || number < 1 || number > MenuManager.crossPromoOffers.length) return undefined;
    var name = "offer" + number;
    var holder = MenuManager.crossPromoImages[name];
    if (holder == undefined) {
        holder = MenuManager.crossPromoImages.createEmptyMovieClip(name, number);
        ui.fill(holder, 0, 0, 256, 144, ui.colours.panel, 100);
    }
    return holder;
};

MenuManager.execute.boxArtLoadFailed = function (index) {
    var offer = MenuManager.crossPromoOffers[Number(index) - 1];
    if (offer != undefined) offer.failed = true;
    trace("Cross-promotion picture " + index + " not loaded");
};
