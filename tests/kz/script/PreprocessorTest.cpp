/*
 * Checks script preprocessing at three levels: word search on plain strings, the text and log of
 * preprocessScript, and the results or errors of compiled scripts. Literal tables cover the small
 * rules, and generated scripts near the length of an engine string set large ordinary work apart
 * from substitution without bound. For the latter, namesInSlotOrder first reads the macro order
 * from the machine, and definitionsInSlotOrder builds texts that follow it.
 */
#include "kz/script/kzScriptMacro.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using kz::SquirrelVirtualMachine;
using scripttest::evaluate;
using scripttest::ScriptFiles;

// A word has to start at a boundary but may run on to the right: "MAXIMUM" matches at 0, "aMAX"
// does not. A dot before it is accepted and a "<" is not. Quoted text is passed over, also across
// an escaped quote, which puts the sixth case's hit at 9, after the closing quote at 7.
TEST(ScriptWords, FindAndReplace)
{
    struct Case {
        const char* m_text;
        const char* m_word;
        // Index of the first match, or -1 when there is none; an empty word counts as none.
        int m_found;
        const char* m_replacedAll;
    };
    const Case cases[] = {
        {"MAXIMUM", "MAX", 0, "10IMUM"},
        {"aMAX MAX", "MAX", 5, "aMAX 10"},
        {"a.MAX", "MAX", 2, "a.10"},
        {"x<MAX", "MAX", -1, "x<MAX"},
        {"\"MAX\" MAX", "MAX", 6, "\"MAX\" 10"},
        {"\"a\\\"MAX\" MAX", "MAX", 9, "\"a\\\"MAX\" 10"},
        {"MAXMAX", "MAX", 0, "1010"},
        {"MAX", "", -1, "MAX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kz::findScriptWord(kz::String(c.m_text), 0, kz::String(c.m_word)), c.m_found) << c.m_text;
        EXPECT_STREQ(kz::replaceScriptWord(kz::String(c.m_text), kz::String(c.m_word), kz::String("10"), false).getData(),
                     c.m_replacedAll)
            << c.m_text;
    }
    // The result counts from the start of the text, not from the offset: searching from 1 passes
    // the word at 0 and gives 4.
    EXPECT_EQ(kz::findScriptWord(kz::String("MAX MAX"), 1, kz::String("MAX")), 4);
    EXPECT_STREQ(kz::replaceScriptWord(kz::String("A A A"), kz::String("A"), kz::String("B"), true).getData(), "B A A");
}

struct PreprocessCase {
    const char* m_source;
    // Written to the scripts folder before the machine is built. Keys use forward slashes, also
    // where the source says sub\inc.nut.
    std::map<std::string, std::string> m_files;
    // Directives and skipped lines leave their newline behind, so the lines after them keep their
    // numbers. After an include, a #sourceinfo marker names the including text again, with the
    // zero-based line of the include: 1 in the inc.nut case.
    const char* m_expected;
    // Expected in this order. An empty list does not claim a silent log: the def.nut case includes
    // a file and lists nothing.
    std::vector<const char*> m_logLines;
};

TEST(ScriptPreprocessor, EdgeCases)
{
    // Skipping does not count nested conditions: the first #endif ends it, so q survives inside
    // "#ifdef X". A blank after a comma belongs to the parameter, so with F(a, b) the call F(2,3)
    // replaces " b" and gives "2 *3". An unclosed call stays as written, and a condition that does
    // not compile counts as false. A directive that ends the text without a line end still yields
    // a newline.
    const PreprocessCase cases[] = {
        {"a = 1;\r\nb = 2;\r\n", {}, "a = 1;\nb = 2;\n", {}},
        {"a // b\nc", {}, "a \nc", {}},
        {"a /* x\ny */ b", {}, "a \n b", {}},
        {"x = 1; # rest\ny", {}, "x = 1; \ny", {}},
        {"# a comment line\nz", {}, "\nz", {}},
        {"#define A 1\nx = A + A1;", {}, "\nx = 1 + 11;", {}},
        {"#define A 1\ns = \"A\" + A; t = \"\\\"A\" + A;", {}, "\ns = \"A\" + 1; t = \"\\\"A\" + 1;", {}},
        {"#define F(a,b) a*b\nF(2,3)", {}, "\n2*3", {}},
        {"#define F(a, b) a * b\nF(2, 3) F(2,3)", {}, "\n2 * 3 2 *3", {}},
        {"#define F(x) [x]\nF(G(1))", {}, "\n[G(1])", {}},
        {"#define F(x) [x]\nF(2) F(3", {}, "\n[2] F(3", {}},
        {"#define F(x) F(x)\nF(1)", {}, "\nF(1)", {}},
        // An expansion that calls its macro again is not searched again.
        {"#define F(x) F(x)+1\nF(1) F(2)", {}, "\nF(1)+1 F(2)+1", {}},
        {"#define F(x)\nF(x)", {}, "\n", {}},
        // A call's arguments and its expansion are substituted by the other macros, whatever their order.
        {"#define ONE 1\n#define ADD(a,b) a+b\n#define TWO 2\nADD(ONE,TWO) ADD(TWO,ONE)", {}, "\n\n\n1+2 2+1", {}},
        {"#define ADD(a,b) a+b+ONE\n#define ONE 1\nADD(x,y)", {}, "\n\nx+y+1", {}},
        {"#define F(x y\nF(1)", {}, "\nF(1)", {}},
        {"#ifdef X\none\n#else\ntwo\n#endif\n", {}, "\n\n\ntwo\n\n", {}},
        {"#ifdef X\n#define Y 1\n#endif\nY", {}, "\n\n\nY", {}},
        {"#ifdef X\n#ifdef Z\n#endif\nq\n#endif\nr", {}, "\n\n\nq\n\nr", {}},
        {"#else\n#endif\nk", {}, "\n\nk", {}},
        {"#define X\n#ifdef X\nyes\n#endif\n#undef X\n#ifdef X\nno\n#endif", {}, "\n\nyes\n\n\n\n\n\n", {}},
        {"#if 1 > 0\nyes\n#endif", {}, "\nyes\n\n", {}},
        {"#if 1 >\nno\n#endif", {}, "\n\n\n", {}},
        {"#if null\nno\n#else\nyes\n#endif", {}, "\n\n\nyes\n\n", {}},
        // Macros substitute over the condition's declarations too.
        {"#define X 1\n#if 1\nno\n#endif", {}, "\n\n\n\n", {}},
        {"#define  x\nx", {}, "\nx", {}},
        {"#define A 1 \\\n+ 2\nA", {}, "\n\n1 + 2", {}},
        {"#error it broke\nz", {}, "\nz", {"Preprocessor error it broke\r\n"}},
        {"a\n#include \"inc.nut\"\nb", {{"inc.nut", "y <- 2;\n"}},
         "a\n#sourceinfo \"inc.nut\" 0;\ny <- 2;\n#sourceinfo console_buffer 1;\r\n\nb", {"Including 'inc.nut'"}},
        {"#include <sub\\inc.nut>\n", {{"sub/inc.nut", "w"}}, "#sourceinfo \"sub/inc.nut\" 0;\nw#sourceinfo console_buffer 0;\r\n\n",
         {"Including 'sub/inc.nut'"}},
        {"#include \"none.nut\"\nb", {}, "#sourceinfo console_buffer 0;\r\n\nb", {"Including 'none.nut'"}},
        {"#include \"../x.nut\"\n", {}, "#sourceinfo console_buffer 0;\r\n\n", {"Including '../x.nut'"}},
        // A macro of an included file reaches text before its "#define".
        {"V\n#include \"def.nut\"\n", {{"def.nut", "#define V 7\n"}},
         "7\n#sourceinfo \"def.nut\" 0;\n\n#sourceinfo console_buffer 1;\r\n\n", {}},
        {"#ifdef X\n#include \"inc.nut\"\n#endif\n", {{"inc.nut", "y"}}, "\n\n\n", {}},
    };
    for (const PreprocessCase& c : cases) {
        // New for each case, so no file or macro carries over. The machine's settings point to the
        // file manager in here, so this has to be declared before the machine.
        ScriptFiles files;
        for (const auto& [name, text] : c.m_files)
            files.write(name, text);
        SquirrelVirtualMachine machine(files.settings());
        zvtest::LogCapture capture;
        testing::internal::CaptureStdout();
        const kz::String out = machine.preprocessScript(c.m_source, nullptr);
        testing::internal::GetCapturedStdout();
        const std::string log = capture.finish();
        EXPECT_EQ(std::string(out.getData(), out.getLength()), c.m_expected) << c.m_source;
        zvtest::expectInOrder(log, c.m_logLines);
    }
}

TEST(ScriptPreprocessor, CallersTableKeepsTheDefinitions)
{
    SquirrelVirtualMachine machine;
    kz::ScriptMacroTable macros;
    // The second definition of A replaces the first and #undef removes B, which leaves one entry
    // in the table after the call.
    machine.preprocessScript("#define A 1\n#define B 2\n#define A 3\n#undef B\n", &macros);
    EXPECT_EQ(macros.getCount(), 1);
    const kz::ScriptMacro* a = macros.find(kz::String("A").hash());
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_body.getData(), "3");
    // This text defines nothing; A becomes 3 through the table that the first call filled.
    EXPECT_STREQ(machine.preprocessScript("A", &macros).getData(), "3");
}

