// The track editor's screens. "Track editor" in the main menu enters the editor game state; the
// game then starts a new, empty track and sets up its toolbar, which shows EditorHud: the strip
// along the bottom while the player edits (what the editor is doing, the last warning, the saving
// indicator). Escape there opens EditorMenu ("ShowEditorMenu"), the load and save menu shown while
// the editor's menu state is current: a new track, the example tracks and the player's tracks
// (EditorTracks), saving over the loaded track or as a new one under a name typed on EditorTrackName
// (a new track's Save asks for the name too; a new track, a load and leaving ask first while the
// track is not saved),
// a new object from the catalogue (EditorCatalogue, editorcatalogue.as), the track's settings
// (EditorTrackSettings, editorsettings.as), a test drive (EditorTestDrive, and EditorTestDriveDone at
// its finish), back to editing and out of the editor. The game's load and save results come as toasts; while the editor runs, the race
// display's calls of the test drive stay on the editor's screens.
//
// For the menu robot: the focused button's id is MenuManager.focusedItem, the focused track's id
// MenuManager.focusedTrackId and whether it is the loaded one MenuManager.focusedTrackLoaded;
// MenuManager.editorBusy is true from a load or save until its result, and
// MenuManager.editorSaveResult is "saved" or "failed" after the last save; MenuManager.typedName
// is the name the name screen holds.

var editorUi = {active: false, starting: false, testDriving: false, toolbar: 0};
MenuManager.editorBusy = false;
MenuManager.editorSaveResult = "";
MenuManager.focusedTrackLoaded = false;

// ---- The strip: editing ----

var editorHud = {name: "EditorHud"};
// The toasts stand at the right below the mini map (editorpanels.as, to 216).
editorHud.toastTop = 232;
editorHud.clip = MenuManager.createEmptyMovieClip("editorHud", MenuManager.nextScreenDepth());
editorHud.strip = editorHud.clip.createEmptyMovieClip("strip", 1);
ui.fill(editorHud.strip, 0, 636, 1280, 84, 0x000000, 55);
ui.fill(editorHud.strip, 0, 636, 1280, 2, ui.colours.accent, 100);
// The mode and the keys at the left, the last warning at the right: side by side, none over another.
editorHud.mode = ui.label(editorHud.clip, "mode", 2, 30, 646, 780, 24, "$title", ui.colours.text, "left");
editorHud.hint = ui.label(editorHud.clip, "hint", 3, 30, 682, 780, 22, "$ui", ui.colours.dim, "left");
editorHud.warning = ui.paragraph(editorHud.clip, "warning", 4, 830, 642, 420, 74, 24, ui.colours.bad, "right");
editorHud.warningFrames = 0;

editorHud.showMode = function () {
    var id = "MENU_EDITOR_EDITING";
    if (editorUi.toolbar == 1) id = "MENU_EDITOR_NEW_TRACK_HINT";
    else if (editorUi.toolbar == 4) id = "MENU_EDITOR_SCREENSHOT";
    this.mode.show(ui.tr(id));
};

// H (72) folds the status panel while the strip shows, and only then.
editorHud.foldKey = 72;
editorHud.enter = function () {
    this.showMode();
    this.showHint();
    nav.bind(this.foldKey, "fold");
};

// With keyboard and mouse the strip also names the undo and redo keys (the pad's buttons for
// them stand on the help bar).
editorHud.showHint = function () {
    this.hint.show(ui.tr(editorStatus.mouseMode == true ? "MENU_EDITOR_EDIT_HINT_KEYS" : "MENU_EDITOR_EDIT_HINT"));
};

editorHud.leave = function () {
    delete nav.codes[String(this.foldKey)];
};

// Enter opens the selection's properties (the game answers with "showObjectProperties" when
// something is selected).
editorHud.onAction = function (action, code) {
    if (action == "back" || action == "pause") editorUi.openMenu();
    else if (action == "accept") sendUICommand("Property");
    else if (action == "fold") editorStatus.fold(!editorStatus.folded);
};

// The last warning stays for its time, on every editor screen.
editorHud.clip.onEnterFrame = function () {
    if (editorHud.warningFrames <= 0) return;
    editorHud.warningFrames--;
    if (editorHud.warningFrames == 0) {
        editorHud.warning.show("");
        editorMenu.warning.show("");
    }
};

