// Menu controls on _global.ui: panels, labels, buttons and button rows, lists with focus and
// scrolling, dialogs and toasts, drawn in the 1280x720 space. Controls that take keys answer
// onAction(action) with the actions of nav (navigation.as); the topmost one on nav's stack gets
// them. Texts given to the controls are shown as given: pass ids through ui.tr first.

#include "ui.as"
#include "navigation.as"

ui.colours = {text: 0xFFFFFF, dim: 0xA8B4CC, accent: 0xF0A030, panel: 0x14203A, focus: 0x2E4A7A,
              border: 0x5A6E96, locked: 0x707A90, good: 0x60D080, bad: 0xF06050};

// The text of a localisation id (the language's fallback text when the language files lack it).
ui.tr = function (id) {
    var text = translateString(id);
    return text == undefined ? "" : text;
};

// The text of an id of the language files, or the text itself when it is none (a text the game
// worded); nothing for no text.
ui.trText = function (text) {
    if (text == undefined) return "";
    text = String(text);
    var shown = translateString(text, true);
    if (shown == undefined || shown == "") return text;
    return shown;
};

ui.box = function (c, x, y, w, h) {
    c.moveTo(x, y);
    c.lineTo(x + w, y);
    c.lineTo(x + w, y + h);
    c.lineTo(x, y + h);
    c.lineTo(x, y);
};

ui.fill = function (c, x, y, w, h, colour, alpha) {
    c.beginFill(colour, alpha);
    ui.box(c, x, y, w, h);
    c.endFill();
};

// A one-pixel frame, drawn as four fills.
ui.frame = function (c, x, y, w, h, colour) {
    ui.fill(c, x, y, w, 1, colour, 100);
    ui.fill(c, x, y + h - 1, w, 1, colour, 100);
    ui.fill(c, x, y, 1, h, colour, 100);
    ui.fill(c, x + w - 1, y, 1, h, colour, 100);
};

ui.format = function (font, size, colour, align) {
    var format = new TextFormat();
    format.font = font;
    format.size = size;
    format.color = colour;
    format.align = align;
    return format;
};

// The whole screen in the menus' background gradient.
ui.backdrop = function (parent, name, depth) {
    var back = parent.createEmptyMovieClip(name, depth);
    back.beginGradientFill("linear", [0x0A1424, 0x1E2A44], [100, 100], [0, 255],
                           {matrixType: "box", x: 0, y: 0, w: 1280, h: 720, r: 1.57});
    ui.box(back, 0, 0, 1280, 720);
    back.endFill();
    return back;
};

// A filled panel with a frame; children go on the returned clip.
ui.panel = function (parent, name, depth, x, y, w, h, alpha) {
    var panel = parent.createEmptyMovieClip(name, depth);
    ui.fill(panel, 0, 0, w, h, ui.colours.panel, alpha);
    ui.frame(panel, 0, 0, w, h, ui.colours.border);
    panel._x = x;
    panel._y = y;
    return panel;
};

