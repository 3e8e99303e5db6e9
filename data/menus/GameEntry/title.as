// The title: the game's name and "press Enter". Enter or the pad's accept asks for the player's
// profile ("requireProfile" with the controller that pressed), then polls until it is loaded and
// the player signed in, and goes to the main menu.

var titleScreen = {name: "Title"};
titleScreen.clip = MenuManager.createEmptyMovieClip("title", MenuManager.nextScreenDepth());
ui.backdrop(titleScreen.clip, "back", 1);
titleScreen.band = titleScreen.clip.createEmptyMovieClip("band", 2);
ui.fill(titleScreen.band, 0, 220, 1280, 170, 0x000000, 35);
ui.fill(titleScreen.band, 0, 220, 1280, 2, ui.colours.accent, 100);
ui.fill(titleScreen.band, 0, 388, 1280, 2, ui.colours.accent, 100);
titleScreen.heading = ui.label(titleScreen.clip, "heading", 3, 0, 240, 1280, 96, "$title", ui.colours.text, "center");
titleScreen.prompt = ui.label(titleScreen.clip, "prompt", 4, 0, 520, 1280, 32, "$ui", ui.colours.accent, "center");
titleScreen.waiting = false;
titleScreen.frames = 0;

titleScreen.enter = function () {
    this.heading.show(ui.tr("MENU_TITLE_GAME"));
    this.prompt.show(ui.tr("MENU_TITLE_PRESS_START"));
    this.waiting = false;
};

titleScreen.leave = function () {
    this.waiting = false;
};

titleScreen.onAction = function (action) {
    if (this.waiting || (action != "accept" && action != "pause")) return;
    this.waiting = true;
    this.prompt.show(ui.tr("MENU_GENERAL_LOADING"));
    requireProfile(getControllerIndex());
};

// Polled each frame once the profile was asked for.
titleScreen.clip.onEnterFrame = function () {
    titleScreen.frames++;
    if (!titleScreen.waiting) {
        // The prompt breathes while it waits for a key.
        titleScreen.prompt._alpha = 60 + 40 * Math.abs(Math.sin(titleScreen.frames / 30));
        return;
    }
    titleScreen.prompt._alpha = 100;
    if (isProfileLoading()) return;
    if (isProfileSignedIn()) {
        MenuManager.backStack = [];
        MenuManager.goTo("Main");
    } else {
        titleScreen.waiting = false;
        titleScreen.prompt.show(ui.tr("MENU_TITLE_PRESS_START"));
    }
};

MenuManager.addScreen(titleScreen);