MenuManager.addScreen(editorHud);

// ---- The load and save menu ----

var editorMenu = {name: "EditorMenu"};
editorMenu.coversEditorPanels = true;
// The toasts at the top right, above the track's status panel.
editorMenu.toastTop = 50;
editorMenu.clip = MenuManager.createEmptyMovieClip("editorMenu", MenuManager.nextScreenDepth());
ui.fill(editorMenu.clip, 0, 0, 1280, 720, 0x000000, 30);
editorMenu.panel = ui.panel(editorMenu.clip, "panel", 1, 60, 50, 480, 620, 92);
editorMenu.heading = ui.label(editorMenu.panel, "heading", 1, 0, 18, 480, 40, "$title", ui.colours.accent, "center");
// Twelve rows of 40 from 76, 44 apart, down to 600.
editorMenu.rowTop = function (index) { return 76 + index * 44; };
editorMenu.row = MenuManager.buttonRow([
    ui.button(editorMenu.panel, "newTrack", 10, 40, editorMenu.rowTop(0), 400, 40, "", function () { editorMenu.newTrack(); }),
    ui.button(editorMenu.panel, "examples", 11, 40, editorMenu.rowTop(1), 400, 40, "", function () { editorTracks.open(true); }),
    ui.button(editorMenu.panel, "myTracks", 12, 40, editorMenu.rowTop(2), 400, 40, "", function () { editorTracks.open(false); }),
    ui.button(editorMenu.panel, "save", 13, 40, editorMenu.rowTop(3), 400, 40, "", function () { editorMenu.save(); }),
    ui.button(editorMenu.panel, "saveAsNew", 14, 40, editorMenu.rowTop(4), 400, 40, "", function () { editorMenu.saveAsNew(); }),
    ui.button(editorMenu.panel, "undo", 20, 40, editorMenu.rowTop(5), 400, 40, "", function () { editorUi.backToEditingWith("Undo"); }),
    ui.button(editorMenu.panel, "redo", 21, 40, editorMenu.rowTop(6), 400, 40, "", function () { editorUi.backToEditingWith("Redo"); }),
    ui.button(editorMenu.panel, "addObject", 19, 40, editorMenu.rowTop(7), 400, 40, "", function () { editorCatalogue.open(); }),
    ui.button(editorMenu.panel, "settings", 18, 40, editorMenu.rowTop(8), 400, 40, "", function () {
        MenuManager.show("EditorTrackSettings");
    }),
    ui.button(editorMenu.panel, "testDrive", 15, 40, editorMenu.rowTop(9), 400, 40, "", function () { editorMenu.testDrive(); }),
    ui.button(editorMenu.panel, "edit", 16, 40, editorMenu.rowTop(10), 400, 40, "", function () { editorUi.backToEditing(); }),
    ui.button(editorMenu.panel, "exit", 17, 40, editorMenu.rowTop(11), 400, 40, "", function () { editorMenu.exitEditor(); })
], ["NewTrack", "ExampleTracks", "MyTracks", "Save", "SaveAsNew", "Undo", "Redo", "AddObject", "TrackSettings", "TestDrive",
    "Edit", "ExitEditor"]);
editorMenu.captions = ["MENU_EDITOR_NEW_TRACK", "MENU_EDITOR_EXAMPLE_TRACKS", "MENU_EDITOR_MY_TRACKS", "MENU_EDITOR_SAVE",
                       "MENU_EDITOR_SAVE_AS_NEW", "MENU_EDITOR_UNDO", "MENU_EDITOR_REDO", "MENU_EDITOR_ADD_OBJECT",
                       "MENU_EDITOR_TRACK_SETTINGS", "MENU_EDITOR_TEST_DRIVE", "MENU_EDITOR_BACK_TO_EDITING",
                       "MENU_EDITOR_EXIT"];
editorMenu.row.onBack = function () { editorUi.backToEditing(); };
// Below the toasts, which stack at the top right.
// The note wraps onto a second line.
editorMenu.status = ui.panel(editorMenu.clip, "status", 2, 580, 490, 640, 180, 85);
editorMenu.saved = ui.label(editorMenu.status, "saved", 1, 24, 16, 592, 32, "$title", ui.colours.text, "left");
editorMenu.note = ui.paragraph(editorMenu.status, "note", 2, 24, 62, 592, 60, 22, ui.colours.dim, "left");
editorMenu.warning = ui.label(editorMenu.status, "warning", 3, 24, 130, 592, 28, "$ui", ui.colours.bad, "left");