// A text field of the given box; field.show(text) sets its text, field.recolour(colour) its colour.
// A text that does not fit the box is shortened to what fits and an ellipsis: a one-line field by
// its width, a wrapping one by its height (field.shown is the whole text, field.shortened tells).
ui.textField = function (parent, name, depth, x, y, w, h, size, font, colour, align) {
    var field = parent.createTextField(name, depth, x, y, w, h);
    field.look = ui.format(font, size, colour, align);
    field.boxWidth = w;
    field.boxHeight = h;
    field.show = function (text) {
        text = text == undefined ? "" : String(text);
        this.shown = text;
        this.shortened = false;
        this.text = text;
        this.setTextFormat(this.look);
        if (!this.fits()) this.shorten(text);
    };
    field.fits = function () {
        if (this.wordWrap) return this.textHeight <= this.boxHeight - 4;
        return this.textWidth <= this.boxWidth - 4;
    };
    // The longest start of the text that fits with the ellipsis after it (none at all: the
    // ellipsis alone). A choice shown as "< value >" keeps its arrows and shortens the value.
    field.shorten = function (text) {
        var head = "";
        var tail = "";
        if (text.length > 2 && text.charAt(0) == "<" && text.charAt(text.length - 1) == ">") {
            var open = 1;
            while (open < text.length && ui.isSpace(text.charAt(open))) open++;
            var close = text.length - 1;
            while (close > open && ui.isSpace(text.charAt(close - 1))) close--;
            head = text.substr(0, open);
            tail = text.substr(close);
            text = text.substring(open, close);
        }
        var ellipsis = String.fromCharCode(8230);
        var low = 0;
        var high = text.length;
        while (low < high) {
            var middle = Math.ceil((low + high) / 2);
            this.text = head + text.substr(0, middle) + ellipsis + tail;
            this.setTextFormat(this.look);
            if (this.fits()) low = middle;
            else high = middle - 1;
        }
        var kept = text.substr(0, low);
        while (kept.length > 0 && kept.charAt(kept.length - 1) == " ") kept = kept.substr(0, kept.length - 1);
        this.text = head + kept + ellipsis + tail;
        this.setTextFormat(this.look);
        this.shortened = true;
    };
    field.recolour = function (colour) {
        this.look.color = colour;
        this.setTextFormat(this.look);
    };
    field.show("");
    return field;
};

ui.nonBreakingSpace = String.fromCharCode(160);

ui.isSpace = function (c) {
    return c == " " || c == ui.nonBreakingSpace;
};

// A choice's value between its arrows: "<  value  >", the arrows bound to the value's first and
// last words, so that a value wrapped over two lines keeps an arrow on each.
ui.choiceText = function (value) {
    value = value == undefined ? "" : String(value);
    while (value.length > 0 && value.charAt(0) == " ") value = value.substr(1);
    while (value.length > 0 && value.charAt(value.length - 1) == " ") value = value.substr(0, value.length - 1);
    var bind = ui.nonBreakingSpace + ui.nonBreakingSpace;
    return "<" + bind + value + bind + ">";
};

// A choice's value on up to two lines, a little apart.
ui.choiceValue = function (parent, name, depth, x, y, w) {
    var field = ui.paragraph(parent, name, depth, x, y, w, 84, 28, ui.colours.text, "left");
    field.look.leading = 4;
    field.show("");
    return field;
};

// A one-line text.
ui.label = function (parent, name, depth, x, y, w, size, font, colour, align) {
    return ui.textField(parent, name, depth, x, y, w, Math.round(size * 1.6), size, font, colour, align);
};

// Wrapped lines in a box of the given height. The field is made that tall: a field's _height
// scales it, text and all.
ui.paragraph = function (parent, name, depth, x, y, w, h, size, colour, align) {
    var field = ui.textField(parent, name, depth, x, y, w, h, size, "$ui", colour, align);
    field.multiline = true;
    field.wordWrap = true;
    return field;
};

// A button: its caption centred on a plain face, or a lit one while focused; onChoose runs when
// it is chosen (by its row's accept action or a click).
ui.button = function (parent, name, depth, x, y, w, h, caption, onChoose) {
    var button = parent.createEmptyMovieClip(name, depth);
    button._x = x;
    button._y = y;
    var plain = button.createEmptyMovieClip("plain", 1);
    ui.fill(plain, 0, 0, w, h, ui.colours.panel, 90);
    ui.frame(plain, 0, 0, w, h, ui.colours.border);
    var lit = button.createEmptyMovieClip("lit", 2);
    ui.fill(lit, 0, 0, w, h, ui.colours.focus, 100);
    ui.frame(lit, 0, 0, w, h, ui.colours.accent);
    ui.fill(lit, 0, 0, 6, h, ui.colours.accent, 100);
    lit._visible = false;
    button.caption = ui.label(button, "caption", 3, 0, Math.round((h - 45) / 2) + 8, w, 28, "$ui", ui.colours.text, "center");
    button.caption.show(caption);
    button.onChoose = onChoose;
    button.setFocused = function (on) {
        this.lit._visible = on;
        this.plain._visible = !on;
    };
    button.onRelease = function () {
        if (this.row != undefined) this.row.focusAt(this.index);
        this.onChoose();
    };
    return button;
};

