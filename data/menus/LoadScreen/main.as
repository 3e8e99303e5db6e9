// The loading screen, played on the Loader thread while the game starts: the texts that
// "getLoadingInfo" gives, a spinner turned each frame, and on "exitLoadingScreen" a fade out
// that ends by setting "loadingScreenExited".

registerFont("$ui", "fonts/DejaVuSans.ttf");
registerFont("$title", "fonts/DejaVuSans-Bold.ttf");

// The loader registers "getLoadingInfo" once the movie is made: the texts are asked for on the
// first advance.
var info = undefined;

function box(c, x, y, w, h) {
    c.moveTo(x, y);
    c.lineTo(x + w, y);
    c.lineTo(x + w, y + h);
    c.lineTo(x, y + h);
    c.lineTo(x, y);
}

function label(name, depth, y, size, font, text) {
    var field = createTextField(name, depth, 0, y, 1280, size * 2);
    var format = new TextFormat();
    format.font = font;
    format.size = size;
    format.color = 0xFFFFFF;
    format.align = "center";
    field.look = format;
    setLabel(field, text);
    return field;
}

function setLabel(field, text) {
    field.text = text;
    field.setTextFormat(field.look);
}

var back = createEmptyMovieClip("back", 1);
back.beginGradientFill("linear", [0x0A1424, 0x1E2A44], [100, 100], [0, 255], {matrixType: "box", x: 0, y: 0, w: 1280, h: 720, r: 1.57});
box(back, 0, 0, 1280, 720);
back.endFill();

// Eight spokes of falling brightness around the centre; the clip turns one spoke every few frames.
var spinner = createEmptyMovieClip("spinner", 2);
for (var i = 0; i < 8; i++) {
    var spoke = spinner.createEmptyMovieClip("spoke" + i, i + 1);
    spoke.beginFill(0xF0A030, 100 - i * 11);
    box(spoke, -8, -64, 16, 36);
    spoke.endFill();
    spoke._rotation = -i * 45;
}
spinner._x = 640;
spinner._y = 300;

var loadingText = label("loadingText", 3, 420, 40, "$title", "");
var saveText = label("saveText", 4, 560, 28, "$ui", "");

var frames = 0;
var fading = false;
_root.loadingScreenExited = false;

_root.exitLoadingScreen = function() {
    fading = true;
};

_root.onEnterFrame = function() {
    if (info == undefined) {
        info = getLoadingInfo();
        if (info != undefined) {
            setLabel(loadingText, info.loading);
            setLabel(saveText, info.saveInfoText);
        }
    }
    frames++;
    if (frames % 4 == 0)
        spinner._rotation += 45;
    if (fading) {
        _root._alpha -= 10;
        if (_root._alpha <= 0) {
            _root._alpha = 0;
            _root.loadingScreenExited = true;
        }
    }
};
