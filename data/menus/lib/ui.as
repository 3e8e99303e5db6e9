// Shared menu helpers and controls: _global.ui.
//
// Outside text (online names, descriptions, gamertags) never goes into an HTML field as it is: in
// an HTML field "<", ">", "&", "{" and "}" are markup. Put it into a plain field, or through
// ui.escapeMarkup first.

if (_global.ui == undefined) _global.ui = {};

// The text with "<", ">" and "&" as their references and "{" and "}" as "(" and ")", so that it
// shows as written in an HTML field. Braces have no reference there, so they change (lossy).
ui.escapeMarkup = function (text) {
    var s = String(text);
    var out = "";
    for (var i = 0; i < s.length; i++) {
        var c = s.charAt(i);
        if (c == "<") out += "&lt;";
        else if (c == ">") out += "&gt;";
        else if (c == "&") out += "&amp;";
        else if (c == "{") out += "(";
        else if (c == "}") out += ")";
        else out += c;
    }
    return out;
};

// A text input on `parent`: a one-line input field that takes focus through input.focus() (or
// Selection.setFocus), takes typed text while focused, calls input.onEnter(text) on Enter and
// input.onCancel() on Escape, which also gives up the focus. `maxChars` 0 is unlimited.
ui.createTextInput = function (parent, name, depth, x, y, width, height, maxChars) {
    var t = parent.createTextField(name, depth, x, y, width, height);
    t.type = "input";
    t.multiline = false;
    if (maxChars > 0) t.maxChars = maxChars;
    t.hasFocus = false;
    t.onSetFocus = function () { this.hasFocus = true; };
    t.onKillFocus = function () { this.hasFocus = false; };
    t.focus = function () { Selection.setFocus(this); };
    var keys = {};
    keys.field = t;
    keys.onKeyDown = function () {
        var field = this.field;
        if (!field.hasFocus) return;
        var code = Key.getCode();
        if (code == 13) {
            if (field.onEnter != undefined) field.onEnter(field.text);
        } else if (code == 27) {
            Selection.setFocus(null);
            if (field.onCancel != undefined) field.onCancel();
        }
    };
    Key.addListener(keys);
    t.keyListener = keys;
    return t;
};
