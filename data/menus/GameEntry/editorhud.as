// The editor's status over its 3D view, on the editor's panels (editorpanels.as): at the left
// under the toolbar the world area the camera is in ("showWorldLocationName"), the camera
// ("setCameraType"), the simulation ("setSimulationActive"), the track's complexity against its
// limit as a bar ("setMemoryUsage", "setComplexity"), a previewed group's mass and complexity
// ("updatePreviewObjectInfo") and the kinds of object a click picks ("refreshFilters": a set bit
// leaves that kind out) with the area selector's shape; beside it the editor tutorial's text
// ("showTutorialInfo"). The editor's cursor is drawn where the game puts it
// ("SetEditorCursorPos"), shaped by its kind ("SetEditorCursorType"), while the editor is in its
// mouse-and-toolbar mode ("SetEditorAutoSwitchToToolbar"). The object selector and the object
// mover are told on the strip's mode line; the track's picture ends in a toast, and the track
// settings page reads the settings anew when the game changes them ("updateTrackSettings").

var editorStatus = {};
editorStatus.panel = ui.panel(editorPanels.clip, "status", 7, 20, 170, 440, 392, 80);
editorStatus.lineKeys = ["location", "camera", "simulation", "complexity", "group", "groupComplexity", "filters0",
                         "filters1", "filters2", "filters3", "shape"];
for (var sl = 0; sl < editorStatus.lineKeys.length; sl++) {
    editorStatus[editorStatus.lineKeys[sl]] = ui.label(editorStatus.panel, editorStatus.lineKeys[sl], 10 + sl, 16, 8 + sl * 34, 408,
                                                       28, "$ui", sl == 0 ? ui.colours.accent : ui.colours.text, "left");
}
// H on the strip (editor.as) folds the panel away to free the view and brings it back; folded, a
// line where it stood says how it comes back.
editorStatus.folded = false;
editorStatus.foldedTab = ui.panel(editorPanels.clip, "foldedTab", 9, 20, 170, 440, 36, 80);
editorStatus.foldedTab._visible = false;
editorStatus.foldedNote = ui.label(editorStatus.foldedTab, "note", 1, 16, 2, 408, 22, "$ui", ui.colours.dim, "left");
editorStatus.foldedNote.show(ui.tr("EDITOR_STATUS_FOLDED"));
editorStatus.fold = function (folded) {
    editorStatus.folded = folded;
    editorStatus.panel._visible = !folded;
    editorStatus.foldedTab._visible = folded;
    // The tutorial's text takes the panel's place while it is folded, out of the middle of the view.
    editorStatus.tutorial._x = folded ? 20 : 480;
    editorStatus.tutorial._y = folded ? 216 : 170;
    editorPanels.showButtonInfos();
    trace("Editor status " + (folded ? "folded" : "shown"));
};

// The complexity bar, right of its line's text.
editorStatus.bar = editorStatus.panel.createEmptyMovieClip("bar", 30);
editorStatus.bar._x = 300;
editorStatus.bar._y = 8 + 3 * 34 + 10;

editorStatus.camera.show(ui.tr("EDITOR_CAMERA_0"));
editorStatus.simulation.show(ui.tr("EDITOR_SIMULATION_OFF"));

MenuManager.execute.showWorldLocationName = function (name) {
    editorStatus.location.show(name != undefined ? MenuManager.shortText(name, 40) : "");
};

// 0 and 1 the main state's two camera schemes, 2 the view through a camera object.
MenuManager.execute.setCameraType = function (kind) {
    var value = Number(kind);
    if (isNaN(value) || value < 0 || value > 2) value = 0;
    editorStatus.camera.show(ui.tr("EDITOR_CAMERA_" + value));
};

MenuManager.execute.setSimulationActive = function (active) {
    editorStatus.simulation.show(ui.tr(active == true ? "EDITOR_SIMULATION_ON" : "EDITOR_SIMULATION_OFF"));
};

