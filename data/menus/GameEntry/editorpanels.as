// The track editor's panels over its 3D view: the world labels the game lays over the objects
// ("showOverlayTexts"), the help bar with the controls of the shown actions ("setButtonInfo"),
// the toolbar's state ("refreshEditorToolbar"), the mini map ("showMiniMap"), the picker's count
// ("updateObjectPickerObjects"); the selection's properties have their own page
// (editorproperties.as). They show from the editor's first "setupEditorToolbar" (sent as the editor takes a mode) until the
// menus leave the editor's game state (MenuManager.changeGameState with another state).

var editorPanels = {shown: false};
editorPanels.clip = MenuManager.createEmptyMovieClip("editorPanels", 700);
editorPanels.clip._visible = false;

// ---- World labels: 31 slots, laid out as sent, the largest last (on top) ----
editorPanels.labelCount = 31;
editorPanels.labels = editorPanels.clip.createEmptyMovieClip("labels", 1);
editorPanels.labelSlots = [];
for (var l = 0; l < editorPanels.labelCount; l++) {
    var slot = editorPanels.labels.createEmptyMovieClip("label" + l, l + 1);
    slot.back = slot.createEmptyMovieClip("back", 1);
    slot.text = ui.label(slot, "text", 2, -200, -23, 400, 28, "$ui", ui.colours.text, "center");
    slot._visible = false;
    editorPanels.labelSlots.push(slot);
}

// A label's size on the screen: 28 px up to a scale of 0.5, growing with it to two and a half
// times that.
editorPanels.labelPercent = function (scale) {
    var s = Number(scale);
    if (isNaN(s)) s = 0.5;
    return Math.max(100, Math.min(250, s * 200));
};

MenuManager.execute.showOverlayTexts = function (texts) {
    var count = texts != undefined ? texts.length : 0;
    for (var i = 0; i < editorPanels.labelCount; i++) {
        var slot = editorPanels.labelSlots[i];
        var text = i < count ? texts[i] : undefined;
        if (text == undefined) {
            slot._visible = false;
            continue;
        }
        slot.text.show(String(text.name));
        var width = Math.min(400, slot.text.textWidth + 16);
        slot.back.clear();
        ui.fill(slot.back, -width / 2, -20, width, 40, 0x000000, 45);
        var percent = editorPanels.labelPercent(text.scale);
        slot._xscale = percent;
        slot._yscale = percent;
        var alpha = Number(text.alpha);
        slot._alpha = isNaN(alpha) ? 100 : Math.max(0, Math.min(100, alpha * 100));
        slot._visible = editorPanels.placeLabel(slot, Number(text.x), Number(text.y), width / 2 * percent / 100,
                                                23 * percent / 100);
    }
};

// A label stands whole on the screen, moved in from an edge it would cross, and shows only where
// no panel, toast or strip covers it (the status panel folds away to free the view, editorhud.as).
// Its box is kept on the slot (left, top, right, bottom) and whether it is covered.
editorPanels.labelMargin = 4;
editorPanels.placeLabel = function (slot, x, y, halfWidth, halfHeight) {
    var margin = editorPanels.labelMargin;
    if (isNaN(x) || isNaN(y)) return false;
    x = Math.max(margin + halfWidth, Math.min(1280 - margin - halfWidth, x));
    y = Math.max(margin + halfHeight, Math.min(720 - margin - halfHeight, y));
    slot._x = x;
    slot._y = y;
    slot.left = x - halfWidth;
    slot.right = x + halfWidth;
    slot.top = y - halfHeight;
    slot.bottom = y + halfHeight;
    var covers = editorPanels.covers();
    slot.covered = false;
    for (var c = 0; c < covers.length; c++) {
        var r = covers[c];
        if (slot.left < r.x + r.w && slot.right > r.x && slot.top < r.y + r.h && slot.bottom > r.y) slot.covered = true;
    }
    return !slot.covered;
};

// What stands over the view: the toolbar, the mini map, the status panel or its folded tab, the
// tutorial's text, the picker's count, the help bar, the strip and the toasts shown.
editorPanels.covers = function () {
    var covers = [{x: 20, y: 16, w: 740, h: 136}, {x: 1060, y: 16, w: 200, h: 200}, {x: 0, y: 566, w: 850, h: 68},
                  {x: 0, y: 636, w: 1280, h: 84}];
    if (editorStatus.panel._visible) covers.push({x: 20, y: 170, w: 440, h: 392});
    else covers.push({x: 20, y: 170, w: 440, h: 36});
    if (editorStatus.tutorial._visible)
        covers.push({x: editorStatus.tutorial._x, y: editorStatus.tutorial._y, w: 320, h: 300});
    if (editorPanels.picker.shown != "") covers.push({x: 860, y: 222, w: 400, h: 45});
    var toasts = MenuManager.toasts;
    for (var t = 0; toasts != undefined && toasts._visible && t < toasts.shown.length; t++)
        covers.push({x: toasts.shown[t]._x, y: toasts.shown[t]._y, w: 420, h: toasts.shown[t].h});
    return covers;
};

