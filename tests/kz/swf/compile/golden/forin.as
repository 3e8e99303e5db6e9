// for-in over an object, with a break that clears the loop's names.
var o = {a: 1, b: 2};
var total = 0;
for (var key in o) total += o[key];
trace(total);
var seen = 0;
for (key in o) { seen++; break; }
trace(seen);
