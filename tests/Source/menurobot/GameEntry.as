// A small stand-in for the game's menus that the menu robot's test plays: the five screens the
// robot walks through, with the robot's conventions (currentMenuName set once a screen listens,
// focusedItem, focusedTrackId, dialogOpen; Enter chooses, Escape goes back, Down moves the focus),
// over the game's real menu functions.

registerFont("$ui", "fonts/DejaVuSans.ttf");

_root.createEmptyMovieClip("MenuManager", 1);
MenuManager.execute = new Object();
MenuManager.screen = "";
MenuManager.items = [];
MenuManager.focus = 0;
MenuManager.tracks = [];
MenuManager.replaying = false;

var title = _root.createTextField("title", 2, 40, 40, 1200, 80);
var look = new TextFormat();
look.font = "$ui";
look.size = 40;
look.color = 0xFFFFFF;

function show(text) {
    title.text = text;
    title.setTextFormat(look);
}

// Makes the screen current: its items, the focus on the first, then the name the robot waits for.
function enter(name, items) {
    MenuManager.items = items;
    MenuManager.focus = 0;
    MenuManager.focusedItem = items.length > 0 ? items[0] : undefined;
    show(name);
    MenuManager.currentMenuName = name;
}

function moveFocus() {
    if (MenuManager.currentMenuName == "TrackList") {
        var tracks = MenuManager.tracks;
        if (tracks.length == 0) return;
        MenuManager.focus = (MenuManager.focus + 1) % tracks.length;
        focusTrack();
        return;
    }
    var items = MenuManager.items;
    if (items.length == 0) return;
    MenuManager.focus = (MenuManager.focus + 1) % items.length;
    MenuManager.focusedItem = items[MenuManager.focus];
}

function focusTrack() {
    var track = MenuManager.tracks[MenuManager.focus];
    MenuManager.focusedTrackId = track.ID;
    preloadTrack({isUserCreated: false, ID: track.ID});
    show("TrackList " + track.ID);
}

function enterTrackList() {
    MenuManager.tracks = getCareerTrackInfos();
    enter("TrackList", []);
    if (MenuManager.tracks.length > 0) focusTrack();
}

// The track's first bike (the race needs a bike the catalogue describes).
function bikeOf(track) {
    var bikes = getBikeInfos(track.ID);
    return bikes.length > 0 ? bikes[0].id : 0;
}

function choose() {
    var screen = MenuManager.currentMenuName;
    var item = MenuManager.focusedItem;
    if (screen == "Title") {
        requireProfile(0);
        MenuManager.waitingForProfile = true;
    } else if (screen == "Main") {
        if (item == "Career") enterTrackList();
        else if (item == "Quit") shutdownGame();
    } else if (screen == "TrackList") {
        var track = MenuManager.tracks[MenuManager.focus];
        MenuManager.chosenTrack = track;
        MenuManager.replaying = false;
        changeGameState("GAME_STATE_PLAY", false, track, 0, bikeOf(track));
    } else if (screen == "Results") {
        var chosen = MenuManager.chosenTrack;
        if (item == "Retry") {
            MenuManager.replaying = false;
            changeGameState("GAME_STATE_PLAY", false, chosen, 0, bikeOf(chosen));
        } else if (item == "Replay") {
            MenuManager.replaying = true;
            changeGameState("GAME_STATE_PLAY", true, chosen, 0, bikeOf(chosen));
        } else if (item == "Menu") {
            changeGameState("GAME_STATE_MENUS");
            enterTrackList();
        }
    }
}

var keys = new Object();
keys.onKeyDown = function () {
    var code = Key.getCode();
    if (MenuManager.dialogOpen == true) {
        if (code == 13) {
            MenuManager.dialogOpen = false;
            dialogMessageCallback(MenuManager.dialogId, 0);
        }
        return;
    }
    if (code == 13) choose();
    else if (code == 40) moveFocus();
    else if (code == 27 && MenuManager.currentMenuName == "TrackList") enter("Main", ["Career", "Quit"]);
};
Key.addListener(keys);

_root.onEnterFrame = function () {
    if (MenuManager.waitingForProfile == true && !isProfileLoading() && isProfileSignedIn()) {
        MenuManager.waitingForProfile = false;
        enter("Main", ["Career", "Quit"]);
    }
};

MenuManager.execute.setInGameLoadingScreen = function () {
    enter("RaceDisplay", []);
};
MenuManager.execute.showFinishDialog = function () {
    enter("Results", ["Retry", "Replay", "Menu"]);
    show("Results " + getResultString());
};
// A dialog from the game, answered with the chosen button (the first: 0).
MenuManager.AddFromGamecodeMessageB = function (dialog) {
    MenuManager.dialogId = dialog.id;
    MenuManager.dialogOpen = true;
};

menuManagerReady();
enter("Title", []);