editorMenu.enter = function () {
    this.heading.show(ui.tr("MENU_EDITOR_TITLE"));
    for (var i = 0; i < this.captions.length; i++) this.row.buttons[i].caption.show(ui.tr(this.captions[i]));
    this.row.focusAt(this.row.focus);
    this.refresh();
};

editorMenu.leave = function () {};

editorMenu.onAction = function (action) {
    if (MenuManager.editorBusy) return;
    this.row.onAction(action);
};

// Whether the loaded track is saved, and what a save or a test drive would say now.
editorMenu.refresh = function () {
    if (MenuManager.editorBusy) {
        this.saved.show(ui.tr("MENU_EDITOR_LOADING"));
        this.note.show("");
        return;
    }
    this.saved.show(ui.tr(isTrackSaved() ? "MENU_EDITOR_SAVED" : "MENU_EDITOR_NOT_SAVED"));
    var test = isTestDrivePossible();
    this.note.show(test != undefined && !test.result ? test.reason : "");
};

// The loaded track's entry in the player's list; undefined for a new or example track.
editorMenu.loadedUserTrack = function () {
    var list = getTracks(false, false, false);
    if (list == undefined || list.currentTrackIndex < 0) return undefined;
    return list.tracks[list.currentTrackIndex];
};

editorMenu.refuse = function (titleId, verdict) {
    if (verdict == undefined || verdict.result) return false;
    MenuManager.dialog(ui.tr(titleId), verdict.reason, [ui.tr("MENU_OK")], undefined);
    return true;
};

editorMenu.newTrack = function () {
    editorUi.askFirst(function () {
        MenuManager.editorBusy = true;
        NewCustomTrack();
        MenuManager.show("EditorMenu");
    });
};

editorMenu.save = function () {
    if (this.refuse("MENU_EDITOR_CANNOT_SAVE", isSaveTrackPossible())) {
        editorUi.afterSave = undefined;
        return;
    }
    var track = this.loadedUserTrack();
    if (track == undefined) {
        this.saveAsNew();
        return;
    }
    MenuManager.editorBusy = true;
    SaveCustomTrack(track.id);
    this.refresh();
};

// The name is typed on EditorTrackName, which then saves.
editorMenu.saveAsNew = function () {
    if (this.refuse("MENU_EDITOR_CANNOT_SAVE", isSaveTrackPossible())) {
        editorUi.afterSave = undefined;
        return;
    }
    MenuManager.show("EditorTrackName");
};

editorMenu.testDrive = function () {
    if (this.refuse("MENU_EDITOR_CANNOT_TEST", isTestDrivePossible())) return;
    editorUi.testDriving = true;
    TestCustomTrack(true);
    MenuManager.show("EditorTestDrive");
};

editorMenu.exitEditor = function () {
    editorUi.askFirst(function () { editorMenu.leaveEditor(); });
};

editorMenu.leaveEditor = function () {
    editorUi.active = false;
    editorUi.testDriving = false;
    MenuManager.editorBusy = false;
    MenuManager.changeGameState("GAME_STATE_MENUS");
    MenuManager.returnToMenus();
};

MenuManager.addScreen(editorMenu);

// ---- The example tracks and the player's tracks ----

var editorTracks = {name: "EditorTracks"};
editorTracks.coversEditorPanels = true;
// The toasts at the top right, beside the heading and clear of the keys under the list.
editorTracks.toastTop = 16;
editorTracks.clip = MenuManager.createEmptyMovieClip("editorTracks", MenuManager.nextScreenDepth());
ui.fill(editorTracks.clip, 0, 0, 1280, 720, 0x000000, 45);
editorTracks.heading = ui.label(editorTracks.clip, "heading", 2, 80, 40, 1120, 48, "$title", ui.colours.text, "left");
editorTracks.list = ui.list(editorTracks.clip, "list", 3, 80, 130, 1120, 64, 7);
editorTracks.empty = ui.label(editorTracks.clip, "empty", 4, 80, 330, 1120, 32, "$ui", ui.colours.dim, "center");
editorTracks.hint = ui.label(editorTracks.clip, "hint", 5, 80, 600, 1120, 28, "$ui", ui.colours.accent, "right");
editorTracks.examples = true;

