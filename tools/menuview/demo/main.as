// The menu viewer's demo: panels with gradients, a masked stripe field, blend modes, text fields
// (plain, markup, wrapped and centred, and a text input that takes the keyboard) and a line
// that follows the pointer; the player's name comes from the native "getPlayerName" (the
// fixture demo/natives.json answers it).

#include "ui.as"

//   build/menuview build/menuview_demo.swf --natives tools/menuview/demo/natives.json
//   build/menuview build/menuview_demo.swf --png demo.png --frames 30

function box(c, x, y, w, h) {
    c.moveTo(x, y);
    c.lineTo(x + w, y);
    c.lineTo(x + w, y + h);
    c.lineTo(x, y + h);
    c.lineTo(x, y);
}

var back = createEmptyMovieClip("back", 1);
back.beginGradientFill("linear", [0x10203A, 0x3A2050], [100, 100], [0, 255], {matrixType: "box", x: 0, y: 0, w: 1280, h: 720, r: 1.57});
box(back, 0, 0, 1280, 720);
back.endFill();

var title = createEmptyMovieClip("title", 2);
title.lineStyle(2, 0xFFFFFF, 100);
title.beginGradientFill("linear", [0xF08020, 0xF0D040], [100, 100], [0, 255], {matrixType: "box", x: 80, y: 60, w: 1120, h: 120, r: 0});
box(title, 80, 60, 1120, 120);
title.endFill();

var field = createEmptyMovieClip("field", 3);
for (var i = 0; i < 12; i++) {
    field.beginFill(i % 2 == 0 ? 0x40E060 : 0x2080F0, 100);
    box(field, 80, 240 + i * 32, 520, 16);
    field.endFill();
}
var lens = createEmptyMovieClip("lens", 4);
lens.beginFill(0xFFFFFF, 100);
box(lens, 0, 0, 240, 240);
lens.endFill();
lens._x = 200;
lens._y = 280;
field.setMask(lens);

var modes = ["normal", "add", "multiply", "layer"];
for (var m = 0; m < 4; m++) {
    var plate = createEmptyMovieClip("plate" + m, 10 + m);
    plate.beginFill(0x6080C0, 100);
    box(plate, 0, 0, 520, 80);
    plate.endFill();
    plate._x = 680;
    plate._y = 240 + m * 100;
    var chip = plate.createEmptyMovieClip("chip", 1);
    // Blend modes apply to bitmap fills: the chip is a (flat) gradient.
    chip.beginGradientFill("linear", [0xC0C080, 0xE0A060], [100, 100], [0, 255], {matrixType: "box", x: 40, y: 16, w: 440, h: 48, r: 0});
    box(chip, 40, 16, 440, 48);
    chip.endFill();
    chip.blendMode = modes[m];
}

var nameText = createTextField("nameText", 20, 100, 90, 1000, 60);
nameText.text = "Rider: " + getPlayerName();

var note = createTextField("note", 21, 80, 200, 520, 40);
note.html = true;
note.text = "<font size=\"20\" color=\"#FFE080\">Markup: <b>bold</b>, <i>italic</i> &amp; &copy;</font>";
var wrapped = createTextField("wrapped", 22, 680, 650, 520, 70);
wrapped.multiline = true;
var centred = new TextFormat();
centred.align = "center";
centred.size = 20;
centred.color = 0xE0E8FF;
wrapped.setTextFormat(centred);
wrapped.text = "A multiline field wraps at its last break and centres every line it lays out.";
var entry = ui.createTextInput(_root, "entry", 23, 80, 640, 520, 40, 40);
var entryFormat = new TextFormat();
entryFormat.size = 24;
entryFormat.color = 0xFFFFFF;
entry.setTextFormat(entryFormat);
entry.text = "Type here";
entry.onEnter = function (s) { nameText.text = "Rider: " + s; };
entry.focus();

var pointer = createEmptyMovieClip("pointer", 30);
var t = 0;
onEnterFrame = function () {
    t++;
    lens._x = 200 + 160 * Math.sin(t / 40);
    pointer.clear();
    pointer.lineStyle(3, 0xFFFFFF, 100);
    pointer.moveTo(640, 700);
    pointer.lineTo(_xmouse, _ymouse);
};
