// The selection's properties: a page at the right of the editor's view, opened when the game
// enters its property sheet ("showObjectProperties": from the strip's Enter, the pad's properties
// control or a double click on the selection). Its rows are the widgets of the sheet's first page
// ("getCurrentObjectProperties"), then Apply and Cancel. Up and down move between the rows; left
// and right change the focused value (a toggle, a slider's step, a choice) and hand the widget
// back at once ("setObjectProperties"), so the object changes behind the page. Enter on a colour
// opens its channels (EditorPropertiesColour: red, green and blue of each colour in use, changed
// by left and right, back by Enter or Escape); on a toggle or a choice it changes the value, on an
// action button it runs it, on a link it opens the sheet's page the link names (Escape comes
// back). Enter on a target list hands the view to the picker (EditorPicker, "enterObjectPicker"):
// a click on an object the list takes adds it, a click on a picked one takes it off, the picked
// ones lit; Enter or Escape comes back to the page with the list sent. Enter on a mover hands the
// view to the mover (EditorMover, "enterObjectMover": the buildings of the selected blocks, or the
// view through the selected camera); a click or Enter keeps the move, Escape puts it back, and
// the page comes back. Apply keeps the changes as one undo step ("applyObjectProperties" with
// true); Cancel, and Escape on the first page, send every changed widget back as the page found
// it and close the sheet without an undo step. Widgets a data source drives are shown and left
// alone.
//
// For the menu robot: the page is EditorProperties, the colour's channels EditorPropertiesColour
// (MenuManager.currentMenuName); the focused row's key is MenuManager.focusedItem (a widget's kind
// name, "Toggle", "Slider", "Choice", "Color", ..., or "Apply" and "Cancel", and its property id
// MenuManager.focusedProperty; on the channels
// "Red", "Green" and "Blue", with the colour's number after the first, "Red2") and its value
// MenuManager.focusedValue; on the channels MenuManager.focusedColour is the colour's "r g b".
// MenuManager.focusedDescription is the focused property's description as the page shows it;
// MenuManager.propertyRows holds the names of the rows shown, one a line, and
// MenuManager.propertyRowsCut how many of their names and values, and of the description, were shortened to fit.
// The picker's screen is EditorPicker, MenuManager.pickedCount the number of objects it holds; the
// mover's EditorMover.

var editorProperties = {name: "EditorProperties", widgets: [], originals: {}, changed: {}, colour: undefined, page: 0,
                        pages: []};
// The editor's panels (toolbar, status, help bar and the world's labels) wait under the page: the
// selection stands clear in the view beside it.
editorProperties.coversEditorPanels = true;
editorProperties.clip = MenuManager.createEmptyMovieClip("editorProperties", MenuManager.nextScreenDepth());
// Wide enough for a property's name and its value side by side.
editorProperties.panel = ui.panel(editorProperties.clip, "panel", 1, 600, 232, 660, 400, 92);
editorProperties.heading = ui.label(editorProperties.panel, "heading", 1, 20, 10, 620, 32, "$title", ui.colours.accent,
                                    "left");
editorProperties.list = ui.list(editorProperties.panel, "list", 2, 20, 52, 620, 46, 5, 220);
editorProperties.swatch = editorProperties.panel.createEmptyMovieClip("swatch", 3);
// Under the rows: what the focused property does (its description, two lines at most), then the
// keys.
editorProperties.description = ui.paragraph(editorProperties.panel, "description", 6, 20, 288, 620, 62, 22,
                                            ui.colours.text, "left");
editorProperties.hint = ui.paragraph(editorProperties.panel, "hint", 4, 20, 352, 620, 44, 24, ui.colours.dim, "left");
// Over the list's empty rows, below Apply and Cancel.
editorProperties.notice = ui.paragraph(editorProperties.panel, "notice", 5, 24, 150, 612, 130, 28, ui.colours.bad,
                                       "left");