editorTracks.open = function (examples) {
    this.examples = examples;
    MenuManager.show("EditorTracks");
};

// {text, detail, id, loaded} per track; the loaded track first focused.
editorTracks.enter = function () {
    this.heading.show(ui.tr(this.examples ? "MENU_EDITOR_EXAMPLE_TRACKS" : "MENU_EDITOR_MY_TRACKS"));
    var list = this.examples ? getExampleTracks() : getTracks(false, false, false);
    var items = [];
    var tracks = list != undefined ? list.tracks : undefined;
    for (var i = 0; tracks != undefined && i < tracks.length; i++) {
        var track = tracks[i];
        var detail = this.examples ? ui.tr("MENU_DIFFICULTY") + " " + (track.difficulty + 1) : track.created;
        items.push({text: track.name, detail: detail, id: track.id, loaded: i == list.currentTrackIndex});
    }
    var focus = list != undefined && list.currentTrackIndex >= 0 ? list.currentTrackIndex : 0;
    this.empty.show(items.length == 0 ? ui.tr("MENU_EDITOR_NO_TRACKS") : "");
    this.hint.show(ui.tr("MENU_EDITOR_TRACKS_HINT"));
    MenuManager.focusedTrackId = undefined;
    MenuManager.focusedTrackLoaded = false;
    this.list.setItems(items, focus);
};

editorTracks.leave = function () {};

editorTracks.list.onFocus = function (item, index) {
    MenuManager.focusedTrackId = item.id;
    MenuManager.focusedTrackLoaded = item.loaded;
};

editorTracks.list.onChoose = function (item, index) {
    var examples = editorTracks.examples;
    editorUi.askFirst(function () {
        MenuManager.editorBusy = true;
        if (examples) LoadExampleTrack(item.id);
        else LoadCustomTrack(item.id);
        MenuManager.show("EditorMenu");
    });
};

editorTracks.list.onBack = function () {
    MenuManager.show("EditorMenu");
};

editorTracks.onAction = function (action) {
    this.list.onAction(action);
};

MenuManager.addScreen(editorTracks);

// ---- The name of a new track ----

// A panel over the view: the title, what to type, the name (the proposal of the language file and
// the number the track would have among the player's), a note when the name cannot be taken.
// Enter saves under the name, Escape goes back to the menu without saving. The name follows the
// rules of a track's name (Editor::trackNameOf): no control characters, no blanks at its ends, at
// most 20 characters, not empty. The name only ever names the track: where it is stored the game
// decides.
var editorName = {name: "EditorTrackName", maxLength: 20, done: undefined};
editorName.coversEditorPanels = true;
editorName.clip = MenuManager.createEmptyMovieClip("editorTrackName", MenuManager.nextScreenDepth());
ui.fill(editorName.clip, 0, 0, 1280, 720, 0x000000, 45);
editorName.panel = ui.panel(editorName.clip, "panel", 1, 290, 190, 700, 320, 100);
editorName.title = ui.label(editorName.panel, "title", 2, 30, 24, 640, 40, "$title", ui.colours.accent, "left");
editorName.desc = ui.label(editorName.panel, "desc", 3, 30, 84, 640, 28, "$ui", ui.colours.dim, "left");
ui.fill(editorName.panel, 30, 134, 640, 52, 0x000000, 50);
ui.frame(editorName.panel, 30, 134, 640, 52, ui.colours.accent);
editorName.input = ui.createTextInput(editorName.panel, "input", 10, 38, 138, 624, 46, editorName.maxLength);
editorName.input.look = ui.format("$ui", 28, ui.colours.text, "left");
editorName.input.onChanged = function () {
    this.setTextFormat(this.look);
};
editorName.note = ui.label(editorName.panel, "note", 4, 30, 204, 640, 28, "$ui", ui.colours.bad, "left");
editorName.hint = ui.label(editorName.panel, "hint", 5, 30, 262, 640, 28, "$ui", ui.colours.dim, "right");

