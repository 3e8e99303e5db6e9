// The editor's "Add object": the object catalogue over the left of the editor's view while the
// editor browses for a new object ("showObjectSelector", sent as the game's object browser
// starts: from the editor menu's Add object, or the new-object control while editing). The first
// page lists the catalogue's categories and subcategories ("getObjectCategories"); one of them
// opens its entries ("getObjectsInCategory"): library objects, ready-made object groups and the
// player's saved groups, a row per variation. The focused entry is previewed ("previewObject"),
// turning in the frame right of the list; Enter adds it to the track ("addObject") and goes back
// to editing with the new object selected where the editor puts it. Back on the entries returns
// to the categories, back there clears the preview and returns to the editor menu.
//
// For the menu robot: the categories page is EditorCatalogue, the entries page
// EditorCatalogueObjects (MenuManager.currentMenuName); the focused row's id (a category id, or
// an entry's id) is MenuManager.focusedItem.

var editorCatalogue = {name: "EditorCatalogue", category: undefined, entries: false, lastCategory: 0};
editorCatalogue.coversEditorPanels = true;
editorCatalogue.clip = MenuManager.createEmptyMovieClip("editorCatalogue", MenuManager.nextScreenDepth());
editorCatalogue.panel = ui.panel(editorCatalogue.clip, "panel", 1, 40, 50, 520, 540, 92);
editorCatalogue.heading = ui.label(editorCatalogue.panel, "heading", 1, 0, 18, 520, 40, "$title", ui.colours.accent,
                                   "center");
editorCatalogue.path = ui.label(editorCatalogue.panel, "path", 2, 20, 66, 480, 28, "$ui", ui.colours.text, "left");
// The detail (a mass, or the group mark) needs little room: the names take the rest.
editorCatalogue.list = ui.list(editorCatalogue.panel, "list", 3, 20, 112, 480, 56, 6, 100);
editorCatalogue.empty = ui.label(editorCatalogue.panel, "empty", 4, 20, 250, 480, 28, "$ui", ui.colours.dim, "center");
editorCatalogue.hint = ui.label(editorCatalogue.panel, "hint", 5, 20, 470, 480, 28, "$ui", ui.colours.dim, "left");
// The preview turns in the game's preview area (570..970 by 220..500); its frame and what the
// focused entry weighs and costs below it.
editorCatalogue.frame = editorCatalogue.clip.createEmptyMovieClip("frame", 2);
ui.frame(editorCatalogue.frame, 566, 216, 408, 288, ui.colours.border);
ui.fill(editorCatalogue.frame, 566, 508, 408, 44, 0x000000, 55);
editorCatalogue.info = ui.label(editorCatalogue.clip, "info", 3, 576, 514, 388, 28, "$ui", ui.colours.text, "center");

// An entry's kind for the preview and the add: 0 a library object, 1 a ready-made group, 2 a group
// the player saved (the only entries without a package number).
editorCatalogue.kindOf = function (entry) {
    if (entry.objectGroup != 1) return 0;
    return entry.dlc == undefined ? 2 : 1;
};

editorCatalogue.showCategories = function (focusId) {
    this.entries = false;
    this.category = undefined;
    MenuManager.currentMenuName = "EditorCatalogue";
    this.path.show(ui.tr("MENU_EDITOR_CATEGORIES"));
    this.hint.show(ui.tr("MENU_EDITOR_CATEGORIES_HINT"));
    this.info.show("");
    var items = [];
    var focus = 0;
    var categories = getObjectCategories();
    for (var i = 0; categories != undefined && i < categories.length; i++) {
        var category = categories[i];
        var subs = category.subcategories;
        if (subs == undefined || subs.length == 0) {
            if (category.id == focusId) focus = items.length;
            items.push({text: category.name, id: category.id, path: category.name});
            continue;
        }
        for (var s = 0; s < subs.length; s++) {
            if (subs[s].id == focusId) focus = items.length;
            items.push({text: category.name + ": " + subs[s].name, id: subs[s].id,
                        path: category.name + ": " + subs[s].name});
        }
    }
    this.empty.show(items.length == 0 ? ui.tr("MENU_EDITOR_NO_OBJECTS") : "");
    this.list.setItems(items, focus);
};

