// Menu navigation on _global.nav: key codes become actions ("accept", "back", "pause", "up",
// "down", "left", "right") that go to the topmost handler of a stack (a screen at the bottom,
// dialogs above it) as onAction(action, code). Keyboard keys arrive as their virtual-key codes (Enter 13, Escape 27,
// arrows 37..40); pad controls as the codes "getControlID" answers for their names.

if (_global.nav == undefined) _global.nav = {};

nav.codes = {};
nav.handlers = [];

nav.bind = function (code, action) {
    if (code > 0) nav.codes[String(code)] = action;
};

nav.bindControl = function (name, action) {
    nav.bind(Number(getControlID(name)), action);
};

// Binds the keys once and starts listening.
nav.init = function () {
    if (nav.listener != undefined) return;
    nav.bind(13, "accept");
    nav.bind(27, "back");
    nav.bind(37, "left");
    nav.bind(38, "up");
    nav.bind(39, "right");
    nav.bind(40, "down");
    nav.bindControl("A", "accept");
    nav.bindControl("B", "back");
    nav.bindControl("BACK", "back");
    nav.bindControl("START", "pause");
    nav.bindControl("LEFT", "left");
    nav.bindControl("RIGHT", "right");
    nav.bindControl("UP", "up");
    nav.bindControl("DOWN", "down");
    nav.bindControl("DIGITAL_LEFT", "left");
    nav.bindControl("DIGITAL_RIGHT", "right");
    nav.bindControl("DIGITAL_UP", "up");
    nav.bindControl("DIGITAL_DOWN", "down");
    nav.listener = {};
    nav.listener.onKeyDown = function () {
        nav.handle(Key.getCode());
    };
    Key.addListener(nav.listener);
};

// The action of a key code; undefined for a key without one.
nav.actionOf = function (code) {
    return nav.codes[String(code)];
};

// While the platform's overlay is open it takes the keys: the menus see none (nav.held).
nav.held = false;

// The menu sound of each action a handler hears: a focus move, a choice, a step back.
nav.sounds = {up: "ZorvanKVQ/Menu/MenuMove", down: "ZorvanKVQ/Menu/MenuMove", left: "ZorvanKVQ/Menu/MenuMove",
              right: "ZorvanKVQ/Menu/MenuMove", accept: "ZorvanKVQ/Menu/MenuSelect", back: "ZorvanKVQ/Menu/MenuBack"};

nav.handle = function (code) {
    if (nav.held) return;
    var action = nav.actionOf(code);
    var top = nav.handlers[nav.handlers.length - 1];
    if (action == undefined || top == undefined) return;
    var sound = nav.sounds[action];
    if (sound != undefined) playSound("", sound, 1);
    top.onAction(action, code);
};

nav.push = function (handler) {
    nav.handlers.push(handler);
};

nav.remove = function (handler) {
    var kept = [];
    for (var i = 0; i < nav.handlers.length; i++)
        if (nav.handlers[i] != handler) kept.push(nav.handlers[i]);
    nav.handlers = kept;
};

// The screen at the bottom of the stack, under any dialogs.
nav.setScreen = function (handler) {
    if (nav.handlers.length == 0) nav.handlers.push(handler);
    else nav.handlers[0] = handler;
};