// The typed text as a track's name: control characters out, blanks cut, at most maxLength.
editorName.cleaned = function (text) {
    var kept = "";
    var s = text == undefined ? "" : String(text);
    for (var i = 0; i < s.length; i++)
        if (s.charCodeAt(i) >= 32 && s.charCodeAt(i) != 127) kept += s.charAt(i);
    var first = 0;
    while (first < kept.length && kept.charAt(first) == " ") first++;
    var last = kept.length;
    while (last > first && kept.charAt(last - 1) == " ") last--;
    return kept.substring(first, last).substr(0, this.maxLength);
};

editorName.proposal = function () {
    var list = getTracks(false, false, false);
    var count = list != undefined && list.tracks != undefined ? list.tracks.length : 0;
    return this.cleaned(this.cleaned(ui.tr("VKEYB_SAVE_DEFAULT_TEXT")) + " " + (count + 1));
};

editorName.enter = function () {
    this.done = undefined;
    this.title.show(ui.tr("VKEYB_SAVE_TITLE"));
    this.desc.show(ui.tr("VKEYB_SAVE_DESC"));
    this.note.show("");
    this.hint.show(ui.tr("MENU_EDITOR_NAME_HINT"));
    this.input.text = this.proposal();
    this.input.setTextFormat(this.input.look);
    this.input.focus();
    Selection.setSelection(0, this.input.text.length);
    MenuManager.typedName = this.input.text;
};

editorName.leave = function () {
    if (this.input.hasFocus) Selection.setFocus(null);
};

editorName.input.onEnter = function (text) {
    var name = editorName.cleaned(text);
    MenuManager.typedName = name;
    if (name == "") {
        editorName.note.show(ui.tr("MENU_EDITOR_NAME_EMPTY"));
        return;
    }
    editorName.done = {save: true, name: name};
};
editorName.input.onCancel = function () {
    editorName.done = {save: false};
};

// The field gives up its focus the frame after its Enter or Escape, so that no screen action
// comes of the key that ended the typing.
editorName.clip.onEnterFrame = function () {
    if (MenuManager.current != editorName || editorName.done == undefined) return;
    var done = editorName.done;
    editorName.done = undefined;
    Selection.setFocus(null);
    MenuManager.show("EditorMenu");
    if (!done.save) {
        editorUi.afterSave = undefined;
        return;
    }
    MenuManager.editorBusy = true;
    MenuManager.editorSaveResult = "";
    SaveNewCustomTrack(done.name);
    editorMenu.refresh();
};

// Keys typed into the field are the field's; without its focus, Enter gives it back and Escape
// leaves.
editorName.onAction = function (action) {
    if (this.input.hasFocus || this.done != undefined) return;
    if (action == "accept") this.input.focus();
    else if (action == "back" || action == "pause") this.input.onCancel();
};

MenuManager.addScreen(editorName);

// ---- Unsaved changes ----

// What the player asked for (a new track, a load, leaving) waits while a track that is not saved
// asks first: Save (then the wish, once the save succeeded), Discard (the wish at once) or Stay.
// A new track asks as soon as its start stands (its line's toolbar, kind 2), before its finish
// does; only a new track with nothing placed yet goes at once.
editorUi.afterSave = undefined;
editorUi.hasUnsavedWork = function () {
    if (isTrackSaved()) return false;
    return isTrackPlaced() || editorUi.toolbar == 2;
};
editorUi.askFirst = function (wish) {
    if (!editorUi.hasUnsavedWork()) {
        wish();
        return;
    }
    MenuManager.dialog(ui.tr("MENU_EDITOR_UNSAVED_TITLE"), ui.tr("MENU_EDITOR_UNSAVED_TEXT"),
                       [ui.tr("MENU_EDITOR_SAVE"), ui.tr("MENU_EDITOR_DISCARD"), ui.tr("MENU_EDITOR_STAY")],
                       function (index) {
                           if (index == 0) {
                               editorUi.afterSave = wish;
                               if (MenuManager.current != editorMenu) MenuManager.show("EditorMenu");
                               editorMenu.save();
                           } else if (index == 1) {
                               wish();
                           }
                       });
};

// ---- The test drive ----