// A row per entry and variation; an entry of several variations names the variation's number.
editorCatalogue.showEntries = function (category) {
    this.entries = true;
    this.category = category;
    this.lastCategory = category.id;
    MenuManager.currentMenuName = "EditorCatalogueObjects";
    this.path.show(category.path);
    this.hint.show(ui.tr("MENU_EDITOR_ADD_OBJECT_HINT"));
    var items = [];
    var number = Number(category.id);
    var entries = getObjectsInCategory(number);
    for (var i = 0; entries != undefined && i < entries.length; i++) {
        var entry = entries[i];
        var variations = entry.variations;
        var kind = this.kindOf(entry);
        for (var v = 0; variations != undefined && v < variations.length; v++) {
            var variation = variations[v];
            var text = variations.length > 1 ? entry.name + " " + variation.id : entry.name;
            var detail = kind != 0 ? ui.tr("MENU_EDITOR_OBJECT_GROUP")
                                   : variation.mass + " " + ui.tr("MENU_EDITOR_MASS_UNIT");
            items.push({text: text, detail: detail, id: entry.id, variation: variation.id, kind: kind,
                        mass: variation.mass, complexity: variation.complexity});
        }
    }
    this.empty.show(items.length == 0 ? ui.tr("MENU_EDITOR_NO_OBJECTS") : "");
    this.list.setItems(items, 0);
    if (items.length == 0) previewObject("0", "1", 0);
};

editorCatalogue.showInfo = function (mass, complexity) {
    this.info.show(Math.round(Number(mass)) + " " + ui.tr("MENU_EDITOR_MASS_UNIT") + "    " +
                   ui.tr("MENU_EDITOR_COMPLEXITY") + " " + Math.round(Number(complexity)));
};

editorCatalogue.list.onFocus = function (item, index) {
    MenuManager.focusedItem = item.id;
    if (!editorCatalogue.entries) return;
    previewObject(item.id, item.variation, item.kind);
    // A group's weight and cost come from the game once it is previewed.
    if (item.kind == 0) editorCatalogue.showInfo(item.mass, item.complexity);
    else editorCatalogue.info.show("");
};

editorCatalogue.list.onChoose = function (item, index) {
    if (!editorCatalogue.entries) {
        editorCatalogue.showEntries(item);
        return;
    }
    addObject(item.id, item.variation, item.kind);
    MenuManager.show("EditorHud");
};

editorCatalogue.list.onBack = function () {
    if (editorCatalogue.entries) {
        previewObject("0", "1", 0);
        editorCatalogue.showCategories(editorCatalogue.lastCategory);
        return;
    }
    editorUi.openMenu();
};

editorCatalogue.enter = function () {
    this.heading.show(ui.tr("MENU_EDITOR_ADD_OBJECT"));
    this.showCategories(this.lastCategory);
};

editorCatalogue.leave = function () {};

editorCatalogue.onAction = function (action) {
    this.list.onAction(action);
};

MenuManager.addScreen(editorCatalogue);

// ---- The game's calls ----

// The editor's HUD (editorhud.as, included before this file) answers both calls too: its strip
// names the object selector and its status panel shows a previewed group's mass and complexity.
editorCatalogue.hudShowObjectSelector = MenuManager.execute.showObjectSelector;
editorCatalogue.hudUpdatePreviewObjectInfo = MenuManager.execute.updatePreviewObjectInfo;

MenuManager.execute.showObjectSelector = function () {
    editorCatalogue.hudShowObjectSelector();
    if (editorUi.active) MenuManager.show("EditorCatalogue");
};

MenuManager.execute.updatePreviewObjectInfo = function (mass, complexity) {
    editorCatalogue.hudUpdatePreviewObjectInfo(mass, complexity);
    if (MenuManager.current == editorCatalogue) editorCatalogue.showInfo(mass, complexity);
};

// The editor menu's Add object: back to editing, where the new-object command starts the browser
// (which the editor refuses while a new track's driving line is being laid out: editing stays).
editorCatalogue.open = function () {
    editorUi.backToEditing();
    sendUICommand("NewObject");
};