TEST(ScriptPreprocessor, IncludedScriptsCompileAndRun)
{
    ScriptFiles files;
    files.write("lib.nut", "#define TWICE(x) (x*2)\nfunction lib(v) { return v; }\n");
    SquirrelVirtualMachine machine(files.settings());
    // TWICE is defined in the included file and expands in the including text: lib((20*2)) returns
    // 40, and 2 more make 42.
    EXPECT_EQ(evaluate(machine, "#include \"lib.nut\"\nreturn lib(TWICE(20)) + 2;"), "42");
}

TEST(ScriptPreprocessor, SelfIncludeStopsAtDepthSixteen)
{
    ScriptFiles files;
    files.write("self.nut", "#include \"self.nut\"\n");
    SquirrelVirtualMachine machine(files.settings());
    zvtest::LogCapture capture;
    const kz::String out = machine.preprocessScript("#include \"self.nut\"\n", nullptr);
    const std::string log = capture.finish();
    // The outer text and the sixteen loaded levels each log one attempt, 17 in all; the last is
    // logged and then refused.
    EXPECT_EQ(zvtest::countInLog(log, "Including 'self.nut'"), SquirrelVirtualMachine::kMaxIncludeDepth + 1);
    EXPECT_EQ(zvtest::countInLog(log, "nested deeper than 16"), 1);
    // Each level's own marker, and the one it writes after its include line.
    EXPECT_EQ(zvtest::countInLog(std::string(out.getData()), "#sourceinfo \"self.nut\" 0;"), 2 * SquirrelVirtualMachine::kMaxIncludeDepth);
}

