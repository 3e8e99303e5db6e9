// The editor's track settings: one page of option rows over the left of the editor's view, read
// as one object from "getTrackSettings" when the page opens and held here while it is shown. Up
// and down move between the rows; left and right (or Enter) change the focused value and hand the
// changed part back at once: the time of day ("setEnvironmentTimeOfDay"), the weather
// ("setEnvironmentWeatherCondition"), the sun's longitude in steps of 15 degrees
// ("setEnvironmentLongitude") and the music's playlist type ("setPlaylistSettings"), so the track's
// look changes behind the page. The game mode row shows the track's mode and hands a change to
// "setGameModeSettings". Back returns to EditorMenu.
//
// For the menu robot: the focused row's key is MenuManager.focusedItem ("GameMode", "TimeOfDay",
// "Weather", "Longitude", "PlaylistType") and the focused row's value MenuManager.focusedValue.

var editorSettings = {name: "EditorTrackSettings"};
editorSettings.coversEditorPanels = true;
editorSettings.clip = MenuManager.createEmptyMovieClip("editorSettings", MenuManager.nextScreenDepth());
editorSettings.panel = ui.panel(editorSettings.clip, "panel", 1, 40, 50, 720, 470, 92);
editorSettings.heading = ui.label(editorSettings.panel, "heading", 1, 0, 18, 720, 40, "$title", ui.colours.accent,
                                  "center");
editorSettings.list = ui.list(editorSettings.panel, "list", 2, 30, 80, 660, 60, 5);
editorSettings.hint = ui.label(editorSettings.panel, "hint", 3, 30, 404, 660, 28, "$ui", ui.colours.dim, "right");
editorSettings.settings = undefined;

// The rows: {id, key, kind}; a "list" row is a choice list of the settings, a "range" row a value
// with its bounds.
editorSettings.rows = [
    {id: "MENU_EDITOR_SETTING_GAME_MODE", key: "GameMode", kind: "list"},
    {id: "MENU_EDITOR_SETTING_TIME_OF_DAY", key: "TimeOfDay", kind: "list"},
    {id: "MENU_EDITOR_SETTING_WEATHER", key: "Weather", kind: "list"},
    {id: "MENU_EDITOR_SETTING_LONGITUDE", key: "Longitude", kind: "range"},
    {id: "MENU_EDITOR_SETTING_PLAYLIST", key: "PlaylistType", kind: "list"}
];

// The part of the settings a row shows and changes.
editorSettings.valueOf = function (row) {
    var s = this.settings;
    if (s == undefined) return undefined;
    if (row.key == "GameMode") return s.gameMode;
    if (row.key == "TimeOfDay") return s.environment.timeOfDay;
    if (row.key == "Weather") return s.environment.weatherCondition;
    if (row.key == "Longitude") return s.environment.longitude;
    return s.playlist.playlistType;
};

editorSettings.textOf = function (row) {
    var value = this.valueOf(row);
    if (value == undefined) return "-";
    if (row.kind == "range") return "< " + value.value + " >";
    var item = value.items[value.selectedItem];
    var text = item == undefined ? "-" : item.name;
    if (value.custom) text = text + " *";
    return "< " + text + " >";
};

editorSettings.redraw = function (focus) {
    var items = [];
    for (var i = 0; i < this.rows.length; i++)
        items.push({text: ui.tr(this.rows[i].id), detail: this.textOf(this.rows[i]), row: this.rows[i]});
    this.list.setItems(items, focus);
};

editorSettings.list.onFocus = function (item, index) {
    MenuManager.focusedItem = item.row.key;
    MenuManager.focusedValue = item.detail;
};

// One step left (-1) or right (+1) on the focused row, handed to the game at once.
editorSettings.change = function (step) {
    var item = this.list.items[this.list.focus];
    if (item == undefined) return;
    var row = item.row;
    var value = this.valueOf(row);
    if (value == undefined) return;
    if (row.kind == "range") {
        var span = value.max - value.min + 1;
        var next = value.value + 15 * step;
        if (value.looping) next = value.min + ((next - value.min) % span + span) % span;
        value.value = Math.max(value.min, Math.min(value.max, next));
    } else {
        var count = value.items.length;
        if (count < 2) return;
        var index = value.selectedItem;
        if (index < 0 || index >= count) index = 0;
        else index = (index + step + count) % count;
        value.selectedItem = index;
    }
    var s = this.settings;
    if (row.key == "GameMode") setGameModeSettings(s.gameMode);
    else if (row.key == "TimeOfDay") setEnvironmentTimeOfDay(s.environment.timeOfDay);
    else if (row.key == "Weather") setEnvironmentWeatherCondition(s.environment.weatherCondition);
    else if (row.key == "Longitude") setEnvironmentLongitude(s.environment.longitude);
    else setPlaylistSettings(s.playlist);
    this.redraw(this.list.focus);
};

editorSettings.enter = function () {
    this.heading.show(ui.tr("MENU_EDITOR_TRACK_SETTINGS"));
    this.hint.show(ui.tr("MENU_EDITOR_SETTINGS_HINT"));
    this.settings = getTrackSettings();
    this.redraw(0);
};

editorSettings.leave = function () {};

editorSettings.onAction = function (action) {
    if (action == "left") this.change(-1);
    else if (action == "right" || action == "accept") this.change(1);
    else if (action == "up" || action == "down") this.list.onAction(action);
    else if (action == "back") MenuManager.show("EditorMenu");
};

MenuManager.addScreen(editorSettings);