var editorTestDrive = {name: "EditorTestDrive"};
editorTestDrive.coversEditorPanels = true;
editorTestDrive.clip = MenuManager.createEmptyMovieClip("editorTestDrive", MenuManager.nextScreenDepth());
editorTestDrive.strip = editorTestDrive.clip.createEmptyMovieClip("strip", 1);
ui.fill(editorTestDrive.strip, 40, 30, 420, 110, 0x000000, 45);
ui.fill(editorTestDrive.strip, 40, 30, 6, 110, ui.colours.accent, 100);
editorTestDrive.title = ui.label(editorTestDrive.clip, "title", 2, 60, 36, 390, 32, "$title", ui.colours.accent, "left");
editorTestDrive.time = ui.label(editorTestDrive.clip, "time", 3, 60, 90, 390, 32, "$title", ui.colours.text, "left");
editorTestDrive.count = ui.label(editorTestDrive.clip, "count", 4, 0, 240, 1280, 120, "$title", ui.colours.accent, "center");
editorTestDrive.hint = ui.label(editorTestDrive.clip, "hint", 5, 760, 670, 500, 28, "$ui", ui.colours.dim, "right");
editorTestDrive.done = editorTestDrive.clip.createEmptyMovieClip("done", 20);
ui.fill(editorTestDrive.done, 0, 0, 1280, 720, 0x000000, 45);
ui.panel(editorTestDrive.done, "panel", 1, 390, 190, 500, 340, 100);
editorTestDrive.doneTitle = ui.label(editorTestDrive.done, "title", 2, 390, 220, 500, 40, "$title", ui.colours.accent, "center");
editorTestDrive.doneNote = ui.label(editorTestDrive.done, "note", 3, 390, 280, 500, 28, "$ui", ui.colours.dim, "center");
editorTestDrive.doneRow = MenuManager.buttonRow([
    ui.button(editorTestDrive.done, "menu", 4, 465, 340, 350, 64, "", function () { editorUi.openMenu(); }),
    ui.button(editorTestDrive.done, "edit", 5, 465, 430, 350, 64, "", function () { editorUi.backToEditing(); })
], ["EditorMenu", "Edit"]);
editorTestDrive.countFrames = 0;
editorTestDrive.finished = false;

editorTestDrive.enter = function () {
    this.finished = false;
    this.done._visible = false;
    this.title.show(ui.tr("MENU_EDITOR_TEST_DRIVE"));
    this.time.show("");
    this.count.show("");
    this.hint.show(ui.tr("MENU_EDITOR_HUD_HINT"));
};

editorTestDrive.leave = function () {
    this.done._visible = false;
};

editorTestDrive.onAction = function (action, code) {
    if (this.finished) this.doneRow.onAction(action);
    else if (action == "back" || action == "pause") editorUi.openMenu();
};

// The finish: the panel, and the screen's name tells it.
editorTestDrive.finish = function (failure) {
    this.finished = true;
    this.done._visible = true;
    this.doneTitle.show(ui.tr(failure != 0 ? "MENU_EDITOR_TEST_DRIVE_NOT_FINISHED" : "MENU_EDITOR_TEST_DRIVE_FINISHED"));
    this.doneNote.show(wasLowPerformance() ? ui.tr("MENU_EDITOR_LOW_PERFORMANCE") : "");
    this.doneRow.buttons[0].caption.show(ui.tr("MENU_EDITOR_MENU"));
    this.doneRow.buttons[1].caption.show(ui.tr("MENU_EDITOR_BACK_TO_EDITING"));
    this.doneRow.focusAt(0);
    MenuManager.currentMenuName = "EditorTestDriveDone";
    trace("Editor test drive finished: " + (failure != 0 ? "not finished" : "finished"));
};

editorTestDrive.clip.onEnterFrame = function () {
    if (MenuManager.current != editorTestDrive || editorTestDrive.finished) return;
    var counters = inGameUpdateZorvanCounters();
    if (counters != undefined) editorTestDrive.time.show(ui.tr("LB_LABEL_TIME") + "  " + counters.score1);
    if (editorTestDrive.countFrames > 0) {
        editorTestDrive.countFrames--;
        if (editorTestDrive.countFrames == 0) editorTestDrive.count.show("");
    }
};

MenuManager.addScreen(editorTestDrive);

// ---- Between the screens ----

editorUi.openMenu = function () {
    editorUi.testDriving = false;
    ShowEditorMenu();
    MenuManager.show("EditorMenu");
};