// The widget kinds (the game's numbers) by name; the ones a person changes on this page.
editorProperties.kindNames = ["Toggle", "Slider", "Choice", "Color", "Targets", undefined, "Ticks", "Button", "Link",
                              "Mover", "Scroller", "Selector"];
editorProperties.kindOf = function (widget) {
    return Number(widget.type);
};
editorProperties.isNumeric = function (kind) {
    return kind == 1 || kind == 6 || kind == 10;
};

// A data source drives the widget: its value is the source's, not the page's.
editorProperties.isDriven = function (widget) {
    var pointers = this.kindOf(widget) == 2 ? widget.data.datasourceObjectPointer : widget.datasourceObjectPointer;
    if (pointers == undefined || pointers.length == 0) return false;
    var last = pointers[pointers.length - 1];
    return last != undefined && last.objectPointer != undefined && String(last.objectPointer) != "0";
};

// The movers the view takes: the buildings of the selected blocks (1) and the view through the
// selected camera (363).
editorProperties.isMover = function (widget) {
    var id = Number(widget.id);
    return this.kindOf(widget) == 9 && (id == 1 || id == 363);
};

editorProperties.isChangeable = function (widget) {
    var kind = this.kindOf(widget);
    if (kind == 3 || kind == 4 || kind == 7 || kind == 8) return true;
    if (kind == 9) return this.isMover(widget);
    if (kind == 2 && (widget.data.items == undefined || widget.data.items.length < 2)) return false;
    if (kind != 0 && kind != 2 && !this.isNumeric(kind)) return false;
    return !this.isDriven(widget);
};

// A number in the menu's units as the player reads it, by the widget's unit: 2 thousandths, 5
// and 6 tenths, 7 and 8 hundredths, any other whole.
editorProperties.scaled = function (value, unit) {
    var u = Number(unit);
    var v = Number(value);
    if (u == 2) return String(Math.round(v) / 1000);
    if (u == 5 || u == 6) return String(Math.round(v) / 10);
    if (u == 7 || u == 8) return String(Math.round(v) / 100);
    return String(Math.round(v));
};

// The active colour slots of a colour widget, in order: {group, slot, colour}.
editorProperties.colourSlots = function (widget) {
    var found = [];
    var groups = widget.data;
    for (var g = 0; groups != undefined && g < groups.length; g++) {
        var slots = groups[g].partColors;
        for (var s = 0; slots != undefined && s < slots.length; s++)
            if (Number(slots[s].status) != 0) found.push({group: g, slot: s, colour: slots[s]});
    }
    return found;
};

editorProperties.rgbText = function (colour) {
    return Math.round(Number(colour.r)) + " " + Math.round(Number(colour.g)) + " " + Math.round(Number(colour.b));
};

editorProperties.valueText = function (widget) {
    var kind = this.kindOf(widget);
    var data = widget.data;
    if (this.isDriven(widget)) return ui.tr("MENU_EDITOR_DRIVEN");
    if (kind == 0) return ui.tr(data == true || Number(data) != 0 ? "MENU_ON" : "MENU_OFF");
    if (this.isNumeric(kind)) return "< " + this.scaled(data, widget.unit) + " >";
    if (kind == 2) {
        var item = data.items != undefined ? data.items[Number(data.value)] : undefined;
        // A choice without items (no favourites groups yet) has none to show.
        return item != undefined ? "< " + item.name + " >" : ui.tr("EP_NONE");
    }
    if (kind == 3) {
        var slots = this.colourSlots(widget);
        return slots.length > 0 ? this.rgbText(slots[0].colour) : "-";
    }
    if (kind == 4) return "(" + (data != undefined && data.objects != undefined ? data.objects.length : 0) + ")";
    if (kind == 8 || kind == 9) return ">";
    return "";
};

// ---- The rows ----

