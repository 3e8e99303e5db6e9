// The tweener: clips animate through Tweener.addTween(target, {_x: 100, time: 0.5, transition:
// "easeOutQuad", onComplete: f}). The player does the busy work natively: addTween builds the
// entries of _tweenList and updateTweens advances them, both as builtin methods that answer before
// the members of this class object. This file keeps what stays in script: the class object with
// its clocks, the controller that moves the clocks and calls updateTweens once a frame, the
// parameter chain, and the easing equations, which the player matches by name.

if (_global.caurina == undefined) _global.caurina = {};
if (caurina.transitions == undefined) caurina.transitions = {};

caurina.transitions.TweenListObj = function () {};

// Parameters may name a base object (or an array of them) whose members they inherit; the
// caller's own members win.
caurina.transitions.TweenListObj.makePropertiesChain = function (p_obj) {
    var base = p_obj.base;
    if (base == undefined) return p_obj;
    var merged = {};
    var bases = base instanceof Array ? base : [base];
    for (var i = 0; i < bases.length; i++) {
        var chained = caurina.transitions.TweenListObj.makePropertiesChain(bases[i]);
        for (var name in chained) merged[name] = chained[name];
    }
    for (var own in p_obj) {
        if (own != "base") merged[own] = p_obj[own];
    }
    return merged;
};

// The easing equations; each function is named by the member it is first stored in.
var Equations = caurina.transitions.Equations = {};
Equations.easeNone = function (t, b, c, d) { return c * t / d + b; };
Equations.easeInQuad = function (t, b, c, d) { return c * (t /= d) * t + b; };
Equations.easeOutQuad = function (t, b, c, d) { return -c * (t /= d) * (t - 2) + b; };
Equations.easeInOutQuad = function (t, b, c, d) {
    if ((t /= d / 2) < 1) return c / 2 * t * t + b;
    return -c / 2 * ((--t) * (t - 2) - 1) + b;
};
Equations.easeOutInQuad = function (t, b, c, d) {
    if (t < d / 2) return Equations.easeOutQuad(t * 2, b, c / 2, d);
    return Equations.easeInQuad(t * 2 - d, b + c / 2, c / 2, d);
};
Equations.easeInCubic = function (t, b, c, d) { return c * (t /= d) * t * t + b; };
Equations.easeOutCubic = function (t, b, c, d) { t = t / d - 1; return c * (t * t * t + 1) + b; };
Equations.easeInOutCubic = function (t, b, c, d) {
    if ((t /= d / 2) < 1) return c / 2 * t * t * t + b;
    t -= 2;
    return c / 2 * (t * t * t + 2) + b;
};
Equations.easeOutInCubic = function (t, b, c, d) {
    if (t < d / 2) return Equations.easeOutCubic(t * 2, b, c / 2, d);
    return Equations.easeInCubic(t * 2 - d, b + c / 2, c / 2, d);
};
Equations.easeInQuart = function (t, b, c, d) { return c * (t /= d) * t * t * t + b; };
Equations.easeOutQuart = function (t, b, c, d) { t = t / d - 1; return -c * (t * t * t * t - 1) + b; };
Equations.easeInOutQuart = function (t, b, c, d) {
    if ((t /= d / 2) < 1) return c / 2 * t * t * t * t + b;
    t -= 2;
    return -c / 2 * (t * t * t * t - 2) + b;
};
Equations.easeOutInQuart = function (t, b, c, d) {
    if (t < d / 2) return Equations.easeOutQuart(t * 2, b, c / 2, d);
    return Equations.easeInQuart(t * 2 - d, b + c / 2, c / 2, d);
};
Equations.easeInQuint = function (t, b, c, d) { return c * (t /= d) * t * t * t * t + b; };
Equations.easeOutQuint = function (t, b, c, d) { t = t / d - 1; return c * (t * t * t * t * t + 1) + b; };
Equations.easeInOutQuint = function (t, b, c, d) {
    if ((t /= d / 2) < 1) return c / 2 * t * t * t * t * t + b;
    t -= 2;
    return c / 2 * (t * t * t * t * t + 2) + b;
};
Equations.easeOutInQuint = function (t, b, c, d) {
    if (t < d / 2) return Equations.easeOutQuint(t * 2, b, c / 2, d);
    return Equations.easeInQuint(t * 2 - d, b + c / 2, c / 2, d);
};
Equations.easeInSine = function (t, b, c, d) { return -c * Math.cos(t / d * (Math.PI / 2)) + c + b; };
Equations.easeOutSine = function (t, b, c, d) { return c * Math.sin(t / d * (Math.PI / 2)) + b; };
Equations.easeInOutSine = function (t, b, c, d) { return -c / 2 * (Math.cos(Math.PI * t / d) - 1) + b; };
Equations.easeOutInSine = function (t, b, c, d) {
    if (t < d / 2) return Equations.easeOutSine(t * 2, b, c / 2, d);
    return Equations.easeInSine(t * 2 - d, b + c / 2, c / 2, d);
};
Equations.easeInExpo = function (t, b, c, d) {
    return t == 0 ? b : c * Math.pow(2, 10 * (t / d - 1)) + b - c * 0.001;
};
Equations.easeOutExpo = function (t, b, c, d) {
    return t == d ? b + c : c * 1.001 * (-Math.pow(2, -10 * t / d) + 1) + b;
};
Equations.easeInOutExpo = function (t, b, c, d) {
    if (t == 0) return b;
    if (t == d) return b + c;
    if ((t /= d / 2) < 1) return c / 2 * Math.pow(2, 10 * (t - 1)) + b - c * 0.0005;
    return c / 2 * 1.0005 * (-Math.pow(2, -10 * --t) + 2) + b;
};
Equations.easeOutInExpo = function (t, b, c, d) {
    if (t < d / 2) return Equations.easeOutExpo(t * 2, b, c / 2, d);
    return Equations.easeInExpo(t * 2 - d, b + c / 2, c / 2, d);
};
Equations.easeInCirc = function (t, b, c, d) { return -c * (Math.sqrt(1 - (t /= d) * t) - 1) + b; };
Equations.easeOutCirc = function (t, b, c, d) { t = t / d - 1; return c * Math.sqrt(1 - t * t) + b; };
Equations.easeInOutCirc = function (t, b, c, d) {
    if ((t /= d / 2) < 1) return -c / 2 * (Math.sqrt(1 - t * t) - 1) + b;
    t -= 2;
    return c / 2 * (Math.sqrt(1 - t * t) + 1) + b;
};
Equations.easeOutInCirc = function (t, b, c, d) {
    if (t < d / 2) return Equations.easeOutCirc(t * 2, b, c / 2, d);
    return Equations.easeInCirc(t * 2 - d, b + c / 2, c / 2, d);
};
Equations.easeInElastic = function (t, b, c, d) {
    if (t == 0) return b;
    if ((t /= d) == 1) return b + c;
    var p = d * 0.3;
    var s = p / 4;
    t -= 1;
    return -(c * Math.pow(2, 10 * t) * Math.sin((t * d - s) * (2 * Math.PI) / p)) + b;
};
Equations.easeOutElastic = function (t, b, c, d) {
    if (t == 0) return b;
    if ((t /= d) == 1) return b + c;
    var p = d * 0.3;
    var s = p / 4;
    return c * Math.pow(2, -10 * t) * Math.sin((t * d - s) * (2 * Math.PI) / p) + c + b;
};
Equations.easeInBounce = function (t, b, c, d) { return c - Equations.easeOutBounce(d - t, 0, c, d) + b; };
Equations.easeOutBounce = function (t, b, c, d) {
    if ((t /= d) < (1 / 2.75)) return c * (7.5625 * t * t) + b;
    if (t < (2 / 2.75)) { t -= 1.5 / 2.75; return c * (7.5625 * t * t + 0.75) + b; }
    if (t < (2.5 / 2.75)) { t -= 2.25 / 2.75; return c * (7.5625 * t * t + 0.9375) + b; }
    t -= 2.625 / 2.75;
    return c * (7.5625 * t * t + 0.984375) + b;
};
Equations.easeInBack = function (t, b, c, d) {
    var s = 1.70158;
    return c * (t /= d) * t * ((s + 1) * t - s) + b;
};
Equations.easeOutBack = function (t, b, c, d) {
    var s = 1.70158;
    t = t / d - 1;
    return c * (t * t * ((s + 1) * t + s) + 1) + b;
};
Equations.easeInOutBack = function (t, b, c, d) {
    var s = 1.70158 * 1.525;
    if ((t /= d / 2) < 1) return c / 2 * (t * t * ((s + 1) * t - s)) + b;
    t -= 2;
    return c / 2 * (t * t * ((s + 1) * t + s) + 2) + b;
};