// ---- Help bar: the controls' names and the actions' labels, above the editor's strip (editor.as,
// from 636 down), below the status panel (editorhud.as, to 562) and left of the properties page;
// the line wraps onto up to three lines where it is longer than the bar ----
editorPanels.help = editorPanels.clip.createEmptyMovieClip("help", 2);
ui.fill(editorPanels.help, 0, 566, 850, 68, 0x000000, 55);
editorPanels.helpText = ui.paragraph(editorPanels.help, "text", 1, 20, 568, 810, 64, 18, ui.colours.text, "left");

// The name of a control by its game id (the menus receive 255 - id).
editorPanels.controlName = function (sentId) {
    var id = 255 - Number(sentId);
    return ui.tr("EDITOR_CONTROL_" + id);
};

// With keyboard and mouse (the editor's mouse mode, editorhud.as) an entry names the keys and the
// mouse's gestures ("keys", "keysInfo"), and an entry that only a pad reaches is left out; with a
// pad the bar names the pad's controls alone (ids 0 to 25). The last entries are kept, so that
// the bar follows the device in use.
editorPanels.buttonInfos = undefined;
editorPanels.showButtonInfos = function () {
    var infos = editorPanels.buttonInfos;
    var mouse = editorStatus.mouseMode == true;
    var line = "";
    for (var i = 0; infos != undefined && i < infos.length; i++) {
        var info = infos[i];
        var controls = "";
        var label = info.buttonInfo;
        if (mouse && info.keys != undefined) {
            controls = info.keys;
            label = info.keysInfo;
            if (controls == "") continue;
        } else {
            for (var b = 0; info.buttonIds != undefined && b < info.buttonIds.length; b++) {
                var id = 255 - Number(info.buttonIds[b]);
                if (id > 25) continue;
                controls += (controls == "" ? "" : "/") + editorPanels.controlName(info.buttonIds[b]);
            }
        }
        if (controls == "" && (label == undefined || label == "")) continue;
        line += (line == "" ? "" : "    ") + (controls != "" ? "[" + controls + "] " : "") + label;
    }
    // The menus' own key: H folds the status panel away and back (editorhud.as).
    if (mouse && infos != undefined)
        line += (line == "" ? "" : "    ") + "[" + ui.tr("EDITOR_KEYS_H") + "] " +
                ui.tr(editorStatus.folded ? "EDITOR_STATUS_SHOW" : "EDITOR_STATUS_HIDE");
    editorPanels.helpText.show(line);
};

MenuManager.execute.setButtonInfo = function (infos) {
    editorPanels.buttonInfos = infos;
    editorPanels.showButtonInfos();
};

// ---- Toolbar: tool, space, pivot, glue and group, lit while set ----
editorPanels.toolbar = editorPanels.clip.createEmptyMovieClip("toolbar", 3);
editorPanels.toolbarKind = ui.label(editorPanels.toolbar, "kind", 1, 20, 16, 600, 28, "$title", ui.colours.accent, "left");
editorPanels.marks = [];
editorPanels.markNames = ["EDITOR_TOOLBAR_TOOL", "EDITOR_TOOLBAR_SPACE", "EDITOR_TOOLBAR_PIVOT", "EDITOR_TOOLBAR_GLUE",
                          "EDITOR_TOOLBAR_GROUP"];
for (var t = 0; t < 5; t++) {
    var mark = editorPanels.toolbar.createEmptyMovieClip("mark" + t, 10 + t);
    mark._x = 20 + t * 150;
    mark._y = 64;
    mark.face = mark.createEmptyMovieClip("face", 1);
    mark.caption = ui.label(mark, "caption", 2, 0, 4, 140, 28, "$ui", ui.colours.text, "center");
    mark.value = ui.label(mark, "value", 3, 0, 44, 140, 28, "$ui", ui.colours.text, "center");
    editorPanels.marks.push(mark);
}

// The game packs the tool, space and pivot words: the choice in use in the low 16 bits (the
// tool 0 to 5, the space and the pivot from 1), the choices open to the selection above them.
// Glue and group are plain states, 0 to 3. Each box names the choice or state by its text
// (EDITOR_TOOLBAR_<box>_<value>); a value without one shows as its number.
editorPanels.valuePrefixes = ["EDITOR_TOOLBAR_TOOL_", "EDITOR_TOOLBAR_SPACE_", "EDITOR_TOOLBAR_PIVOT_",
                              "EDITOR_TOOLBAR_GLUE_", "EDITOR_TOOLBAR_GROUP_"];