// Buttons focused one at a time: up/left and down/right move the focus (round), accept chooses
// the focused one, back calls row.onBack when it is set; row.onFocus(button, index) runs when the
// focus lands.
ui.buttonRow = function (buttons) {
    var row = {buttons: buttons, focus: 0};
    for (var i = 0; i < buttons.length; i++) {
        buttons[i].row = row;
        buttons[i].index = i;
    }
    row.focusAt = function (index) {
        var count = this.buttons.length;
        if (count == 0) return;
        this.focus = (index % count + count) % count;
        for (var b = 0; b < count; b++) this.buttons[b].setFocused(b == this.focus);
        if (this.onFocus != undefined) this.onFocus(this.buttons[this.focus], this.focus);
    };
    row.onAction = function (action) {
        if (action == "up" || action == "left") this.focusAt(this.focus - 1);
        else if (action == "down" || action == "right") this.focusAt(this.focus + 1);
        else if (action == "accept") this.buttons[this.focus].onChoose();
        else if (action == "back" && this.onBack != undefined) this.onBack();
    };
    row.focusAt(0);
    return row;
};

// A list of rows { text, detail, locked } showing `rows` at a time: the focused row is lit, the
// view scrolls to keep it shown and a bar on the right tells where the view is. onFocus(item,
// index) runs when the focus lands on a row, onChoose(item, index) on accept, onBack on back. The
// details are right-aligned in a column 336 px wide unless detailWidth says otherwise.
ui.list = function (parent, name, depth, x, y, w, rowHeight, rows, detailWidth) {
    if (detailWidth == undefined) detailWidth = 336;
    var list = parent.createEmptyMovieClip(name, depth);
    list._x = x;
    list._y = y;
    list.items = [];
    list.focus = 0;
    list.top = 0;
    list.rows = rows;
    list.rowHeight = rowHeight;
    ui.fill(list, 0, 0, w, rowHeight * rows, ui.colours.panel, 80);
    ui.frame(list, 0, 0, w, rowHeight * rows, ui.colours.border);
    list.highlight = list.createEmptyMovieClip("highlight", 1);
    ui.fill(list.highlight, 1, 0, w - 22, rowHeight, ui.colours.focus, 100);
    ui.fill(list.highlight, 1, 0, 6, rowHeight, ui.colours.accent, 100);
    list.names = [];
    list.details = [];
    var textY = Math.round((rowHeight - 45) / 2) + 8;
    for (var r = 0; r < rows; r++) {
        list.names.push(ui.label(list, "name" + r, 10 + r * 2, 24, r * rowHeight + textY, w - detailWidth - 44, 28,
                                 "$ui", ui.colours.text, "left"));
        list.details.push(ui.label(list, "detail" + r, 11 + r * 2, w - detailWidth - 34, r * rowHeight + textY,
                                   detailWidth, 28, "$ui", ui.colours.dim, "right"));
    }
    list.bar = list.createEmptyMovieClip("bar", 100);
    ui.fill(list.bar, w - 16, 4, 10, rowHeight * rows - 8, ui.colours.border, 60);
    list.thumb = list.createEmptyMovieClip("thumb", 101);
    // New rows, the focus on `focus` (the first row when it is not given).
    list.setItems = function (items, focus) {
        this.items = items;
        this.top = 0;
        this.focusAt(focus == undefined ? 0 : focus);
    };
    list.focusAt = function (index) {
        var count = this.items.length;
        if (count == 0) {
            this.focus = 0;
            this.redraw();
            return;
        }
        if (index < 0) index = 0;
        if (index >= count) index = count - 1;
        this.focus = index;
        if (this.focus < this.top) this.top = this.focus;
        if (this.focus >= this.top + this.rows) this.top = this.focus - this.rows + 1;
        this.redraw();
        if (this.onFocus != undefined) this.onFocus(this.items[this.focus], this.focus);
    };
    list.redraw = function () {
        for (var r = 0; r < this.rows; r++) {
            var item = this.items[this.top + r];
            var shown = item != undefined;
            this.names[r].show(shown ? item.text : "");
            this.details[r].show(shown && item.detail != undefined ? item.detail : "");
            this.names[r].recolour(shown && item.locked ? ui.colours.locked : ui.colours.text);
        }
        this.highlight._visible = this.items.length > 0;
        this.highlight._y = (this.focus - this.top) * this.rowHeight;
        var count = this.items.length;
        this.bar._visible = count > this.rows;
        this.thumb._visible = count > this.rows;
        this.thumb.clear();
        if (count > this.rows) {
            var track = this.rowHeight * this.rows - 8;
            var size = Math.max(24, Math.round(track * this.rows / count));
            var at = Math.round((track - size) * this.top / (count - this.rows));
            ui.fill(this.thumb, w - 16, 4 + at, 10, size, ui.colours.accent, 100);
        }
    };
    list.onAction = function (action) {
        if (action == "up") this.focusAt(this.focus - 1);
        else if (action == "down") this.focusAt(this.focus + 1);
        else if (action == "left") this.focusAt(this.focus - this.rows);
        else if (action == "right") this.focusAt(this.focus + this.rows);
        else if (action == "accept" && this.items.length > 0 && this.onChoose != undefined)
            this.onChoose(this.items[this.focus], this.focus);
        else if (action == "back" && this.onBack != undefined) this.onBack();
    };
    list.redraw();
    return list;
};

