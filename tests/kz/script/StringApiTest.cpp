/*
 * Checks the String and HashKey classes as scripts see them, by running short scripts and
 * comparing the text that evaluate returns. A failed script gives "error: " and its message, so
 * refusals are compared like any other result. Wildcard matching has no hand-written table: each
 * pattern and text pair is also judged by Python's fnmatch, and the two grids of digits must
 * agree.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using kz::SquirrelVirtualMachine;
using scripttest::evaluate;
using scripttest::ScriptFiles;

TEST(ScriptStringApi, EdgeCases)
{
    // Some results are easy to misjudge. Adding the integer 65 appends the character A, while
    // adding 2.0 appends the number's text. overloaded_cmp answers true for equal strings. An
    // empty search text is not found and gives -1. toInt32 reads hexadecimal after 0x or 0X and
    // gives 0 for "12a". toBoolean is false for "0" and for texts that begin with false in either
    // case, and true for the others here, even the empty one. HashKey with false keeps the same
    // key but no string.
    const std::vector<scripttest::ScriptCase> cases = {
        {"return String(-5).getData() + \"|\" + String(1.5).getData() + \"|\" + String().getLength();", "-5|1.500000|0"},
        // A String on the left answers + through its "_add", also with a script string; a script
        // string on the left joins the String as text.
        {"local s = String(\"abc\"); return (s + 65).getData() + \"|\" + (s + 2.0).getData() + \"|\" + (s + String(\"de\")).getData()"
         " + \"|\" + s.overloaded_add(\"xy\").getData() + \"|\" + (s + \"xy\").getData() + \"|\" + (\"xy\" + s) + \"|\" + s.getData();",
         "abcA|abc2.000000|abcde|abcxy|abcxy|xy(instance)|abc"},
        {"return String(\"abc\") + true;", "error: No match for given arguments"},
        {"return String(\"abc\").overloaded_cmp(String(\"abc\")) + \" \" + String(\"abc\").overloaded_cmp(String(\"abd\"));", "true false"},
        {"local s = String(\"aaab\"); return s.searchFirst(String(\"aab\")) + \" \" + s.searchFirst(String(\"\")) + \" \""
         " + String(\"\").searchFirst(String(\"a\")) + \" \" + String(\"ab\").searchFirst(String(\"abc\")) + \" \" + s.searchFirst(String(\"x\"));",
         "1 -1 -1 -1 -1"},
        {"return String(\"abcb\").searchLast('b') + \" \" + String(\"abcb\").searchLast('z');", "3 -1"},
        {"local o = \"\"; foreach (t in [\"0x1F\", \"12a\", \"-12\", \"0X10\", \"\"]) o += String(t).toInt32() + \" \"; return o;", "31 0 -12 16 0 "},
        {"local o = \"\"; foreach (t in [\"FALSE\", \"0\", \"false123\", \"no\", \"\", \"1\"]) o += String(t).toBoolean() + \" \"; return o;",
         "false false false true true true "},
        {"return String(\"  -42\").isNumeric() + \" \" + String(\"4 2\").isNumeric() + \" \" + String(\"12\").isNumeric();", "true false true"},
        {"local s = String(\"abcde\"); return s.matchWildCard(String(\"a*e\")) + \" \" + s.matchWildCard(String(\"?bc?e\")) + \" \""
         " + s.matchWildCard(String(\"a?e\"));",
         "true true false"},
        {"return String(\"2.5\").toFloat() + \" \" + typeof String(\"x\").toFloat();", "2.5 float"},
        {"local s = String(\"aXbX\"); local n = s.replace('X', 'y'); local m = s.replace(String(\"y\"), String(\"--\")); s.toUpperCase();"
         "return n + \" \" + m + \" \" + s.getData();",
         "2 2 A--B--"},
        {"local s = String(\"MiXeD\"); s.toLowerCase(); return s.getData();", "mixed"},
        {"return String(\"a\").searchFirst(\"a\");", "error: Incorrect function argument"},
        {"return String(1, 2);", "error: No match for given arguments"},
        {"local k = HashKey(\"name\"); local h = HashKey(\"name\", false); return (k.getKey() == h.getKey()) + \" \" + k.getString().getData()"
         " + \"|\" + h.getString().getData() + \"|\" + HashKey().getKey() + \" \" + HashKey(7).getKey() + \" \" + HashKey(k).getString().getData()"
         " + \" \" + HashKey(String(\"name\")).getKey().tostring().len();",
         "true name||0 7 name 10"},
    };
    ScriptFiles files;
    // Each case gets a new machine, so an error or a changed global cannot affect the next one.
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::FreshPerCase);
}

TEST(ScriptStringApi, OverlongResultsAreRefusedAndTheReceiverKept)
{
    // The lengths asked for are 70,000, 70,000 and 80,000, the last because each of 40,000 blanks
    // becomes two characters. Each script catches the error and then reads getLength, which shows
    // that the receiver was not changed halfway.
    const std::vector<scripttest::ScriptCase> cases = {
        {"local s = String(text(60000)); try { s.overloaded_add(text(10000)); } catch (e) { return e + \" \" + s.getLength(); }",
         "String too long 60000"},
        {"local s = String(text(40000)); try { s + String(text(30000)); } catch (e) { return e + \" \" + s.getLength(); }",
         "String too long 40000"},
        {"local s = String(text(40000)); try { s.replace(String(\" \"), String(\"ab\")); } catch (e) { return e + \" \" + s.getLength(); }",
         "String too long 40000"},
        {"try { String(text(70000)); } catch (e) { return e; }", "String too long"},
        {"return String(\"a\").overloaded_add(\"b\").getData();", "ab"},
    };
    // Blanks of length n.
    const std::string prelude = "function text(n) { local t = \" \"; while (t.len() < n) t += t; return t.slice(0, n); }\n";
    ScriptFiles files;
    // One machine runs all the cases, so the last one also shows that strings still work after
    // four refusals.
    scripttest::expectCases(cases, scripttest::longRuns(files.settings()), scripttest::Machines::Shared, prelude);
}

// Patterns and texts over a small alphabet, matched by the script and by the standard matcher.
TEST(ScriptStringApi, MatchWildCardAgreesWithTheStandardMatcher)
{
    std::vector<std::string> texts = {"", "a", "ab", "ba", "abc", "aab", "abab", "cab", "bbb", "abcab"};
    std::vector<std::string> patterns;
    const char symbols[] = {'a', 'b', '*', '?'};
    // All patterns of up to four symbols: 1 + 4 + 16 + 64 + 256 = 341.
    for (int length = 0; length <= 4; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= 4;
        for (int n = 0; n < total; ++n) {
            std::string p;
            // Reads n as a number in base 4, lowest digit first: for length 2, n = 6 gives 6 % 4 =
            // 2, "*", then 1, "b", so "*b".
            for (int i = 0, k = n; i < length; ++i, k /= 4)
                p += symbols[k % 4];
            patterns.push_back(p);
        }
    }
    // The same list text goes into both programs. Squirrel and Python both accept the trailing
    // comma, and no symbol used here needs escaping.
    std::ostringstream list;
    for (const std::string& p : patterns)
        list << "\"" << p << "\",";
    std::ostringstream textList;
    for (const std::string& t : texts)
        textList << "\"" << t << "\",";
    const std::string script = "local o = \"\"; foreach (t in [" + textList.str() + "]) { foreach (p in [" + list.str() +
                               "]) o += String(t).matchWildCard(String(p)) ? \"1\" : \"0\"; o += \"\\n\"; } return o;";
    // fnmatchcase does not fold case by platform as fnmatch may. print ends each row with the
    // newline that the script adds itself, so the outputs can be compared whole.
    const std::string program = "import fnmatch\nfor t in [" + textList.str() + "]:\n    print(''.join('1' if fnmatch.fnmatchcase(t, p) else '0' for p in [" +
                                list.str() + "]))\n";
    ScriptFiles files;
    SquirrelVirtualMachine machine(scripttest::longRuns(files.settings()));
    machine.registerCoreApi();
    EXPECT_EQ(evaluate(machine, script.c_str()), zvtest::runPython(program));
}

} // namespace