editorPanels.valueCounts = [[0, 5], [1, 3], [1, 4], [0, 3], [0, 3]];

editorPanels.showMark = function (index, word) {
    var mark = editorPanels.marks[index];
    var value = index < 3 ? word % 65536 : word;
    var range = editorPanels.valueCounts[index];
    var set = value != 0;
    mark.face.clear();
    ui.fill(mark.face, 0, 0, 140, 88, set ? ui.colours.focus : ui.colours.panel, 85);
    ui.frame(mark.face, 0, 0, 140, 88, set ? ui.colours.accent : ui.colours.border);
    mark.caption.show(ui.tr(editorPanels.markNames[index]));
    var named = value >= range[0] && value <= range[1] && value == Math.floor(value);
    mark.value.show(named ? ui.tr(editorPanels.valuePrefixes[index] + value) : String(value));
    mark.value.recolour(set ? ui.colours.accent : ui.colours.dim);
};

MenuManager.execute.refreshEditorToolbar = function (tool, space, pivot, glue, group) {
    var values = [tool, space, pivot, glue, group];
    for (var i = 0; i < 5; i++) {
        var value = Number(values[i]);
        editorPanels.showMark(i, isNaN(value) || value < 0 ? 0 : value);
    }
};

// The editor takes a mode ("setupEditorToolbar", editor.as): its tool set shows, and with it the
// panels.
editorPanels.takeToolbar = function (kind) {
    editorPanels.toolbarKind.show(ui.tr("EDITOR_TOOLBAR_KIND_" + kind));
    editorPanels.show();
};

// ---- Mini map: a framed square with a marker at (u, v), turned to the heading ----
editorPanels.map = editorPanels.clip.createEmptyMovieClip("map", 4);
editorPanels.map._x = 1060;
editorPanels.map._y = 16;
editorPanels.mapSize = 200;
ui.fill(editorPanels.map, 0, 0, editorPanels.mapSize, editorPanels.mapSize, ui.colours.panel, 80);
ui.frame(editorPanels.map, 0, 0, editorPanels.mapSize, editorPanels.mapSize, ui.colours.border);
editorPanels.mapMarker = editorPanels.map.createEmptyMovieClip("marker", 1);
editorPanels.mapMarker.beginFill(ui.colours.accent, 100);
editorPanels.mapMarker.moveTo(14, 0);
editorPanels.mapMarker.lineTo(-9, -9);
editorPanels.mapMarker.lineTo(-4, 0);
editorPanels.mapMarker.lineTo(-9, 9);
editorPanels.mapMarker.lineTo(14, 0);
editorPanels.mapMarker.endFill();
editorPanels.mapMarker._visible = false;

// u to the right, v upwards; the heading turns from the map's x axis towards its v axis.
MenuManager.execute.showMiniMap = function (u, v, heading) {
    var x = Math.max(0, Math.min(1, Number(u)));
    var y = Math.max(0, Math.min(1, Number(v)));
    if (isNaN(x) || isNaN(y)) return;
    editorPanels.mapMarker._x = x * editorPanels.mapSize;
    editorPanels.mapMarker._y = (1 - y) * editorPanels.mapSize;
    var turn = Number(heading);
    editorPanels.mapMarker._rotation = isNaN(turn) ? 0 : -turn;
    editorPanels.mapMarker._visible = true;
};

// ---- Picker: how many objects the picker holds ----
editorPanels.picker = ui.label(editorPanels.clip, "picker", 5, 860, 222, 400, 28, "$ui", ui.colours.dim, "right");

MenuManager.execute.updateObjectPickerObjects = function (objects) {
    var count = objects != undefined ? objects.length : 0;
    editorPanels.picker.show(count > 0 ? ui.tr("EDITOR_PICKER_OBJECTS") + " " + count : "");
    // The property page's picker (editorproperties.as) takes the list.
    if (MenuManager.current == editorPicker) editorPicker.take(objects);
};

// ---- Shown while the editor runs ----
editorPanels.show = function () {
    if (this.shown) return;
    this.shown = true;
    this.clip._visible = true;
    trace("Editor panels shown");
};

editorPanels.hide = function () {
    if (!this.shown) return;
    this.shown = false;
    this.clip._visible = false;
    for (var i = 0; i < this.labelCount; i++) this.labelSlots[i]._visible = false;
    trace("Editor panels hidden");
};

// The editor's own menus (the screens that say coversEditorPanels, editor.as) cover its 3D view:
// the panels wait under them, from the frame after such a screen shows.
editorPanels.clip.onEnterFrame = function () {
    var screen = MenuManager.current;
    this._visible = editorPanels.shown && (screen == undefined || screen.coversEditorPanels != true);
};

MenuManager.addGameStateListener(function (state) {
    if (state != "GAME_STATE_EDITOR") editorPanels.hide();
});
