/*
 * Checks what the compiler refuses, what it must accept, how included files are found, and how
 * source lines stay attached to the compiled actions. Refusals are compared as "file:line:col:
 * message" text. The include tests feed the compiler from an in-memory file map through the
 * read_file option, and their accepted program is also decoded and run. The line tests read the
 * marks of a compiled_block directly, then hand them to the decoder and look for the line in a
 * logged message.
 */
#include "kz/swf/compile/compiler.h"

#include "kz/swf/vm/action_block.h"
#include "kz/swf/vm/opcodes.h"

#include "tests/kz/swf/SwfTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace gameswf {
namespace {

// The expected text is compared whole, so changing the wording of a message or the place it points
// at breaks its row.
struct refused_source {
    const char* source;
    const char* expected; // "file:line:col: message"
};

// What the compiler refuses, and where it says the fault is.
TEST(CompileError, RefusedSourcesNameFileLineAndColumn)
{
    // Lines and columns count from 1 and a tab is one column, so getURL after a tab is at 2:2.
    // Unterminated text is blamed on its opening quote, a bad assignment on its operator ("f() =
    // 3" at column 5), and a missing token at the end on the place after the last character: "x =
    // {a: 1," has 10, so column 11. In the register row two nested updates fit, and the third, o.c
    // at column 17, is the one refused.
    const refused_source cases[] = {
        {"try { f(); } catch (e) {}", "menu.as:1:1: 'try' is not part of the menu script language"},
        {"x = 1;\n  throw 3;", "menu.as:2:3: 'throw' is not part of the menu script language"},
        {"var s = eval(\"x\");", "menu.as:1:9: 'eval' is not part of the menu script language"},
        {"function go() {\n\tgetURL(\"http://example.invalid\", \"_blank\");\n}", "menu.as:2:2: 'getURL' is not part of the menu script language"},
        {"loadMovie(\"a.swf\", _root);", "menu.as:1:1: 'loadMovie' is not part of the menu script language"},
        {"loadVariablesNum(\"v.txt\", 0);", "menu.as:1:1: 'loadVariablesNum' is not part of the menu script language"},
        {"var x = 1 +;", "menu.as:1:12: expected an expression but found ';'"},
        {"if (a {", "menu.as:1:7: expected ')' but found '{'"},
        {"var s = \"open", "menu.as:1:9: unterminated text"},
        {"/* never closed", "menu.as:1:1: unterminated comment"},
        {"x = 1 # 2;", "menu.as:1:7: unexpected character '#'"},
        {"x = 08a;", "menu.as:1:5: bad number"},
        {"x = \"a\\u0000b\";", "menu.as:1:7: zero character in text"},
        {"f() = 3;", "menu.as:1:5: the left side of '=' cannot be assigned"},
        {"3++;", "menu.as:1:2: the operand of '++' cannot be assigned"},
        {"break;", "menu.as:1:1: 'break' outside a loop"},
        {"while (a) { continue outer; }", "menu.as:1:13: no statement labelled 'outer'"},
        {"block: { continue block; }", "menu.as:1:10: 'continue' names a statement that is not a loop"},
        {"return 1;", "menu.as:1:1: 'return' outside a function"},
        {"function f() {\n  var a = 1\n  var b = 2 3\n}", "menu.as:3:13: expected ';' but found '3'"},
        {"switch (x) { default: a(); default: b(); }", "menu.as:1:35: a second 'default' in one switch"},
        {"for (var a = 1, b in o) {}", "menu.as:1:1: a for-in loop declares one variable without a value"},
        {"x = {a: 1,", "menu.as:1:11: expected a member name but found the end of the file"},
        {"function f(a, ) {}", "menu.as:1:15: expected a parameter name but found ')'"},
        // Outside functions the block has four registers, which nested member updates exhaust.
        {"o.a += (o.b += (o.c += 1));", "menu.as:1:17: the expression needs more registers than the block has"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        compile_error error;
        EXPECT_FALSE(compiler::compile(c.source, "menu.as", bytes, error)) << c.source;
        EXPECT_EQ(error.text(), c.expected) << c.source;
    }
}

// Deep nesting from a hostile file is refused, not followed down the stack.
TEST(CompileError, DeepNestingIsRefused)
{
    // Parentheses nest expressions and the braces further down nest statements, so both ways of
    // recursing in the parser need the depth limit. The closing characters match, which leaves the
    // depth as the only ground for refusal.
    const std::string source = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
    std::vector<uint8_t> bytes;
    compile_error error;
    EXPECT_FALSE(compiler::compile(source, "deep.as", bytes, error));
    EXPECT_NE(error.text().find("nesting deeper than"), std::string::npos) << error.text();

    // The same error object is used again, so this compile has to leave its own message in it.
    const std::string blocks = std::string(100000, '{') + std::string(100000, '}');
    EXPECT_FALSE(compiler::compile(blocks, "deep.as", bytes, error));
    EXPECT_NE(error.text().find("nesting deeper than"), std::string::npos) << error.text();
}

// Type annotations are read and dropped; keywords serve as member names after a dot.
TEST(CompileError, AcceptedFormsCompile)
{
    // In the third source the line breaks end the statements, and ++ belongs to the b after it.
    // Taken as a postfix of the a before it, it would leave "a++ b" on the way to a missing ';'
    // and the compile would fail.
    const char* sources[] = {
        "var n:Number = 3; function f(a:String, b:mx.Thing):Void { return; }",
        "menu.default = 1; o.delete = 2; x = {new: 1, \"two words\": 2, 3: 4};",
        "a = 1\nb = 2\nc = a\n++b",
        "outer: for (var i = 0; i < 3; i++) { for (var k in o) { if (k) continue outer; else break outer; } }",
        "",
        "// only a comment",
    };
    for (const char* source : sources) {
        std::vector<uint8_t> bytes;
        compile_error error;
        EXPECT_TRUE(compiler::compile(source, "ok.as", bytes, error)) << source << ": " << error.text();
        // Even the empty source and the one with only a comment must give a block with some bytes
        // in it.
        EXPECT_FALSE(bytes.empty());
    }
}

// Included files are found beside the includer, then in the library folders, and spliced in
// once; their faults name the included file.
TEST(CompileInclude, FilesAreSplicedOnceAndFaultsNameThem)
{
    // shared.as is not in menus/Main, so the include in helpers.as is met only through the library
    // folder. It also includes itself, which must end rather than recurse. Its loads variable
    // counts how often the text was spliced in: 1 after one splice, 2 after two.
    const std::map<std::string, std::string> disk = {
        {"menus/Main/helpers.as", "#include \"shared.as\"\nfunction twice(v) { return v * 2; }\n"},
        {"menus/lib/shared.as", "#include \"shared.as\"\nvar loads = (loads == undefined ? 0 : loads) + 1;\n"},
        {"menus/lib/broken.as", "var ok = 1;\nvar = 2;\n"},
    };
    compile_options options;
    options.library_folders = {"menus/lib"};
    std::vector<std::string> asked;
    // Stands in for the disk: false means there is no file at that path, and the compiler then
    // goes on to the next folder or reports the include as missing.
    options.read_file = [&](const std::string& path, std::string& text) {
        asked.push_back(path);
        const auto found = disk.find(path);
        if (found == disk.end())
            return false;
        text = found->second;
        return true;
    };

    std::vector<uint8_t> bytes;
    compile_error error;
    // Both files are asked for more than once, and "../Main/helpers.as" reaches one of them by
    // another spelling. That path is not a key of the map as written, so it has to be reduced to
    // menus/Main/helpers.as to be recognised.
    ASSERT_TRUE(compiler::compile("#include \"helpers.as\"\n#include \"shared.as\"\n  #include \"../Main/helpers.as\"\ntrace(twice(loads));",
                    "menus/Main/main.as", bytes, error, options))
        << error.text();
    test::movie_fixture fixture;
    const auto block = action_block::decode(bytes.data(), static_cast<int>(bytes.size()), "main");
    ASSERT_TRUE(block);
    EXPECT_TRUE(fixture.movie->run(block));
    // twice(loads) gives 2 only if shared.as was spliced in once; a second splice would make loads
    // 2 and the trace 4.
    EXPECT_EQ(fixture.joined(), "2");

    // A fault inside an included file is placed by that file's own lines, while a fault of the
    // directive is placed in the includer. An #include counts only at the start of a line, apart
    // from blanks; after "x = 1;" the '#' is just an unexpected character.
    const struct {
        const char* source;
        const char* expected;
    } refused[] = {
        {"x = 1;\n#include \"broken.as\"", "menus/lib/broken.as:2:5: expected a variable name but found '='"},
        {"#include \"missing.as\"", "menus/Main/main.as:1:1: cannot find the included file \"missing.as\""},
        {"x = 1; #include \"shared.as\"", "menus/Main/main.as:1:8: unexpected character '#'"},
        {"#include shared.as", "menus/Main/main.as:1:1: expected #include \"file\""},
        {"#define X 1", "menus/Main/main.as:1:1: unexpected character '#'"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(compiler::compile(c.source, "menus/Main/main.as", bytes, error, options)) << c.source;
        EXPECT_EQ(error.text(), c.expected) << c.source;
    }
}

// Each source line's first action is marked with its file and line, in offset order; a budget
// message names the line of the action that ran out.
TEST(CompileLines, MarksNameTheLineOfEachStatementsFirstAction)
{
    compile_options options;
    // The text is filled in for whatever path is asked, but only the return value says whether the
    // file exists, so lib.as is the one path that is found.
    options.read_file = [](const std::string& path, std::string& text) {
        text = "var fromLib = 1;\n\nfromLib++;\n";
        return path == "lib.as";
    };
    compiled_block block;
    compile_error error;
    ASSERT_TRUE(compiler::compile("var a = 1;\n#include \"lib.as\"\nfunction f() {\n  return a;\n}\n\ntrace(f());", "main.as", block, error, options))
        << error.text();
    // Marks refer to files by index into this list, so the main file and the included one must
    // both be in it, and the check has to pass before the loop below uses it.
    ASSERT_EQ(block.files, (std::vector<std::string>{"main.as", "lib.as"}));
    std::vector<std::string> named;
    // Starts below zero so that a first mark at offset 0 would still pass the strictly rising
    // check.
    int previous = -1;
    for (const line_mark& mark : block.lines) {
        EXPECT_GT(mark.offset, previous);
        previous = mark.offset;
        // An assertion rather than an expectation, since the offset is used as an index into the
        // bytes right after.
        ASSERT_LT(mark.offset, static_cast<int>(block.bytes.size()));
        named.push_back(block.files[static_cast<size_t>(mark.file)] + ":" + std::to_string(mark.line) + " " +
                        opcode_name(block.bytes[static_cast<size_t>(mark.offset)]));
    }
    // The hoisted function comes first; its body's return is line 4.
    EXPECT_EQ(named, (std::vector<std::string>{"main.as:3 DefineFunction2", "main.as:4 Push", "main.as:1 Push", "lib.as:1 Push", "lib.as:3 Push",
                         "main.as:7 Push"}));
    // The first mark follows the constant pool.
    EXPECT_EQ(block.bytes[0], OP_CONSTANT_POOL);
    // The pool record is one action byte and a two-byte length, low byte first, before its
    // payload. A pool with length bytes 07 00, for example, would put the first mark at 3 + 7 =
    // 10.
    EXPECT_EQ(block.lines[0].offset, 3 + (block.bytes[1] | block.bytes[2] << 8));
}

TEST(CompileLines, BudgetMessageNamesTheSourceLine)
{
    compiled_block block;
    compile_error error;
    ASSERT_TRUE(compiler::compile("var i = 0;\n\nwhile (true) i++;\n", "spin.as", block, error)) << error.text();
    // The marks are passed beside the bytes; they are what lets the running block turn an offset
    // into spin.as and a line.
    const auto decoded = action_block::decode(block.bytes.data(), static_cast<int>(block.bytes.size()), "spin",
        line_table{block.files, block.lines});
    ASSERT_TRUE(decoded);
    test::movie_fixture fixture;
    fixture.owner->limits().max_actions = 1000;
    test::log_capture log;
    // Emptied just before the run, so that the count of one below covers only what the run logs.
    log.lines().clear();
    EXPECT_FALSE(fixture.movie->run(decoded));
    ASSERT_EQ(log.lines().size(), 1u);
    // The offset itself is left out of the comparison, so a change in the generated code does not
    // break the test; the file and line are checked apart from it.
    EXPECT_NE(log.lines()[0].find("action budget exceeded in block 'spin' at offset "), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find(", spin.as:3"), std::string::npos) << log.lines()[0];
}

} // namespace
} // namespace gameswf