// The widgets of the page shown: a sheet's widgets stand on pages by their group, the first page
// 0; a link opens the page it names.
editorProperties.redraw = function (focus) {
    var items = [];
    for (var i = 0; i < this.widgets.length; i++) {
        var widget = this.widgets[i];
        if (Number(widget.groupId) != this.page) continue;
        var kind = this.kindOf(widget);
        items.push({text: widget.name != undefined ? String(widget.name) : "", detail: this.valueText(widget), widget: widget,
                    key: this.kindNames[kind] != undefined ? this.kindNames[kind] : String(kind),
                    locked: !this.isChangeable(widget)});
    }
    items.push({text: ui.tr("MENU_EDITOR_APPLY"), detail: "", key: "Apply"});
    items.push({text: ui.tr("MENU_EDITOR_CANCEL"), detail: "", key: "Cancel"});
    this.list.setItems(items, Math.max(0, Math.min(focus, items.length - 1)));
};

// What the rows shown say, for the menu robot.
editorProperties.tellRows = function () {
    var names = [];
    var cut = 0;
    for (var r = 0; r < this.list.rows; r++) {
        if (this.list.items[this.list.top + r] == undefined) continue;
        names.push(this.list.names[r].shown);
        if (this.list.names[r].shortened) cut++;
        if (this.list.details[r].shortened) cut++;
    }
    if (this.description.shortened) cut++;
    MenuManager.propertyRows = names.join("\n");
    MenuManager.propertyRowsCut = cut;
};

// The colour's channels: three rows per active slot.
editorProperties.channelNames = ["Red", "Green", "Blue"];
editorProperties.channelMembers = ["r", "g", "b"];
editorProperties.redrawColour = function (focus) {
    var items = [];
    var slots = this.colourSlots(this.colour);
    for (var s = 0; s < slots.length; s++) {
        for (var c = 0; c < 3; c++) {
            var name = ui.tr("MENU_EDITOR_COLOUR_" + this.channelNames[c].toUpperCase());
            if (slots.length > 1) name = ui.tr("MENU_EDITOR_COLOUR") + " " + (s + 1) + ": " + name;
            items.push({text: name, detail: "< " + Math.round(Number(slots[s].colour[this.channelMembers[c]])) + " >",
                        key: this.channelNames[c] + (s > 0 ? String(s + 1) : ""), slot: slots[s].colour,
                        member: this.channelMembers[c]});
        }
    }
    this.list.setItems(items, Math.max(0, Math.min(focus, items.length - 1)));
    this.drawSwatches(slots);
};

// The colours in use side by side under the channels.
editorProperties.drawSwatches = function (slots) {
    var swatch = this.swatch;
    swatch.clear();
    for (var s = 0; slots != undefined && s < slots.length && s < 4; s++) {
        var colour = slots[s].colour;
        var rgb = Math.round(Number(colour.r)) * 65536 + Math.round(Number(colour.g)) * 256 + Math.round(Number(colour.b));
        ui.fill(swatch, 20 + s * 90, 288, 80, 30, rgb, 100);
        ui.frame(swatch, 20 + s * 90, 288, 80, 30, ui.colours.border);
    }
};

// The focused property's description; none on Apply, Cancel and the colour's channels (whose
// swatches stand there).
editorProperties.describe = function (item) {
    var text = item != undefined && item.widget != undefined && item.widget.desc != undefined ? String(item.widget.desc) : "";
    this.description.show(this.colour == undefined ? text : "");
    MenuManager.focusedDescription = this.description.shown;
};

editorProperties.list.onFocus = function (item, index) {
    editorProperties.describe(item);
    if (editorProperties.colour == undefined) editorProperties.tellRows();
    MenuManager.focusedItem = item.key;
    MenuManager.focusedProperty = item.widget != undefined ? String(item.widget.id) : "";
    MenuManager.focusedValue = item.detail;
    if (item.slot != undefined) MenuManager.focusedColour = editorProperties.rgbText(item.slot);
};

// ---- Changes ----