// (count, limit): the share of the limit in per cent and a bar that turns to the warning colour
// past nine tenths.
editorStatus.showComplexity = function (count, limit) {
    var used = Number(count);
    var most = Number(limit);
    if (isNaN(used) || isNaN(most) || most <= 0) return;
    var share = Math.max(0, Math.min(1, used / most));
    editorStatus.complexity.show(ui.tr("EDITOR_STATUS_COMPLEXITY") + " " + Math.round(share * 100) + " %");
    var bar = editorStatus.bar;
    bar.clear();
    ui.fill(bar, 0, 0, 110, 14, ui.colours.panel, 100);
    ui.frame(bar, 0, 0, 110, 14, ui.colours.border);
    if (share > 0) ui.fill(bar, 1, 1, Math.max(1, Math.round(108 * share)), 12, share > 0.9 ? ui.colours.bad : ui.colours.accent, 100);
};
MenuManager.execute.setMemoryUsage = function (count, limit) {
    editorStatus.showComplexity(count, limit);
};
MenuManager.execute.setComplexity = function (count, limit) {
    editorStatus.showComplexity(count, limit);
};

// A previewed group: its summed mass and complexity count.
MenuManager.execute.updatePreviewObjectInfo = function (mass, count) {
    var kilograms = Number(mass);
    var units = Number(count);
    if (isNaN(kilograms) || isNaN(units)) return;
    editorStatus.group.show(ui.tr("EDITOR_STATUS_GROUP") + " " + Math.round(kilograms) + " " + ui.tr("EDITOR_STATUS_KILOGRAMS"));
    editorStatus.groupComplexity.show(ui.tr("EDITOR_STATUS_GROUP_COMPLEXITY") + " " + Math.round(units));
};

// The filter word's bits, in the order shown.
editorStatus.filterBits = [0x80, 0x40, 0x20, 0x08, 0x10, 0x01, 0x02, 0x04];
editorStatus.filterNames = ["EDITOR_FILTER_TOOLS", "EDITOR_FILTER_EFFECTS", "EDITOR_FILTER_TERRAIN", "EDITOR_FILTER_TRIGGER",
                            "EDITOR_FILTER_SPLINE", "EDITOR_FILTER_CHECKPOINTS", "EDITOR_FILTER_FOLIAGE",
                            "EDITOR_FILTER_OBJECTS"];
editorStatus.filterFlags = 0;
editorStatus.areaShape = 1;
// (flags, shape): the kinds picked, two a line; the shape (1 or 2) unless it is -1.
MenuManager.execute.refreshFilters = function (flags, shape) {
    var word = Number(flags);
    if (!isNaN(word)) editorStatus.filterFlags = word;
    var form = Number(shape);
    if (form == 1 || form == 2) editorStatus.areaShape = form;
    var picked = [];
    for (var i = 0; i < editorStatus.filterBits.length; i++)
        if ((editorStatus.filterFlags & editorStatus.filterBits[i]) == 0) picked.push(ui.tr(editorStatus.filterNames[i]));
    if (picked.length == 0) picked.push(ui.tr("EDITOR_FILTER_NONE"));
    for (var l = 0; l < 4; l++) {
        var pair = picked.slice(l * 2, l * 2 + 2).join(", ");
        editorStatus["filters" + l].show(l == 0 ? ui.tr("EDITOR_STATUS_PICKS") + " " + pair : pair);
    }
    editorStatus.shape.show(ui.tr("EDITOR_AREA_SHAPE") + " " + editorStatus.areaShape);
};

// ---- The tutorial's text ----
// Left of the toasts (from 820), which stand below the mini map.
editorStatus.tutorial = ui.panel(editorPanels.clip, "tutorial", 8, 480, 170, 320, 300, 85);
editorStatus.tutorial._visible = false;
editorStatus.tutorialText = ui.paragraph(editorStatus.tutorial, "text", 1, 16, 12, 288, 276, 28, ui.colours.text, "left");

// (text, whether a message came before it): the empty text takes the panel away.
MenuManager.execute.showTutorialInfo = function (text, later) {
    var shown = text != undefined ? MenuManager.shortText(text, 300) : "";
    editorStatus.tutorialText.show(shown);
    editorStatus.tutorial._visible = shown != "";
};