// A modal dialog over a shade: its title, its message and a button per choice, the first one
// focused. onAnswer(index) runs once, after the dialog has closed.
ui.dialog = function (parent, name, depth, title, message, choices, onAnswer) {
    var dialog = parent.createEmptyMovieClip(name, depth);
    ui.fill(dialog, 0, 0, 1280, 720, 0x000000, 60);
    var width = 800;
    var height = 360;
    var panel = ui.panel(dialog, "panel", 1, (1280 - width) / 2, (720 - height) / 2, width, height, 100);
    dialog.title = ui.label(panel, "title", 2, 30, 24, width - 60, 36, "$title", ui.colours.accent, "center");
    dialog.title.show(title);
    dialog.message = ui.paragraph(panel, "message", 3, 40, 90, width - 80, 150, 28, ui.colours.text, "center");
    dialog.message.show(message);
    var buttons = [];
    var count = choices.length;
    var buttonWidth = 220;
    var gap = 30;
    var left = (width - (count * buttonWidth + (count - 1) * gap)) / 2;
    for (var i = 0; i < count; i++) {
        buttons.push(ui.button(panel, "choice" + i, 10 + i, left + i * (buttonWidth + gap), height - 90, buttonWidth, 60,
                               choices[i], ui.dialogAnswer(dialog, i)));
    }
    dialog.row = ui.buttonRow(buttons);
    dialog.onAnswer = onAnswer;
    dialog.answered = false;
    dialog.onAction = function (action) {
        this.row.onAction(action);
    };
    dialog.close = function () {
        nav.remove(this);
        this.removeMovieClip();
    };
    nav.push(dialog);
    return dialog;
};

ui.dialogAnswer = function (dialog, index) {
    return function () {
        if (dialog.answered) return;
        dialog.answered = true;
        dialog.close();
        if (dialog.onAnswer != undefined) dialog.onAnswer(index);
    };
};