// A change goes to the game at once; Cancel sends the changed widgets back as the page found them.
editorProperties.send = function (widget) {
    this.changed[String(widget.id)] = true;
    setObjectProperties(widget);
};

// One step down (-1) or up (+1) of the focused widget.
editorProperties.change = function (step) {
    var item = this.list.items[this.list.focus];
    if (item == undefined || item.widget == undefined || item.locked) return;
    var widget = item.widget;
    var kind = this.kindOf(widget);
    if (kind == 0) {
        widget.data = !(widget.data == true || Number(widget.data) != 0);
    } else if (this.isNumeric(kind)) {
        var low = Number(widget.min);
        var high = Number(widget.max);
        if (isNaN(low) || isNaN(high) || high < low) return;
        // Without a step of its own a slider moves a twentieth of its range, a scroller or ticks one.
        var by = Number(widget.step);
        if (isNaN(by) || by <= 0) by = kind == 1 ? Math.max(1, Math.round((high - low) / 20)) : 1;
        var next = Math.max(low, Math.min(high, Math.round(Number(widget.data)) + by * step));
        if (next == Number(widget.data)) return;
        widget.data = next;
    } else if (kind == 2) {
        var count = widget.data.items != undefined ? widget.data.items.length : 0;
        if (count < 2) return;
        var index = Number(widget.data.value);
        if (isNaN(index) || index < 0 || index >= count) index = 0;
        else index = (index + step + count) % count;
        widget.data.value = index;
    } else {
        return;
    }
    this.send(widget);
    this.redraw(this.list.focus);
};

// One step of the focused channel, 15 at a time within 0..255.
editorProperties.changeChannel = function (step) {
    var item = this.list.items[this.list.focus];
    if (item == undefined || item.slot == undefined) return;
    var now = Math.round(Number(item.slot[item.member]));
    if (isNaN(now)) now = 0;
    var next = Math.max(0, Math.min(255, now + 15 * step));
    if (next == now) return;
    item.slot[item.member] = next;
    this.send(this.colour);
    this.redrawColour(this.list.focus);
};

editorProperties.choose = function () {
    var item = this.list.items[this.list.focus];
    if (item == undefined) return;
    if (item.key == "Apply") {
        this.close(true);
        return;
    }
    if (item.key == "Cancel") {
        this.close(false);
        return;
    }
    var widget = item.widget;
    if (widget == undefined || item.locked) return;
    var kind = this.kindOf(widget);
    if (kind == 3) {
        if (this.colourSlots(widget).length == 0) return;
        this.colour = widget;
        this.colourReturn = this.list.focus;
        MenuManager.currentMenuName = "EditorPropertiesColour";
        this.hint.show(ui.tr("MENU_EDITOR_COLOUR_HINT"));
        this.redrawColour(0);
        return;
    }
    if (kind == 7) {
        setObjectProperties(widget);
        return;
    }
    if (kind == 8) {
        this.pages.push({page: this.page, focus: this.list.focus});
        this.page = Number(widget.data);
        this.redraw(0);
        return;
    }
    if (kind == 4) {
        this.handOver();
        editorPicker.open(widget);
        return;
    }
    if (kind == 9) {
        this.handOver();
        editorMover.open(widget);
        return;
    }
    this.change(1);
};

// The page gives the view to the picker or the mover; back, it stands where it was.
editorProperties.handOver = function () {
    this.resume = {page: this.page, pages: this.pages, focus: this.list.focus};
};

editorProperties.takeBack = function () {
    MenuManager.show("EditorProperties");
};

// Back from a linked page to the one that opened it; false on the first page.
editorProperties.pageBack = function () {
    if (this.pages.length == 0) return false;
    var from = this.pages.pop();
    this.page = from.page;
    this.redraw(from.focus);
    return true;
};

