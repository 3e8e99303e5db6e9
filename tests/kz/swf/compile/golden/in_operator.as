// Membership: own and inherited members, array indices, and a miss that leaves the stack clean.
var o = {a: 1};
trace("a" in o);
trace("z" in o);
trace(1 in [5, 6]);
function has(key, object) { return key in object; }
trace(has("a", o) && !has("b", o));