TEST(ScriptPreprocessor, OverLongExpansionFailsTheCompile)
{
    SquirrelVirtualMachine machine;
    // These 911 characters would expand to 300 * 301 = 90,300, more than an engine string holds.
    std::string source = "#define A " + std::string(300, 'x') + "\n";
    for (int i = 0; i < 300; ++i)
        source += "A ";
    // On overflow preprocessScript still returns a text within the limit; the error comes from
    // compileScript below.
    EXPECT_LE(machine.preprocessScript(source.c_str(), nullptr).getLength(), kz::StringBase::kMaxLength);
    kz::SquirrelObject function;
    kz::SquirrelError error;
    EXPECT_FALSE(machine.compileScript(source.c_str(), function, error));
    EXPECT_STREQ(error.getText(), SquirrelVirtualMachine::kTooLong);
    EXPECT_TRUE(function.isNull());
}

// The names n_0_ .. n_<count-1>_ in the slot order the macro table gives them once all are defined
// in number order: the order substitution applies them in.
std::vector<std::string> namesInSlotOrder(SquirrelVirtualMachine& machine, int count)
{
    std::string definitions;
    // The closing underscore keeps the names apart: a word may run on to the right, so n_1 would
    // match inside n_10, but n_1_ does not.
    for (int i = 0; i < count; ++i)
        definitions += "#define n_" + std::to_string(i) + "_\n";
    kz::ScriptMacroTable macros;
    machine.preprocessScript(definitions.c_str(), &macros);
    std::vector<std::string> names;
    for (auto it = macros.begin(); it.isValid(); it.next())
        names.emplace_back(it.getValue().m_name.getData());
    return names;
}

