// Operators, literals and the short-circuit and conditional forms.
var a = 6;
var b = "x";
trace(a * 2 + 1 - a / 3 % 2);
trace(b + a + true + null + undefined);
trace(a < 7 && a > 5 || !a);
trace(a >= 6 ? (a <= 6 ? "six" : "more") : "less");
trace(a == 6 != false === true !== false);
trace((a & 3) | (a ^ 1) << 2 >> 1 >>> 0);
trace(~a + -a + +"2");
trace(typeof b + typeof void 0);
