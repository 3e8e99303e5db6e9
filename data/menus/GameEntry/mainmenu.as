// The main menu: Career (the track list), Multiplayer (multiplayer.as), Leaderboards
// (leaderboards.as), Track hub (trackhub.as), Track editor (editor.as), Options, Garage and Quit. Above the heading the ticker line shows the
// title storage's ticker texts ("getTickerMessage" asks for one; a new one every ten seconds).

var mainScreen = {name: "Main"};
mainScreen.clip = MenuManager.createEmptyMovieClip("main", MenuManager.nextScreenDepth());
ui.backdrop(mainScreen.clip, "back", 1);
mainScreen.heading = ui.label(mainScreen.clip, "heading", 2, 0, 60, 1280, 64, "$title", ui.colours.text, "center");
mainScreen.row = MenuManager.buttonRow([
    ui.button(mainScreen.clip, "career", 3, 440, 150, 400, 60, "", function () { MenuManager.goTo("TrackList"); }),
    ui.button(mainScreen.clip, "multiplayer", 11, 440, 218, 400, 60, "", function () { MenuManager.goTo("Multiplayer"); }),
    ui.button(mainScreen.clip, "leaderboards", 8, 440, 286, 400, 60, "", function () { MenuManager.goTo("Leaderboards"); }),
    ui.button(mainScreen.clip, "trackhub", 9, 440, 354, 400, 60, "", function () { MenuManager.goTo("Track hub"); }),
    ui.button(mainScreen.clip, "editor", 7, 440, 422, 400, 60, "", function () { editorUi.start(); }),
    ui.button(mainScreen.clip, "options", 4, 440, 490, 400, 60, "", function () { MenuManager.goTo("Options"); }),
    ui.button(mainScreen.clip, "garage", 5, 440, 558, 400, 60, "", function () { MenuManager.goTo("Garage"); }),
    ui.button(mainScreen.clip, "quit", 6, 440, 626, 400, 60, "", function () { shutdownGame(); })
], ["Career", "Multiplayer", "Leaderboards", "Track hub", "Editor", "Options", "Garage", "Quit"]);
mainScreen.ticker = ui.panel(mainScreen.clip, "ticker", 10, 0, 6, 1280, 48, 80);
ui.fill(mainScreen.ticker, 0, 0, 8, 48, ui.colours.accent, 100);
mainScreen.tickerText = ui.label(mainScreen.ticker, "text", 2, 24, 2, 1232, 28, "$ui", ui.colours.dim, "center");
mainScreen.ticker._visible = false;
// The toasts stand under the ticker line.
mainScreen.toastTop = 64;
mainScreen.tickerFrames = 0;
mainScreen.clip.onEnterFrame = function () {
    if (MenuManager.current != mainScreen) return;
    mainScreen.tickerFrames--;
    if (mainScreen.tickerFrames <= 0) {
        mainScreen.tickerFrames = 600;
        getTickerMessage();
    }
};
mainScreen.onTicker = function () {
    this.tickerText.show(MenuManager.tickerText);
    this.ticker._visible = MenuManager.tickerText != "";
};
// While the editor starts (editor.as), the menu takes no keys.
mainScreen.busy = false;

mainScreen.enter = function () {
    this.heading.show(ui.tr("MENU_TITLE_GAME"));
    this.row.buttons[0].caption.show(ui.tr("MENU_MAIN_CAREER"));
    this.row.buttons[1].caption.show(ui.tr("MENU_MAIN_MULTIPLAYER"));
    this.row.buttons[2].caption.show(ui.tr("MENU_MAIN_LEADERBOARDS"));
    this.row.buttons[3].caption.show(ui.tr("MENU_MAIN_TRACK_HUB"));
    this.row.buttons[4].caption.show(ui.tr("MENU_MAIN_EDITOR"));
    this.row.buttons[5].caption.show(ui.tr("MENU_MAIN_OPTIONS"));
    this.row.buttons[6].caption.show(ui.tr("MENU_MAIN_GARAGE"));
    this.row.buttons[7].caption.show(ui.tr("MENU_MAIN_QUIT"));
    this.row.focusAt(this.row.focus);
    this.onTicker();
    this.tickerFrames = 0;
};

mainScreen.leave = function () {};

mainScreen.onAction = function (action) {
    if (this.busy) return;
    this.row.onAction(action);
};

mainScreen.getState = function () {
    return {focus: this.row.focus};
};

mainScreen.setState = function (values) {
    if (values.focus != undefined) this.row.focusAt(values.focus);
};

MenuManager.addScreen(mainScreen);