// The same definitions first, so that the slots stay where namesInSlotOrder found them, then each
// name redefined (a redefinition keeps its slot) with the body body(k) for the k-th name in slot order.
template <typename Body> std::string definitionsInSlotOrder(const std::vector<std::string>& names, Body body)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += "#define n_" + std::to_string(i) + "_\n";
    for (size_t k = 0; k < names.size(); ++k)
        text += "#define " + names[k] + " " + body(k) + "\n";
    return text;
}

std::string padded(std::string text, size_t size)
{
    // The filler assigns to pad, so the script has to declare that local first. A text with at
    // most 40 characters missing is returned unchanged.
    while (text.size() + 40 < size)
        text += "pad = \"................................\";\n";
    return text;
}

// Scripts a track maker writes: hundreds of definitions, conditions and macro calls, up to the
// length an engine string holds. Each compiles and gives its result.
TEST(ScriptPreprocessor, OrdinaryScriptsCompile)
{
    struct Case {
        const char* m_name;
        std::string m_source;
        const char* m_expected;
    };
    std::vector<Case> cases;
    {
        // An "#if" reads every macro as a local, which the macros then replace: with object-like
        // macros defined no condition compiles, so each takes its "#else".
        std::string text = "local sum = 0;\n";
        // Each round adds 1 through its #else, giving 150. Judged by value, 149 conditions would
        // hold and the sum would be 14,901.
        for (int i = 0; i < 150; ++i)
            text += "#define K_" + std::to_string(i) + "_ " + std::to_string(i) + "\n#if K_" + std::to_string(i) +
                    "_ > 0\nsum += 100;\n#else\nsum += 1;\n#endif\n";
        cases.push_back({"150 definitions and 150 conditions", text + "return sum;\n", "150"});
    }
    {
        std::string text = "#define ADD(a,b) ((a)+(b))\nlocal sum = 0; local pad = null;\n";
        for (int i = 0; i < 300; ++i)
            text += padded("sum = ADD(sum,1);\n", 59 * 1024 / 300);
        cases.push_back({"300 calls of a function-like macro in 59 KiB", text + "return sum;\n", "300"});
    }
    {
        std::string text = "local sum = 0; local pad = null;\n";
        for (int i = 0; i < 300; ++i)
            text += "#define V_" + std::to_string(i) + "_ " + std::to_string(i) + "\n";
        // Each macro is used once, after all are defined: 0 + 1 + ... + 299 = 299 * 300 / 2 =
        // 44,850.
        for (int i = 0; i < 300; ++i)
            text += padded("sum += V_" + std::to_string(i) + "_;\n", 61 * 1024 / 300);
        cases.push_back({"300 object-like macros in 61 KiB", text + "return sum;\n", "44850"});
    }
    {
        std::string text = "#define TWICE(x) ((x)*2)\nlocal sum = 0; local pad = null;\n";
        for (int i = 0; i < 300; ++i) {
            const std::string n = std::to_string(i);
            // Each #ifdef holds and each "#if 0" drops the reset to -1, so the sum is 2 * 44,850 =
            // 89,700.
            text += "#define W_" + n + "_ " + n + "\n#ifdef W_" + n + "_\nsum += TWICE(W_" + n + "_);\n#endif\n#if 0\nsum = -1;\n#endif\n";
        }
        cases.push_back({"300 definitions, 600 conditions and 300 calls near the limit", padded(text, 64000) + "return sum;\n",
                         "89700"});
    }
    ScriptFiles files;
    SquirrelVirtualMachine machine(scripttest::longRuns(files.settings()));
    machine.registerApi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        ASSERT_LT(c.m_source.size() + 64, static_cast<size_t>(kz::StringBase::kMaxLength));
        // Compiled by the host, and by a script within one run's step budget.
        files.write("ordinary.nut", c.m_source);
        testing::internal::CaptureStdout();
        const std::string byHost = evaluate(machine, c.m_source.c_str());
        const std::string byScript = evaluate(machine, "return compileScript(loadScript(String(\"ordinary.nut\")))();");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(byHost, c.m_expected);
        EXPECT_EQ(byScript, c.m_expected);
    }
}