editorProperties.leaveColour = function () {
    this.colour = undefined;
    this.swatch.clear();
    MenuManager.currentMenuName = "EditorProperties";
    this.hint.show(ui.tr("MENU_EDITOR_PROPERTIES_HINT"));
    this.redraw(this.colourReturn);
};

// Apply keeps the changes; otherwise every changed widget goes back as the page found it.
editorProperties.close = function (apply) {
    if (!apply) {
        for (var id in this.changed)
            if (this.changed[id] == true && this.originals[id] != undefined) setObjectProperties(this.originals[id]);
    }
    applyObjectProperties(apply);
    this.changed = {};
    this.originals = {};
    MenuManager.show("EditorHud");
};

// ---- The screen ----

editorProperties.readSheet = function (sheet) {
    this.sheet = sheet;
    var disallowed = sheet != undefined && sheet.disallowedInSupercross == true;
    var widgets = disallowed ? undefined : getCurrentObjectProperties();
    this.widgets = [];
    for (var i = 0; widgets != undefined && i < widgets.length; i++) {
        if (widgets[i] == undefined) continue;
        this.widgets.push(widgets[i]);
    }
    // A second copy of each widget as the page first found it: Cancel sends it back. A sheet sent
    // again (a change that shows other rows) keeps the first copies.
    var copies = disallowed ? undefined : getCurrentObjectProperties();
    for (var c = 0; copies != undefined && c < copies.length; c++) {
        var copy = copies[c];
        if (copy != undefined && this.originals[String(copy.id)] == undefined) this.originals[String(copy.id)] = copy;
    }
    this.heading.show(sheet != undefined && sheet.name != undefined && sheet.name != "" ? String(sheet.name)
                                                                                      : ui.tr("MENU_EDITOR_PROPERTIES"));
    this.notice.show(disallowed ? ui.tr("EDITOR_DISALLOWED_IN_SUPERCROSS") : "");
};

editorProperties.enter = function () {
    this.colour = undefined;
    this.swatch.clear();
    this.hint.show(ui.tr("MENU_EDITOR_PROPERTIES_HINT"));
    var resume = this.resume;
    this.resume = undefined;
    this.page = resume != undefined ? resume.page : 0;
    this.pages = resume != undefined ? resume.pages : [];
    this.redraw(resume != undefined ? resume.focus : 0);
};

editorProperties.leave = function () {
    this.colour = undefined;
};

editorProperties.onAction = function (action) {
    if (this.colour != undefined) {
        if (action == "left") this.changeChannel(-1);
        else if (action == "right") this.changeChannel(1);
        else if (action == "up" || action == "down") this.list.onAction(action);
        else if (action == "accept" || action == "back") this.leaveColour();
        return;
    }
    if (action == "left") this.change(-1);
    else if (action == "right") this.change(1);
    else if (action == "up" || action == "down") this.list.onAction(action);
    else if (action == "accept") this.choose();
    else if (action == "back" && this.pageBack()) return;
    else if (action == "back" || action == "pause") this.close(false);
};

MenuManager.addScreen(editorProperties);

// ---- The game's calls ----

// The sheet opens the page; sent again while it shows (a change that shows other rows) it reads
// the widgets anew and keeps the focus.
MenuManager.execute.showObjectProperties = function (sheet) {
    if (sheet == undefined || !editorUi.active) return;
    var showing = MenuManager.current == editorProperties;
    // Back from the picker the page's changes so far stay its own.
    var back = MenuManager.current == editorPicker && editorProperties.resume != undefined;
    if (!showing && !back) {
        editorProperties.changed = {};
        editorProperties.originals = {};
    }
    editorProperties.readSheet(sheet);
    if (!showing) {
        MenuManager.show("EditorProperties");
        return;
    }
    if (editorProperties.colour != undefined) editorProperties.leaveColour();
    else editorProperties.redraw(editorProperties.list.focus);
};