editorUi.backToEditing = function () {
    editorUi.testDriving = false;
    ShowEditor();
    MenuManager.show("EditorHud");
};

// Back to editing with one of the editing state's commands ("Undo", "Redo"), which it carries out
// in its next frame as its keys would.
editorUi.backToEditingWith = function (command) {
    editorUi.backToEditing();
    sendUICommand(command);
};

// The main menu's "Track editor": the pro editor with keyboard and mouse, in the editor game state.
editorUi.start = function () {
    if (editorUi.starting) return;
    editorUi.active = true;
    editorUi.starting = true;
    mainScreen.busy = true;
    editorUi.testDriving = false;
    MenuManager.editorBusy = false;
    MenuManager.editorSaveResult = "";
    setEditorMode(1, true);
    MenuManager.changeGameState("GAME_STATE_EDITOR");
};

// ---- The game's calls ----

// Kind 1 is a new track's start, which the editor makes in its editing state: the strip shows.
// Every kind shows the editor's panels with its tool set (editorpanels.as).
MenuManager.execute.setupEditorToolbar = function (kind) {
    editorUi.toolbar = kind;
    editorPanels.takeToolbar(kind);
    editorHud.showMode();
    if (kind == 1 && editorUi.active) {
        editorUi.starting = false;
        mainScreen.busy = false;
        MenuManager.editorBusy = false;
        if (MenuManager.current != editorHud) MenuManager.show("EditorHud");
    }
};

// The log tells the saving's start and end.
MenuManager.execute.startEditorSaving = function () {
    trace("Editor saving: startEditorSaving");
    MenuManager.execute.showSavingIndicator("editor", false, false);
};

MenuManager.execute.endEditorSaving = function () {
    trace("Editor saving: endEditorSaving");
    MenuManager.execute.hideSavingIndicator("editor");
};

MenuManager.execute.sendTrackSaveResult = function (succeeded, title, text) {
    MenuManager.editorBusy = false;
    MenuManager.editorSaveResult = succeeded ? "saved" : "failed";
    MenuManager.toast(title, text);
    if (MenuManager.current == editorMenu) editorMenu.refresh();
    var wish = editorUi.afterSave;
    editorUi.afterSave = undefined;
    if (succeeded && wish != undefined) wish();
};

// The editor asks for names on its own screen (EditorTrackName): the game's text entry answers
// nothing the editor waits for.
MenuManager.execute.sendVirtualKeyboardInputResult = function (accepted, text) {};

MenuManager.execute.editorWarningMessage = function (id, text, milliseconds) {
    editorHud.warning.show(text);
    editorMenu.warning.show(text);
    editorHud.warningFrames = Math.max(1, Math.round(Number(milliseconds) * 60 / 1000));
};

// The race display's calls while the editor runs: the test drive's count and finish show on its
// own screen, and nothing switches to the race display.
editorUi.wrapRaceCall = function (name, handler) {
    var raceCall = MenuManager.execute[name];
    MenuManager.execute[name] = function (a, b, c) {
        if (editorUi.active) handler(a, b, c);
        else if (raceCall != undefined) raceCall(a, b, c);
    };
};
editorUi.wrapRaceCall("showFinishDialog", function (value, failure, text) {
    if (editorUi.testDriving && MenuManager.current == editorTestDrive) editorTestDrive.finish(failure);
});
// The editor's loads end in a toast; a race's load result stays the race display's.
editorUi.wrapRaceCall("sendTrackLoadResult", function (succeeded) {
    MenuManager.editorBusy = false;
    MenuManager.toast(ui.tr(succeeded ? "MENU_EDITOR_TRACK_LOADED" : "MENU_EDITOR_LOAD_FAILED"), "");
    if (MenuManager.current == editorMenu) editorMenu.refresh();
});
editorUi.wrapRaceCall("setInGameLoadingScreen", function (visible) {});
editorUi.wrapRaceCall("loadFinished", function (failed) {});
editorUi.wrapRaceCall("showStartCount", function (count, flag) {
    if (MenuManager.current != editorTestDrive) return;
    editorTestDrive.count.show(count > 0 ? String(count) : ui.tr("MENU_GO"));
    editorTestDrive.countFrames = count > 0 ? 0 : 60;
});
