// Declarations, expressions, closures, this, arguments, _root and _global.
function make(step) {
    var count = 0;
    return function () { count += step; return count; };
}
var tick = make(2);
tick();
trace(tick());
var obj = {base: 10, add: function (x) { return this.base + x + arguments.length; }};
trace(obj.add(5));
_global.g = 3;
function both() { return _global.g + (_root != undefined); }
trace(both());
trace(hoisted());
function hoisted() { return "up"; }
