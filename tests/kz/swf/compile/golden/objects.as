// Object and array literals, new, instanceof, delete and methods.
function Pair(a, b) { this.a = a; this.b = b; }
Pair.prototype.sum = function () { return this.a + this.b; };
var p = new Pair(1, 2);
var list = [p.sum(), "t", [3]];
trace(list.length + ":" + list[2][0] + ":" + (p instanceof Pair));
var bag = {x: 1, "y z": 2};
delete bag.x;
trace(typeof bag.x + bag["y z"]);
var arr = new Array();
arr.push(4);
trace(arr.join());