// The game closed the sheet itself: the page goes without sending anything.
MenuManager.execute.closeObjectProperties = function () {
    if (MenuManager.current != editorProperties && MenuManager.current != editorPicker &&
        MenuManager.current != editorMover) return;
    editorProperties.resume = undefined;
    editorProperties.changed = {};
    editorProperties.originals = {};
    MenuManager.show("EditorHud");
};

// ---- The view picks and moves for the page ----

// A strip along the bottom over the editor's panels, which stay shown: the help bar says what a
// click does, and the panels how many objects the picker holds.
editorProperties.strip = function (screen, name) {
    screen.clip = MenuManager.createEmptyMovieClip(name, MenuManager.nextScreenDepth());
    ui.fill(screen.clip, 0, 636, 1280, 84, 0x000000, 55);
    ui.fill(screen.clip, 0, 636, 1280, 2, ui.colours.accent, 100);
    screen.title = ui.label(screen.clip, "title", 2, 30, 644, 1220, 28, "$title", ui.colours.text, "left");
    screen.hint = ui.label(screen.clip, "hint", 3, 30, 680, 1220, 28, "$ui", ui.colours.dim, "left");
};

// The target list's picker: the list the widget holds, what the view adds and takes off, sent
// with the widget when the player comes back.
var editorPicker = {name: "EditorPicker", widget: undefined, objects: []};
editorProperties.strip(editorPicker, "editorPicker");

editorPicker.open = function (widget) {
    if (widget.data == undefined) widget.data = {objects: []};
    this.widget = widget;
    this.objects = [];
    var held = widget.data.objects;
    for (var i = 0; held != undefined && i < held.length; i++) this.objects.push(held[i]);
    this.changed = false;
    enterObjectPicker(0, this.objects, String(widget.id));
    MenuManager.show("EditorPicker");
};

editorPicker.enter = function () {
    this.title.show(ui.tr("MENU_EDITOR_PICK_TITLE") + " " + MenuManager.shortText(String(this.widget.name), 40));
    this.hint.show(ui.tr("MENU_EDITOR_PICK_HINT"));
    MenuManager.pickedCount = this.objects.length;
};

editorPicker.leave = function () {};

// The view's list after each click.
editorPicker.take = function (objects) {
    this.objects = [];
    for (var i = 0; objects != undefined && i < objects.length; i++) this.objects.push(objects[i]);
    this.changed = true;
    MenuManager.pickedCount = this.objects.length;
};

// Back to the page: the widget takes the list, and the game sends the sheet again.
editorPicker.finish = function () {
    // A second key before the game's sheet comes finds nothing to send.
    if (this.widget == undefined) return;
    if (this.changed) {
        this.widget.data.objects = this.objects;
        editorProperties.send(this.widget);
    }
    this.widget = undefined;
    exitObjectPicker(0);
};

editorPicker.onAction = function (action) {
    if (action == "accept" || action == "back" || action == "pause") this.finish();
};

MenuManager.addScreen(editorPicker);

// The mover: the view moves what the widget names until a click or Enter keeps it or Escape puts
// it back.
var editorMover = {name: "EditorMover", widget: undefined};
editorProperties.strip(editorMover, "editorMover");

editorMover.open = function (widget) {
    this.widget = widget;
    enterObjectMover(String(widget.id));
    MenuManager.show("EditorMover");
};

editorMover.enter = function () {
    this.title.show(MenuManager.shortText(String(this.widget.name), 60));
    this.hint.show(ui.tr("MENU_EDITOR_MOVER_HINT"));
};

editorMover.leave = function () {};

editorMover.finish = function (keep) {
    if (this.widget == undefined) return;
    var id = String(this.widget.id);
    this.widget = undefined;
    exitObjectMover(id, keep);
    trace("Editor object mover " + (keep ? "kept" : "put back"));
    editorProperties.takeBack();
};

editorMover.onAction = function (action) {
    if (action == "accept") this.finish(true);
    else if (action == "back" || action == "pause") this.finish(false);
};

MenuManager.addScreen(editorMover);
