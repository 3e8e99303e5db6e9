// The main menu: Career (the track list), Track editor (editor.as), Options, Garage and Quit.

var mainScreen = {name: "Main"};
mainScreen.clip = MenuManager.createEmptyMovieClip("main", MenuManager.nextScreenDepth());
ui.backdrop(mainScreen.clip, "back", 1);
mainScreen.heading = ui.label(mainScreen.clip, "heading", 2, 0, 120, 1280, 64, "$title", ui.colours.text, "center");
mainScreen.row = MenuManager.buttonRow([
    ui.button(mainScreen.clip, "career", 3, 440, 250, 400, 64, "", function () { MenuManager.goTo("TrackList"); }),
    ui.button(mainScreen.clip, "editor", 7, 440, 328, 400, 64, "", function () { editorUi.start(); }),
    ui.button(mainScreen.clip, "options", 4, 440, 406, 400, 64, "", function () { MenuManager.goTo("Options"); }),
    ui.button(mainScreen.clip, "garage", 5, 440, 484, 400, 64, "", function () { MenuManager.goTo("Garage"); }),
    ui.button(mainScreen.clip, "quit", 6, 440, 562, 400, 64, "", function () { shutdownGame(); })
], ["Career", "Editor", "Options", "Garage", "Quit"]);
// While the editor starts (editor.as), the menu takes no keys.
mainScreen.busy = false;

mainScreen.enter = function () {
    this.heading.show(ui.tr("MENU_TITLE_GAME"));
    this.row.buttons[0].caption.show(ui.tr("MENU_MAIN_CAREER"));
    this.row.buttons[1].caption.show(ui.tr("MENU_MAIN_EDITOR"));
    this.row.buttons[2].caption.show(ui.tr("MENU_MAIN_OPTIONS"));
    this.row.buttons[3].caption.show(ui.tr("MENU_MAIN_GARAGE"));
    this.row.buttons[4].caption.show(ui.tr("MENU_MAIN_QUIT"));
    this.row.focusAt(this.row.focus);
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