// Texts whose substitution is unbounded are refused with their error, and the machine goes on.
TEST(ScriptPreprocessor, UnboundedSubstitutionIsRefused)
{
    SquirrelVirtualMachine machine(scripttest::longRuns(SquirrelVirtualMachine::Settings()));
    machine.registerApi();
    const std::vector<std::string> names = namesInSlotOrder(machine, 100);
    struct Case {
        const char* m_name;
        std::string m_source;
        const char* m_error;
    };
    // names[0] is applied first and leaves names[1] for the next step, so each chain unfolds
    // fully. Doubling twenty times gives 2^20 = 1,048,576 copies of x, far more than an engine
    // string holds.
    const Case cases[] = {
        {"a chain of 100 macros, each using the next",
         definitionsInSlotOrder(names, [&](size_t k) { return k + 1 < names.size() ? names[k + 1] : std::string("1"); }) +
             "return " + names[0] + ";",
         SquirrelVirtualMachine::kTooDeep},
        {"macros that double twenty times",
         definitionsInSlotOrder(names, [&](size_t k) { return k < 20 ? names[k + 1] + " " + names[k + 1] : std::string("x"); }) +
             names[0],
         SquirrelVirtualMachine::kTooLong},
        {"an empty macro written 30,000 times in a body called 1,000 times",
         [&] {
             // The loop counts characters: names have four or five, so the body holds 6,000 to
             // 7,500 copies. They expand to nothing, and the refusal expected is for the work
             // done, not for the length.
             std::string body;
             while (body.size() < 30000)
                 body += names[1];
             std::string text = definitionsInSlotOrder(names, [](size_t) { return std::string(); });
             text += "#define " + names[0] + "(x) " + body + "\n";
             for (int i = 0; i < 1000; ++i)
                 text += names[0] + "(1)";
             return text;
         }(),
         SquirrelVirtualMachine::kPreprocessBudget},
        {"3,000 definitions and 3,000 conditions",
         [] {
             std::string text;
             // Bounded by characters too: a round takes about 32, so some 1,900 fit. Each
             // condition reads the macros defined so far, so the work grows with the product of
             // both counts.
             for (int i = 0; text.size() < 60000; ++i)
                 text += "#define D" + std::to_string(i) + " " + std::to_string(i) + "\n#if 1\n#endif\n";
             return text;
         }(),
         SquirrelVirtualMachine::kPreprocessBudget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        ASSERT_LT(c.m_source.size(), static_cast<size_t>(kz::StringBase::kMaxLength));
        kz::SquirrelObject function;
        kz::SquirrelError error;
        testing::internal::CaptureStdout();
        const bool compiled = machine.compileScript(c.m_source.c_str(), function, error);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(compiled);
        EXPECT_STREQ(error.getText(), c.m_error);
        // A refusal must leave no spent budget or unfinished state that would stop the next
        // script.
        EXPECT_EQ(evaluate(machine, "return 1 + 1;"), "2");
    }
}

// Directives and calls whose handling used to cross the whole text once per occurrence come out
// as the rules say.
TEST(ScriptPreprocessor, LongDirectivesAndOpenCalls)
{
    SquirrelVirtualMachine machine;
    // The 30,000 carriage returns do not become part of the body, so A expands to 1 alone.
    const kz::String joined = machine.preprocessScript(("#define A 1" + std::string(30000, '\r') + "\nA").c_str(), nullptr);
    EXPECT_STREQ(joined.getData(), "\n1");
    std::string open = "#define F(x) x\n";
    for (int i = 0; i < 20000; ++i)
        open += "F(";
    // No call is closed, so each "F(" stays as written: one newline from the define plus 2 *
    // 20,000 characters.
    const kz::String calls = machine.preprocessScript(open.c_str(), nullptr);
    EXPECT_EQ(calls.getLength(), 1 + 2 * 20000);
}

} // namespace
