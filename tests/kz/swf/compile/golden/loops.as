// if, while, do, for, break and continue, labels.
var s = "";
var i = 0;
while (i < 3) { s += i; i++; }
do { s += "d"; } while (false);
for (var k = 0; k < 6; k++) {
    if (k == 1) continue;
    else if (k == 4) break;
    s += k;
}
outer: for (var p = 0; p < 3; p++) {
    for (var q = 0; q < 3; q++) {
        if (q > p) continue outer;
        if (p == 2) break outer;
        s += "[" + p + q + "]";
    }
}
trace(s);