// The class object the natives work on.
var Tweener = caurina.transitions.Tweener = function () {};
_global.Tweener = Tweener;
Tweener._inited = false;
Tweener._engineExists = false;
Tweener._timeScale = 1;
Tweener._currentTime = 0;
Tweener._currentTimeFrame = 0;
Tweener._tweenList = [];

Tweener.init = function () {
    Tweener._inited = true;
    // Transition names as the parameters give them, found whatever their letter case.
    Tweener._transitionList = {};
    for (var name in Equations) Tweener._transitionList[name.toLowerCase()] = Equations[name];
};

Tweener.getControllerName = function () { return "__tweener_controller__"; };

// The controller moves the clocks and advances the tweens once a frame; it lives on _root under
// the controller's name.
Tweener.startEngine = function () {
    Tweener._engineExists = true;
    Tweener._tweenList = [];
    Tweener._currentTime = getTimer();
    Tweener._currentTimeFrame = 0;
    // A clip on _root, so that the movie's frames call it; a root without clips gets an object.
    var name = Tweener.getControllerName();
    var controller = _root.createEmptyMovieClip(name, _root.getNextHighestDepth());
    if (controller == undefined) {
        controller = {};
        _root[name] = controller;
    }
    controller.onEnterFrame = function () { Tweener.onEnterFrame(); };
};

Tweener.stopEngine = function () {
    Tweener._engineExists = false;
    Tweener._tweenList = [];
    var controller = _root[Tweener.getControllerName()];
    if (controller.removeMovieClip != undefined) controller.removeMovieClip();
    delete _root[Tweener.getControllerName()];
};

Tweener.onEnterFrame = function () {
    Tweener._currentTime = getTimer();
    Tweener._currentTimeFrame++;
    Tweener.updateTweens();
    if (Tweener._tweenList.length == 0) Tweener.stopEngine();
};

Tweener.setTimeScale = function (scale) { Tweener._timeScale = scale; };

// Pauses, resumes or removes every tween of a target.
Tweener.pauseTweens = function (target) { Tweener.setPaused(target, true); };
Tweener.resumeTweens = function (target) { Tweener.setPaused(target, false); };
Tweener.setPaused = function (target, paused) {
    var list = Tweener._tweenList;
    for (var i = 0; i < list.length; i++) {
        if (list[i].scope == target) list[i].isPaused = paused;
    }
};
Tweener.removeTweens = function (target) {
    var list = Tweener._tweenList;
    for (var i = list.length - 1; i >= 0; i--) {
        if (list[i].scope == target) list.splice(i, 1);
    }
};