// Short notes that stack in a column at the right of the screen, stay three seconds and fade;
// clearAll takes them all away at once. The column starts at `top` and grows down, or, with a
// negative `step`, its first note's bottom is at `top` + 100 and it grows up; the notes stand
// |step| - 100 px apart (at least 8), each as tall as its text needs. placeAt moves the column, as
// each screen wants it where it covers no heading. At most `cap` notes show: later ones wait and
// come as the shown ones go. Held (while a dialog shows), they are hidden and their time stands
// still, so that none is lost behind the dialog.
ui.toasts = function (parent, name, depth) {
    var layer = parent.createEmptyMovieClip(name, depth);
    layer.shown = [];
    layer.waiting = [];
    layer.cap = 3;
    layer.count = 0;
    layer.top = 540;
    layer.step = -112;
    layer.show = function (title, text) {
        if (this.shown.length >= this.cap) {
            this.waiting.push({title: title, text: text});
            return;
        }
        this.make(title, text);
    };
    layer.make = function (title, text) {
        var toast = this.createEmptyMovieClip("toast" + this.count, this.count + 1);
        this.count++;
        var hasText = text != undefined && String(text) != "";
        // The title and the text wrap onto up to three lines each: the note grows to hold them
        // whole, one line each as tall as before.
        var back = toast.createEmptyMovieClip("back", 0);
        toast.title = ui.textField(toast, "title", 1, 24, 4, 380, 132, 28, "$title", ui.colours.accent, "left");
        toast.title.multiline = true;
        toast.title.wordWrap = true;
        toast.title.show(title);
        var titleHeight = Math.max(44, Math.ceil(toast.title.textHeight) + 8);
        toast.text = ui.textField(toast, "text", 2, 24, 4 + titleHeight, 380, 132, 28, "$ui", ui.colours.text, "left");
        toast.text.multiline = true;
        toast.text.wordWrap = true;
        toast.text.show(hasText ? text : "");
        var textHeight = hasText ? Math.max(44, Math.ceil(toast.text.textHeight) + 8) : 0;
        var height = hasText ? 4 + titleHeight + textHeight + 8 : 56 + titleHeight - 44;
        toast.h = height;
        ui.fill(back, 0, 0, 420, height, ui.colours.panel, 95);
        ui.frame(back, 0, 0, 420, height, ui.colours.accent);
        ui.fill(back, 0, 0, 8, height, ui.colours.accent, 100);
        toast._x = 1280 - 420 - 40;
        toast.frames = 0;
        this.shown.push(toast);
        this.arrange();
    };
    layer.held = false;
    layer.hold = function (held) {
        this.held = held;
        this._visible = !held;
    };
    layer.placeAt = function (top, step) {
        this.top = top;
        this.step = step;
        this.arrange();
    };
    layer.arrange = function () {
        var gap = Math.max(8, Math.abs(this.step) - 100);
        var edge = this.step >= 0 ? this.top : this.top + 100;
        for (var i = 0; i < this.shown.length; i++) {
            var toast = this.shown[i];
            if (this.step >= 0) {
                toast._y = edge;
                edge += toast.h + gap;
            } else {
                toast._y = edge - toast.h;
                edge = toast._y - gap;
            }
        }
    };
    // On the layer whatever `this` is: the game may call it by its path.
    layer.clearAll = function () {
        for (var i = 0; i < layer.shown.length; i++) layer.shown[i].removeMovieClip();
        layer.shown = [];
        layer.waiting = [];
    };
    layer.onEnterFrame = function () {
        if (this.held) return;
        var kept = [];
        for (var i = 0; i < this.shown.length; i++) {
            var toast = this.shown[i];
            toast.frames++;
            if (toast.frames > 180) toast._alpha = Math.max(0, 100 - (toast.frames - 180) * 5);
            if (toast.frames >= 200) toast.removeMovieClip();
            else kept.push(toast);
        }
        if (kept.length != this.shown.length) {
            this.shown = kept;
            while (this.shown.length < this.cap && this.waiting.length > 0) {
                var next = this.waiting.shift();
                this.make(next.title, next.text);
            }
            this.arrange();
        }
    };
    return layer;
};
