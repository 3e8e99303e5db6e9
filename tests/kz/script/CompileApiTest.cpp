/*
 * Checks the script functions that load a script's text, compile it and turn a table back into
 * script text. Two small files are written first, then a table of scripts runs on one machine mode
 * and the returned text is compared. A second test looks the names up in a machine that has just
 * the core interface.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

namespace {

using scripttest::Machines;
using scripttest::ScriptCase;
using scripttest::ScriptFiles;

TEST(ScriptCompileApi, LoadCompileAndSerialize)
{
    ScriptFiles files;
    files.write("a.nut", "x <- 1;");
    files.write("ret.nut", "return 40 + 2;");
    // Loaded text starts with a line naming its source, and ret.nut still compiles to 42 with that
    // line in front. The arguments must be String instances; a plain literal is refused. In the
    // last case call(t) makes t the environment, so the serialized "a<-" statements create their
    // slots in t.
    const std::vector<ScriptCase> cases = {
        {"return loadScript(String(\"a.nut\")).getData();", "#__source \"a.nut\"\r\nx <- 1;"},
        {"return loadScript(String(\"missing.nut\")).getLength();", "0"},
        {"return loadScript(String(\"../outside.nut\")).getLength();", "0"},
        {"return loadScript(\"a.nut\");", "error: Incorrect function argument"},
        {"return loadScript();", "error: Incorrect function argument"},
        {"return compileScript(String(\"return 1;\"))();", "1"},
        {"return compileScript(loadScript(String(\"ret.nut\")))();", "42"},
        {"return compileScript(\"return 1;\");", "error: Incorrect function argument"},
        // A compile error ends the run: the script cannot catch it.
        {"try { compileScript(String(\"x x\")); } catch (e) { return \"caught\"; } return \"on\";", "error: end of statement expected (; or lf)"},
        {"return serializeObject(5).getLength();", "0"},
        {"return serializeObject(null).getLength();", "0"},
        {"return serializeObject({}).getLength();", "0"},
        {"return serializeObject({a = 1}).getData();", "a<-1;\r\n"},
        {"return serializeObject().getLength();", "0"},
        // What is written reads back into a fresh table.
        {"local t = {}; compileScript(serializeObject({a = [1, {b = \"q\\\"\"}]})).call(t); return t.a[1].b;", "q\""},
    };
    scripttest::expectCases(cases, scripttest::longRuns(files.settings()), Machines::Shared);
}

TEST(ScriptCompileApi, OnlyTheFullInterfaceHasThem)
{
    // registerCoreApi stands in place of registerApi here, so both lookups in the root table must
    // give false.
    kz::SquirrelVirtualMachine machine;
    machine.registerCoreApi();
    EXPECT_EQ(scripttest::evaluate(machine, "return (\"loadScript\" in getroottable()) + \",\" + (\"serializeObject\" in getroottable());"),
              "false,false");
}

} // namespace
