// Plain, compound and increment forms on names, registers and members.
var n = 1;
n += 2; n -= 1; n *= 10; n /= 4; n %= 3;
trace(n);
var o = {v: 1};
o.v <<= 3; o["v"] |= 1; o.v ^= 2;
trace(o.v);
trace(n++ + ++n + o.v-- + --o.v);
function local() {
    var i = 1;
    i += 5;
    var j = i++;
    return i + ":" + j + ":" + (i = 0);
}
trace(local());
