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

TEST(ScriptWords, FindAndReplace)
{
    struct Case {
        const char* m_text;
        const char* m_word;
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
    EXPECT_EQ(kz::findScriptWord(kz::String("MAX MAX"), 1, kz::String("MAX")), 4);
    EXPECT_STREQ(kz::replaceScriptWord(kz::String("A A A"), kz::String("A"), kz::String("B"), true).getData(), "B A A");
}

struct PreprocessCase {
    const char* m_source;
    std::map<std::string, std::string> m_files;
    const char* m_expected;
    std::vector<const char*> m_logLines;
};

TEST(ScriptPreprocessor, EdgeCases)
{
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
    machine.preprocessScript("#define A 1\n#define B 2\n#define A 3\n#undef B\n", &macros);
    EXPECT_EQ(macros.getCount(), 1);
    const kz::ScriptMacro* a = macros.find(kz::String("A").hash());
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_body.getData(), "3");
    EXPECT_STREQ(machine.preprocessScript("A", &macros).getData(), "3");
}

TEST(ScriptPreprocessor, IncludedScriptsCompileAndRun)
{
    ScriptFiles files;
    files.write("lib.nut", "#define TWICE(x) (x*2)\nfunction lib(v) { return v; }\n");
    SquirrelVirtualMachine machine(files.settings());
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
    EXPECT_EQ(zvtest::countInLog(log, "Including 'self.nut'"), SquirrelVirtualMachine::kMaxIncludeDepth + 1);
    EXPECT_EQ(zvtest::countInLog(log, "nested deeper than 16"), 1);
    // Each level's own marker, and the one it writes after its include line.
    EXPECT_EQ(zvtest::countInLog(std::string(out.getData()), "#sourceinfo \"self.nut\" 0;"), 2 * SquirrelVirtualMachine::kMaxIncludeDepth);
}

TEST(ScriptPreprocessor, OverLongExpansionFailsTheCompile)
{
    SquirrelVirtualMachine machine;
    std::string source = "#define A " + std::string(300, 'x') + "\n";
    for (int i = 0; i < 300; ++i)
        source += "A ";
    EXPECT_LE(machine.preprocessScript(source.c_str(), nullptr).getLength(), kz::StringBase::kMaxLength);
    kz::SquirrelObject function;
    kz::SquirrelError error;
    EXPECT_FALSE(machine.compileScript(source.c_str(), function, error));
    EXPECT_STREQ(error.getText(), SquirrelVirtualMachine::kTooLong);
    EXPECT_TRUE(function.isNull());
}

} // namespace
