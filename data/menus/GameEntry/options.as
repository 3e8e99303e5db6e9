// Options: the player's settings in four pages (Gameplay, Video, Audio, Controls), read as one
// object from "getGameSettings". Up and down move between the rows, left and right change the
// focused value (lists turn round, switches flip, volumes and brightness move in steps of 5) and
// the change is handed back at once through "setGameSettings"; the first row turns the pages.
// Enter on "Reset" puts the page's defaults back. Back commits ("setGameSettings",
// "exitGameSettings": the profile is stored and the display takes its mode) and leaves.

var optionsScreen = {name: "Options"};
optionsScreen.clip = MenuManager.createEmptyMovieClip("options", MenuManager.nextScreenDepth());
ui.backdrop(optionsScreen.clip, "back", 1);
optionsScreen.heading = ui.label(optionsScreen.clip, "heading", 2, 80, 40, 1120, 48, "$title", ui.colours.text, "left");
optionsScreen.list = ui.list(optionsScreen.clip, "list", 3, 80, 120, 1120, 52, 10);
optionsScreen.hint = ui.label(optionsScreen.clip, "hint", 4, 80, 660, 1120, 28, "$ui", ui.colours.dim, "right");
optionsScreen.pageIds = ["MENU_OPTIONS_GAMEPLAY", "MENU_OPTIONS_VIDEO", "MENU_OPTIONS_AUDIO", "MENU_OPTIONS_CONTROLS"];
optionsScreen.page = 0;
optionsScreen.settings = undefined;

// The rows of each page: {id, kind, key}; kinds are page, list, switch, percent, binding, devices
// and reset.
optionsScreen.pageRows = function (page) {
    var rows = [{id: "MENU_OPTIONS_PAGE", kind: "page"}];
    if (page == 0) {
        rows.push({id: "MENU_OPTIONS_UNITS", kind: "list", key: "units"});
        rows.push({id: "MENU_OPTIONS_VIBRATION", kind: "switch", key: "vibration"});
        rows.push({id: "MENU_OPTIONS_GHOST", kind: "list", key: "ghost"});
    } else if (page == 1) {
        rows.push({id: "MENU_OPTIONS_WINDOWED", kind: "switch", key: "windowMode"});
        rows.push({id: "MENU_OPTIONS_RESOLUTION", kind: "list", key: "resolution"});
        rows.push({id: "MENU_OPTIONS_VSYNC", kind: "switch", key: "VSync"});
        rows.push({id: "MENU_OPTIONS_ANTIALIASING", kind: "switch", key: "antiAliasing"});
        rows.push({id: "MENU_OPTIONS_FOLIAGE", kind: "switch", key: "foliage"});
        rows.push({id: "MENU_OPTIONS_EFFECTS", kind: "switch", key: "advancedEffect"});
        rows.push({id: "MENU_OPTIONS_SHADOWS", kind: "list", key: "shadowQuality"});
        rows.push({id: "MENU_OPTIONS_VIEW_DISTANCE", kind: "list", key: "viewDistance"});
        rows.push({id: "MENU_OPTIONS_BRIGHTNESS", kind: "percent", key: "brightness"});
    } else if (page == 2) {
        rows.push({id: "MENU_OPTIONS_VOICE_OVER", kind: "list", key: "voiceOver"});
        rows.push({id: "MENU_OPTIONS_SPEAKERS", kind: "list", key: "speaker"});
        rows.push({id: "MENU_OPTIONS_MUSIC", kind: "percent", key: "music"});
        rows.push({id: "MENU_OPTIONS_SOUND_FX", kind: "percent", key: "soundFx"});
    } else {
        rows.push({id: "MENU_OPTIONS_PLAYER", kind: "list", key: "player"});
        rows.push({id: "MENU_OPTIONS_CONTROL_SET", kind: "list", key: "controller"});
        rows.push({id: "MENU_OPTIONS_DEVICES", kind: "devices"});
        for (var b = 0; b < 10; b++) rows.push({id: "MENU_OPTIONS_BINDING_" + b, kind: "binding", index: b});
    }
    rows.push({id: "MENU_OPTIONS_RESET", kind: "reset"});
    return rows;
};

