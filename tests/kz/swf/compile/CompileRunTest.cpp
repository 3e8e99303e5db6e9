/*
 * Compiles small programs, runs them on the interpreter and compares what they trace, so compiler
 * and interpreter are tested together. run_compiled carries a source through compile, decode and
 * run on a movie_fixture, which collects the trace lines; the tests then compare them joined with
 * '|'. The first table covers the language feature by feature. The second makes one action meet
 * objects and scopes that change between its runs. The last test sets compiled programs against
 * hand-written assembly, so both sides share the interpreter and differ only in the code they give
 * it.
 */
#include "kz/swf/compile/compiler.h"

#include "tests/kz/swf/SwfTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace gameswf {
namespace {

// Compiles a program and runs it on the kit's interpreter; the compile must succeed.
bool run_compiled(test::movie_fixture& fixture, const std::string& source)
{
    std::vector<uint8_t> bytes;
    compile_error error;
    // The source is added to the message because the error gives only a line and column in it.
    // Returning false leaves the next step to the caller: the table tests go on with their next
    // program, while the comparison with the assembler stops.
    if (!compiler::compile(source, "test.as", bytes, error)) {
        ADD_FAILURE() << error.text() << "\n" << source;
        return false;
    }
    // A block that compiles can still be refused by the decoder, and the expectation keeps that
    // failure apart from a program that decodes but fails while running.
    const auto block = action_block::decode(bytes.data(), static_cast<int>(bytes.size()), "test.as");
    EXPECT_TRUE(block) << "the kit refused the compiled block of\n" << source;
    // The test for null comes first because the expectation above does not stop the function, and
    // a refused block must not be run.
    return block && fixture.movie->run(block);
}

// One program with its whole expected output. An expression that traces nothing is not seen by the
// comparison, so each program has to trace the values it is about.
struct traced_program {
    const char* name;
    const char* source;
    const char* trace; // the trace lines joined with '|'
};

// The values show the order of the steps as well as the result. In the assignments row a goes 1,
// 5, 4, 12, 6, then 6 % 4 = 2; from 5 it goes to 20, 21, 22, stays 22 after & 30 and ends as 11.
// In the short circuit row "t1" is missing from the trace because t(0) already decided the &&, and
// the value traced is the operand 0 itself, not false.
TEST(CompileRun, ProgramsTraceWhatTheLanguageSays)
{
    // The for-in rows with break, continue outer and return matter because the names still to
    // visit wait on the stack, and leaving the loop early must drop them. In the return row two
    // such calls fill an array whose length must be 2; names left behind could end up among its
    // elements. Other rows fix less visible rules: switch compares strictly, so 1 and "1" take
    // different cases, square is called before its declaration, and each call of counter() gets
    // its own n, giving 3 and 1.
    const traced_program cases[] = {
        {"arithmetic", "trace(1 + 2 * 3); trace((1 + 2) * 3); trace(7 % 4); trace(10 / 4); trace(-(2 - 5));", "7|9|3|2.5|3"},
        {"text and numbers", "trace(\"a\" + 1 + 2); trace(1 + 2 + \"a\"); trace(typeof \"x\"); trace(typeof 1);", "a12|3a|string|number"},
        {"comparisons", "trace(1 < 2); trace(2 <= 2); trace(3 > 4); trace(3 >= 4); trace(1 == \"1\"); trace(1 === \"1\"); trace(1 != 2); trace(1 !== 1);",
         "true|true|false|false|true|false|true|false"},
        {"bits", "trace(6 & 3); trace(6 | 3); trace(6 ^ 3); trace(~5); trace(1 << 4); trace(-16 >> 2); trace(-1 >>> 28);", "2|7|5|-6|16|-4|15"},
        {"unary", "var a = 3; trace(!a); trace(+\"4\" + 1); trace(void a); trace(-a);", "false|5|undefined|-3"},
        {"short circuit", "function t(v) { trace(\"t\" + v); return v; } trace(t(0) && t(1)); trace(t(2) && t(3)); trace(t(0) || t(4)); trace(t(5) || t(6));",
         "t0|0|t2|t3|3|t0|t4|4|t5|5"},
        {"conditional", "var a = 2; trace(a > 1 ? \"big\" : \"small\"); trace(a > 5 ? \"big\" : a > 1 ? \"mid\" : \"small\");", "big|mid"},
        {"assignments", "var a = 1; a += 4; trace(a); a -= 1; a *= 3; a /= 2; trace(a); a %= 4; trace(a); a = 5; a <<= 2; a |= 1; a ^= 3; a &= 30; a >>= 1; trace(a); trace(b = 7); trace(b);",
         "5|6|2|11|7|7"},
        {"increments", "var i = 5; trace(i++); trace(i); trace(++i); trace(i--); trace(--i); trace(i);", "5|6|7|7|5|5"},
        {"member increments", "var o = {n: 1}; trace(o.n++); trace(++o[\"n\"]); o.n += 10; trace(o.n); var k = \"n\"; trace(o[k]--); trace(o.n);",
         "1|3|13|13|12"},
        {"objects", "var o = {a: 1, b: \"two\"}; o.c = 3; o[\"d\" + 1] = 4; trace(o.a + o.c + o.d1); trace(o.b); delete o.b; trace(o.b); trace(typeof o);",
         "8|two|undefined|object"},
        {"arrays", "var a = [1, 2, 3]; a.push(4); trace(a.length); trace(a[0] + a[3]); trace(a.join(\"-\")); trace([].length);", "4|5|1-2-3-4|0"},
        {"if else", "var x = 3; if (x > 2) trace(\"a\"); else trace(\"b\"); if (x > 5) { trace(\"c\"); } else if (x > 1) { trace(\"d\"); } else { trace(\"e\"); }", "a|d"},
        {"while", "var i = 0; var s = \"\"; while (i < 4) { s += i; i++; } trace(s);", "0123"},
        {"do while", "var i = 10; do { trace(i); i++; } while (i < 3);", "10"},
        {"for", "var s = 0; for (var i = 1; i <= 10; i++) s += i; trace(s); for (;;) { break; } trace(\"out\");", "55|out"},
        {"break and continue", "var s = \"\"; for (var i = 0; i < 10; i++) { if (i == 2) continue; if (i == 5) break; s += i; } trace(s);", "0134"},
        {"labels", "var s = \"\"; outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) continue outer; if (i == 2) break outer; s += i + \"\" + j + \",\"; } } trace(s);",
         "00,10,"},
        {"labelled block", "done: { trace(\"in\"); if (true) break done; trace(\"skipped\"); } trace(\"after\");", "in|after"},
        {"for in", "var o = {a: 1, b: 2, c: 3}; var sum = 0; var n = 0; for (var k in o) { sum += o[k]; n++; } trace(sum); trace(n);", "6|3"},
        {"for in break", "var o = {a: 1, b: 2, c: 3}; var n = 0; for (var k in o) { n++; break; } trace(n); var m = 0; outer: for (var i = 0; i < 2; i++) { for (var p in o) { m++; continue outer; } } trace(m); trace(\"end\");",
         "1|2|end"},
        {"return from for in", "function find(o, v) { for (var k in o) { if (o[k] == v) return k; } return \"none\"; } var o = {a: 1, b: 2, c: 3}; trace(find(o, 2)); trace(find(o, 9)); var r = [find(o, 1), find(o, 3)]; trace(r.length);",
         "b|none|2"},
        {"for in member target", "var o = {a: 1}; var t = {}; for (t.key in o) {} trace(t.key);", "a"},
        {"in", "var o = {a: 1, u: undefined}; trace(\"a\" in o); trace(\"u\" in o); trace(\"b\" in o); trace(0 in [7]); trace(1 in [7]); trace(\"x\" in 5); "
               "function P() {} P.prototype.inherited = 1; var p = new P(); trace(\"inherited\" in p); for (var k in o) { if (k in o) trace(k); } trace(\"done\");",
         "true|true|false|true|false|false|true|a|u|done"},
        {"switch", "function f(v) { switch (v) { case 1: return \"one\"; case \"1\": return \"text one\"; case 2: case 3: return \"two or three\"; default: return \"other\"; } } trace(f(1)); trace(f(\"1\")); trace(f(3)); trace(f(9));",
         "one|text one|two or three|other"},
        {"switch fall through", "var s = \"\"; switch (2) { case 1: s += \"a\"; case 2: s += \"b\"; case 3: s += \"c\"; break; case 4: s += \"d\"; } trace(s); switch (7) { case 1: trace(\"no\"); } trace(\"x\");",
         "bc|x"},
        {"functions", "function add(a, b) { return a + b; } trace(add(2, 3)); var mul = function (a, b) { return a * b; }; trace(mul(4, 5)); trace(square(6)); function square(x) { return x * x; }",
         "5|20|36"},
        {"recursion", "function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); } trace(fact(6));", "720"},
        {"closures", "function counter() { var n = 0; return function () { n++; return n; }; } var c = counter(); c(); c(); trace(c()); var d = counter(); trace(d());",
         "3|1"},
        {"closure over parameter", "function adder(k) { return function (x) { return x + k; }; } var add5 = adder(5); trace(add5(1));", "6"},
        {"inner function declarations", "function outer() { function twice(v) { return v * 2; } return twice(21); } trace(outer());", "42"},
        {"arguments", "function count() { return arguments.length + \":\" + arguments[1]; } trace(count(\"a\", \"b\", \"c\"));", "3:b"},
        {"this and methods", "var o = {v: 4}; o.get = function () { return this.v; }; trace(o.get()); o.set = function (x) { this.v = x; }; o.set(9); trace(o.v);", "4|9"},
        {"new and instanceof", "function Point(x, y) { this.x = x; this.y = y; } Point.prototype.sum = function () { return this.x + this.y; }; var p = new Point(2, 3); trace(p.sum()); trace(p instanceof Point); trace({} instanceof Point);",
         "5|true|false"},
        {"new of a member", "var lib = {}; lib.Box = function (v) { this.v = v; }; var b = new lib.Box(8); trace(b.v); var a = new Array(); trace(a.length);", "8|0"},
        {"call of an expression", "var fs = [function () { return \"first\"; }]; trace(fs[0]()); trace((function (x) { return x + 1; })(1));", "first|2"},
        {"undefined and null", "var u; trace(u); trace(null); trace(u == null); trace(u === null); trace(typeof u);", "undefined|null|true|false|undefined"},
        {"delete names", "gone = 1; trace(delete gone); trace(typeof gone);", "true|undefined"},
        {"sequence", "var a = (1, 2, 3); trace(a); for (var i = 0, j = 10; i < j; i += 4, j -= 4) trace(i + \":\" + j);", "3|0:10|4:6"},
        {"globals from functions", "var g = 1; function bump() { g += 1; total = g * 10; } bump(); trace(g); trace(total);", "2|20"},
        {"root and global", "_global.shared = 5; function f() { return _global.shared + (_root == _root ? 1 : 0); } trace(f());", "6"},
        {"hex and float literals", "trace(0x10 + 1); trace(.5 + 1e1); trace(1.25);", "17|10.5|1.25"},
        {"text escapes", "trace(\"a\\tb\" == \"a\" + \"\\x09\" + \"b\"); trace('single \"q\"'); trace(\"\\u00e9\".length);", "true|single \"q\"|1"},
        {"type annotations", "var n:Number = 2; function twice(v:Number):Number { var r:Number = v * 2; return r; } trace(twice(n));", "4"},
        {"assignment values", "var a, b; a = b = 3; trace(a + b); var o = {}; var r = (o.x = 5); trace(r); trace(o.x += 1);", "6|5|6"},
        {"postfix values in functions", "function f() { var i = 1; var o = {n: 1}; var a = i++; var b = o.n--; return a + \",\" + i + \",\" + b + \",\" + o.n; } trace(f());", "1,2,1,0"},
    };
    for (const auto& c : cases) {
        // Each program gets a fresh movie. Many of them use the same names, such as o, a or f, and
        // one writes to _global, so a shared fixture would let one program's variables and trace
        // lines reach the next.
        test::movie_fixture fixture;
        // A failure here does not end the loop, so one bad program does not hide the results of
        // those after it.
        EXPECT_TRUE(run_compiled(fixture, c.source)) << c.name;
        EXPECT_EQ(fixture.joined(), c.trace) << c.name << "\n" << c.source;
    }
}

// Actions remember where they last found a member or a variable; what a program sees does not
// change when the object, its table or the scope chain does.
TEST(CompileRun, RememberedLookUpsFollowTheirObjectsAndScopes)
{
    // Each program runs the same action more than once, usually by calling a small function again,
    // and changes something in between. Deleting a may move b within o, yet g(o) must still give
    // 2. A getter, setter or watcher added after a plain access must take over: s(2) traces "set
    // 2", and the watched n becomes 20. In the changing-names row "A" is the same member as "a",
    // so the last write leaves 3 there and the joined text is 312.
    const traced_program cases[] = {
        {"slots that move",
         "var o = {a: 1, b: 2}; function g(o) { return o.b; } trace(g(o)); delete o.a; trace(g(o)); o.a = 3; "
         "trace(g(o) + \",\" + o.a);",
         "2|2|2,3"},
        {"one action, many objects",
         "function g(o) { return o.x; } var p = {x: 1}; var q = {y: 0, x: 2}; var r = {}; trace(g(p) + \",\" + g(q) + "
         "\",\" + g(r) + \",\" + g(p));",
         "1,2,undefined,1"},
        {"a getter and a setter over remembered members",
         "var o = {v: 1, w: 0}; function g() { return o.v; } function s(x) { o.w = x; } trace(g()); s(1); "
         "o.addProperty(\"v\", function () { return 7; }, null); o.addProperty(\"w\", function () { return 9; }, "
         "function (x) { trace(\"set \" + x); }); trace(g()); s(2); trace(o.w);",
         "1|7|set 2|9"},
        {"a watcher over a remembered member",
         "var o = {n: 0}; function s(v) { o.n = v; } s(1); o.watch(\"n\", function (name, old, v) { return v * 10; }); "
         "s(2); trace(o.n);",
         "20"},
        {"names that change at one action",
         "var o = {a: 1, b: 2, c: 3}; var keys = [\"a\", \"b\", \"c\", \"A\"]; for (var i = 0; i < keys.length; i++) "
         "o[keys[i]] = i; "
         "var t = \"\"; for (var j = 0; j < 3; j++) t += o[keys[j]]; trace(t);",
         "312"},
        {"a function value stored over a member",
         "var o = {f: 0}; function s(v) { o.f = v; } s(1); s(function () { return 4; }); trace(o.f());", "4"},
        {"variables of the target, deleted and shadowed",
         "var v = 1; function g() { return v; } trace(g()); v = 2; trace(g()); delete v; trace(g()); _global.v = 3; "
         "trace(g()); "
         "function w(o) { with (o) { return v; } } trace(w({v: \"with\"})); trace(w({})); trace(w({v: \"again\"}));",
         "1|2|undefined|3|with|3|again"},
        {"a called function replaced",
         "function f() { return 1; } function call() { return f(); } trace(call()); f = function () { return 2; }; "
         "trace(call());",
         "1|2"},
    };
    for (const auto& c : cases) {
        // A new movie for each program also means that what an action remembers has to be learned
        // within the program, by its first call, before the later calls put it to the test.
        test::movie_fixture fixture;
        EXPECT_TRUE(run_compiled(fixture, c.source)) << c.name;
        EXPECT_EQ(fixture.joined(), c.trace) << c.name << "\n" << c.source;
    }
}

// The same program compiled and written by hand in the assembler gives the same trace.
TEST(CompileRun, CompiledAndHandAssembledAgree)
{
    // Two spellings of one program. Only their traces are compared, so the compiler is free to
    // choose other actions or registers than the hand-written side.
    struct row {
        const char* source;
        const char* assembly;
    };
    // Arguments are pushed last first, then their count and the name: 4, 3, 2, "f" calls f(3, 4),
    // which traces 3 * 4 + 1 = 13. Enumerate2 leaves the names on the stack above a null that
    // marks the end. The membership row compares name after name with register 0; on a match the
    // drain loop pops the rest down to and including the null, and on a miss the duplicated null
    // is popped, so both ways leave just true or false for Trace.
    const row rows[] = {
        {"var s = 0; for (var i = 0; i < 5; i++) { s += i; } trace(s);",
         "Push \"s\", 0\nDefineLocal\nPush \"i\", 0\nDefineLocal\nloop:\nPush \"i\"\nGetVariable\nPush 5\nLess2\nNot\nIf done\n"
         "Push \"s\", \"s\"\nGetVariable\nPush \"i\"\nGetVariable\nAdd2\nSetVariable\nPush \"i\", \"i\"\nGetVariable\nIncrement\nSetVariable\n"
         "Jump loop\ndone:\nPush \"s\"\nGetVariable\nTrace\nEnd"},
        {"function f(a, b) { var t = a * b; return t + 1; } trace(f(3, 4));",
         "DefineFunction2 \"f\" 4 SUPPRESS_THIS|SUPPRESS_ARGUMENTS|SUPPRESS_SUPER \"a\":1 \"b\":2 {\nPush r:1, r:2\nMultiply\nStoreRegister 3\nPop\n"
         "Push r:3, 1\nAdd2\nReturn\n}\nPush 4, 3, 2, \"f\"\nCallFunction\nTrace\nEnd"},
        {"var o = {k: \"v\"}; for (var n in o) trace(n + \"=\" + o[n]);",
         "Push \"o\", \"k\", \"v\", 1\nInitObject\nDefineLocal\nPush \"o\"\nGetVariable\nEnumerate2\nnext:\nStoreRegister 0\nPush null\nEquals2\nIf end\n"
         "Push \"n\", r:0\nDefineLocal\nPush \"n\"\nGetVariable\nPush \"=\"\nAdd2\nPush \"o\"\nGetVariable\nPush \"n\"\nGetVariable\nGetMember\nAdd2\nTrace\n"
         "Jump next\nend:\nEnd"},
        // Membership: the key's text sought among the names Enumerate2 lists, the rest dropped.
        {"var o = {k: 1, m: 2}; trace(\"k\" in o); trace(\"z\" in o);",
         "Push \"o\", \"k\", 1, \"m\", 2, 2\nInitObject\nDefineLocal\n"
         "Push \"k\"\nToString\nStoreRegister 0\nPop\nPush \"o\"\nGetVariable\nEnumerate2\n"
         "next:\nPushDuplicate\nPush null\nStrictEquals\nIf missing\nPush r:0\nStrictEquals\nNot\nIf next\n"
         "drain:\nPush null\nEquals2\nNot\nIf drain\nPush true\nJump end\nmissing:\nPop\nPush false\nend:\nTrace\n"
         "Push \"z\"\nToString\nStoreRegister 0\nPop\nPush \"o\"\nGetVariable\nEnumerate2\n"
         "next2:\nPushDuplicate\nPush null\nStrictEquals\nIf missing2\nPush r:0\nStrictEquals\nNot\nIf next2\n"
         "drain2:\nPush null\nEquals2\nNot\nIf drain2\nPush true\nJump end2\nmissing2:\nPop\nPush false\nend2:\nTrace\nEnd"},
    };
    for (const auto& r : rows) {
        // The two sides run in separate movies, so variables such as s or o set by the first
        // cannot help the second, and each trace holds the output of one side only.
        test::movie_fixture compiled;
        // Asserted, not just expected: if either side does not run, a comparison of the traces
        // would say nothing useful.
        ASSERT_TRUE(run_compiled(compiled, r.source)) << r.source;
        test::movie_fixture assembled;
        ASSERT_TRUE(assembled.run(r.assembly)) << r.assembly;
        // Two empty traces would compare as equal, so the compiled side must have traced something
        // before the comparison means anything.
        EXPECT_FALSE(compiled.traces.empty()) << r.source;
        // No expected text is written down here. For the first row both sides should come to 0 + 1
        // + 2 + 3 + 4 = 10, but the test itself asks only that they agree.
        EXPECT_EQ(compiled.joined(), assembled.joined()) << r.source;
    }
}

} // namespace
} // namespace gameswf