// ---- The cursor ----
editorStatus.cursor = editorPanels.clip.createEmptyMovieClip("cursor", 40);
editorStatus.cursor._visible = false;
editorStatus.cursorKind = -1;
editorStatus.mouseMode = false;

// Kind 0 the plain arrow, 1 the pick arrow of the selection mode, 2 the move cross of the move
// mode, 3 a square and 4 a cross-hair for the other two modes.
editorStatus.drawCursor = function (kind) {
    var c = editorStatus.cursor;
    c.clear();
    if (kind == 2) {
        ui.fill(c, -14, -2, 28, 4, ui.colours.text, 100);
        ui.fill(c, -2, -14, 4, 28, ui.colours.text, 100);
        ui.fill(c, -1, -1, 2, 2, ui.colours.accent, 100);
    } else if (kind == 3) {
        ui.fill(c, -11, -11, 22, 2, ui.colours.accent, 100);
        ui.fill(c, -11, 9, 22, 2, ui.colours.accent, 100);
        ui.fill(c, -11, -11, 2, 22, ui.colours.accent, 100);
        ui.fill(c, 9, -11, 2, 22, ui.colours.accent, 100);
        ui.fill(c, -2, -2, 4, 4, ui.colours.text, 100);
    } else if (kind == 4) {
        ui.fill(c, -14, -1, 9, 2, ui.colours.text, 100);
        ui.fill(c, 5, -1, 9, 2, ui.colours.text, 100);
        ui.fill(c, -1, -14, 2, 9, ui.colours.text, 100);
        ui.fill(c, -1, 5, 2, 9, ui.colours.text, 100);
    } else {
        c.beginFill(kind == 1 ? ui.colours.accent : ui.colours.text, 100);
        c.moveTo(0, 0);
        c.lineTo(0, 24);
        c.lineTo(7, 18);
        c.lineTo(16, 16);
        c.lineTo(0, 0);
        c.endFill();
    }
};

MenuManager.execute.SetEditorCursorType = function (kind) {
    var value = Number(kind);
    if (isNaN(value)) return;
    editorStatus.cursorKind = value;
    editorStatus.drawCursor(value);
};

MenuManager.execute.SetEditorCursorPos = function (x, y) {
    var across = Number(x);
    var down = Number(y);
    if (isNaN(across) || isNaN(down)) return;
    editorStatus.cursor._x = Math.max(0, Math.min(1280, across));
    editorStatus.cursor._y = Math.max(0, Math.min(720, down));
};

MenuManager.execute.SetEditorAutoSwitchToToolbar = function (mouseMode) {
    editorStatus.mouseMode = mouseMode == true;
    if (editorStatus.cursorKind < 0) MenuManager.execute.SetEditorCursorType(0);
    editorStatus.cursor._visible = editorStatus.mouseMode;
    editorPanels.showButtonInfos();
    if (MenuManager.current == editorHud) editorHud.showHint();
};

// ---- The editor's states on the strip ----

MenuManager.execute.showObjectSelector = function () {
    editorHud.mode.show(ui.tr("MENU_EDITOR_OBJECT_SELECTOR"));
};

// A click in the view ends the mover: the property page's (editorproperties.as) keeps the move.
MenuManager.execute.closeObjectMover = function () {
    if (MenuManager.current == editorMover) editorMover.finish(true);
    editorHud.showMode();
    trace("Editor object mover closed");
};

MenuManager.execute.editorScreenshotTaken = function (taken) {
    MenuManager.toast(ui.tr("MENU_EDITOR_PICTURE_TITLE"), ui.tr(taken == true ? "MENU_EDITOR_PICTURE_TAKEN" : "MENU_EDITOR_PICTURE_FAILED"));
    editorHud.showMode();
};

MenuManager.execute.updateTrackSettings = function () {
    if (MenuManager.current != editorSettings) return;
    editorSettings.settings = getTrackSettings();
    editorSettings.redraw(editorSettings.list.focus);
};