// The value shown at the right of a row.
optionsScreen.valueOf = function (row) {
    var s = this.settings;
    if (row.kind == "page") return "< " + ui.tr(this.pageIds[this.page]) + " >";
    if (row.kind == "list") {
        var list = s[row.key];
        var text = list.data[list.selectedIndex];
        return "< " + (text == undefined ? "-" : text) + " >";
    }
    if (row.kind == "switch") return ui.tr(s[row.key] ? "MENU_ON" : "MENU_OFF");
    if (row.kind == "percent") return s[row.key] + " %";
    if (row.kind == "devices") {
        var player = s.player.selectedIndex;
        var names = getPlayerControllerName();
        var usable = getPlayerControllEnable();
        var name = names.data[player];
        if (name == "") name = ui.tr("MENU_OPTIONS_NO_DEVICE");
        return usable.data[player] ? name : name + " (" + ui.tr("MENU_OPTIONS_UNAVAILABLE") + ")";
    }
    if (row.kind == "binding") {
        var set = s.controller.selectedIndex;
        var code = s.keyMapping.data[set * 10 + row.index];
        return set < 2 ? getKeyboardStr(code) : getGamepadStr(code);
    }
    return "";
};

optionsScreen.redraw = function (focus) {
    var rows = this.pageRows(this.page);
    var items = [];
    for (var i = 0; i < rows.length; i++)
        items.push({text: ui.tr(rows[i].id), detail: this.valueOf(rows[i]), row: rows[i]});
    this.list.setItems(items, focus);
};

// One step left (-1) or right (+1) on the focused row.
optionsScreen.change = function (step) {
    var item = this.list.items[this.list.focus];
    if (item == undefined) return;
    var row = item.row;
    var s = this.settings;
    if (row.kind == "page") {
        this.page = (this.page + step + 4) % 4;
        if (this.page == 3) this.showSetInUse();
        this.redraw(0);
        return;
    }
    if (row.kind == "list") {
        var count = s[row.key].data.length;
        if (count == 0) return;
        var index = s[row.key].selectedIndex;
        if (index < 0 || index >= count) index = 0;
        else index = (index + step + count) % count;
        s[row.key].selectedIndex = index;
    } else if (row.kind == "switch") {
        s[row.key] = !s[row.key];
    } else if (row.kind == "percent") {
        s[row.key] = Math.max(0, Math.min(100, s[row.key] + 5 * step));
    } else {
        return;
    }
    setGameSettings(s);
    this.settings = getGameSettings();
    this.redraw(this.list.focus);
};

// The Controls page opens on the control set of the device the player uses now (the keyboard's or
// the pad's), so that the bindings are named in that device's keys; "Control set" shows the others.
optionsScreen.showSetInUse = function () {
    var s = this.settings;
    var player = s.player.selectedIndex;
    if (player == undefined || player < 0) player = 0;
    var set = s.controller.selectedIndex;
    if (MenuManager.usingPad && set < 2) set = 2 + Math.min(player, 3);
    else if (!MenuManager.usingPad && set >= 2 && player < 2) set = player;
    s.controller.selectedIndex = set;
};

optionsScreen.reset = function () {
    if (this.page == 0) resetGameGameplaySettings();
    else if (this.page == 1) resetGameVideoSettings();
    else if (this.page == 2) resetGameAudioSettings();
    else resetGameControlsSettings(0, this.settings.controller.selectedIndex);
    this.settings = getGameSettings();
    this.redraw(this.list.focus);
};

optionsScreen.enter = function () {
    this.heading.show(ui.tr("MENU_OPTIONS_TITLE"));
    this.hint.show(ui.tr("MENU_OPTIONS_HINT"));
    this.settings = getGameSettings();
    if (this.page == 3) this.showSetInUse();
    this.redraw(0);
};

optionsScreen.leave = function () {};

optionsScreen.onAction = function (action) {
    if (action == "left") this.change(-1);
    else if (action == "right") this.change(1);
    else if (action == "up" || action == "down") this.list.onAction(action);
    else if (action == "accept") {
        var item = this.list.items[this.list.focus];
        if (item != undefined && item.row.kind == "reset") this.reset();
        else this.change(1);
    } else if (action == "back") {
        setGameSettings(this.settings);
        exitGameSettings();
        MenuManager.goBack();
    }
};

optionsScreen.getState = function () {
    return {page: this.page};
};

optionsScreen.setState = function (values) {
    if (values.page != undefined) this.page = values.page;
};

MenuManager.addScreen(optionsScreen);
