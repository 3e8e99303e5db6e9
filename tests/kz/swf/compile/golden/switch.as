// switch with fall-through, default and break.
function name(v) {
    var r = "";
    switch (v) {
    case 1: r = "one"; break;
    case 2:
    case 3: r = "few";
    default: r += "!";
    }
    return r;
}
trace(name(1) + name(3) + name(8));
