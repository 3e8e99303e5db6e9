#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using scripttest::evaluate;
using scripttest::ScriptFiles;

size_t openDescriptorCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Run before every case: "big", a text of 60,000 characters.
constexpr const char* kHostilePrelude =
    "local big = \"x\"; while (big.len() < 60000) big += big; big = big.slice(0, 60000);\n";

struct HostileCase {
    const char* m_name;
    const char* m_script;
    // The start of what evaluate gives: the abort's text, or what the script returns.
    const char* m_expected;
};

// Scripts of a shared track, run under the game's step and memory budgets (the time budget is set
// far off, so that what ends each one is its counted work, the same on every machine): each ends
// with its abort or its refusal, gives back its memory and descriptors, and the same machine then
// runs a plain script.
TEST(HostileScripts, EndWithinTheBudgetAndLeaveTheMachineUsable)
{
    ScriptFiles files;
    std::string tokens;
    while (tokens.size() < 60000)
        tokens += "x <- 1;\n";
    files.write("tokens.nut", tokens);
    files.write("small.txt", "abc");
    const HostileCase cases[] = {
        {"array reset past the cap", "try { Array(4).reset(1 << 30); } catch (e) { return e; }", "Failed to allocate memory"},
        {"object array reset past the cap", "try { ObjectArray(4).reset(1 << 28); } catch (e) { return e; }", "Failed to allocate memory"},
        {"array reverse", "local a = Array(1 << 20); while (true) a.reverse();", "error: script step budget exceeded"},
        {"array copy", "local a = Array(1 << 20); local b = Array(1); while (true) b.copy(a);", "error: script step budget exceeded"},
        {"object array reverse and copy", "local a = ObjectArray(1 << 16); local b = ObjectArray(1); while (true) { a.reverse(); b.copy(a); }",
         "error: script step budget exceeded"},
        {"string replace", "local s = String(big); while (true) s.replace(String(\"x\"), String(\"x\"));", "error: script step budget exceeded"},
        {"loading a large file", "while (true) loadScript(String(\"tokens.nut\"));", "error: script step budget exceeded"},
        {"compiling a large file", "local t = loadScript(String(\"tokens.nut\")); while (true) compileScript(t);",
         "error: script step budget exceeded"},
        // Its tree would take several times the memory cap.
        {"compiling a large string", "local s = \"x <- 1;\\n\"; while (s.len() < 500000) s += s; while (true) compilestring(s);",
         "error: script memory budget exceeded"},
        {"compiling a string again and again", "local s = \"x <- 1;\\n\"; while (s.len() < 30000) s += s; while (true) compilestring(s);",
         "error: script step budget exceeded"},
        {"serializing a large table", "local t = {}; for (local i = 0; i < 20000; ++i) t[i] <- big; while (true) serializeObject(t);",
         "error: script step budget exceeded"},
        {"searching a large tree", "local r = DBNode(\"r\"); for (local i = 0; i < 40000; ++i) r.addChild(DBNode(\"c\"));"
                                   " while (true) r.searchNode(HashKey(\"missing\"));",
         "error: script step budget exceeded"},
        {"empty lines printed", "while (true) print(\"\");", "error: script output limit exceeded"},
        {"files kept open", "local kept = []; try { for (local i = 0; i < 1000; ++i) kept.append(File(\"small.txt\", FILE_MODE_READ)); }"
                            " catch (e) { return e + \" \" + kept.len(); }",
         "too many open files 16"},
    };
    kz::SquirrelVirtualMachine::Settings settings = files.settings();
    settings.m_runMicroseconds = 600000000;
    kz::SquirrelVirtualMachine machine(settings);
    machine.registerApi();
    ASSERT_EQ(evaluate(machine, "return 1 + 1;"), "2");
    machine.getVm().collectGarbage();
    const size_t memory = machine.getVm().memoryUsed();
    const size_t descriptors = openDescriptorCount();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        testing::internal::CaptureStdout();
        const std::string result = evaluate(machine, (std::string(kHostilePrelude) + c.m_script).c_str());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.substr(0, std::string(c.m_expected).size()), c.m_expected);
        // Printed output, the error report included, stays within the run's bound.
        EXPECT_LE(printed.size(), sqvm::kMaxPrinted);
        EXPECT_EQ(evaluate(machine, "return 1 + 1;"), "2");
        machine.getVm().collectGarbage();
        EXPECT_LE(machine.getVm().memoryUsed(), memory + 4096);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        EXPECT_EQ(machine.getVm().openFiles(), 0);
    }
}

// The files a machine's scripts keep are closed with the machine.
TEST(HostileScripts, FilesCloseWithTheirMachine)
{
    ScriptFiles files;
    files.write("small.txt", "abc");
    const size_t descriptors = openDescriptorCount();
    {
        kz::SquirrelVirtualMachine machine(files.settings());
        machine.registerApi();
        EXPECT_EQ(evaluate(machine, "kept <- []; for (local i = 0; i < 16; ++i) kept.append(File(\"small.txt\", FILE_MODE_READ));"
                                    "kept.append(FileInputStream(kept[0])); return kept.len();"),
                  "17");
        EXPECT_EQ(machine.getVm().openFiles(), 16);
        EXPECT_GE(openDescriptorCount(), descriptors + 16);
        // A file dropped gives its slot back; a stream keeps its file open.
        EXPECT_EQ(evaluate(machine, "kept[1] = null; kept[0] = null; local f = File(\"small.txt\", FILE_MODE_READ); return f.getSize();"),
                  "3");
        EXPECT_EQ(machine.getVm().openFiles(), 15);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

// The error report of a run shortens every value and stays within its share of the output, with
// the call stack and the locals still shown.
TEST(HostileScripts, ErrorReportIsBounded)
{
    kz::SquirrelVirtualMachine machine(scripttest::longRuns(kz::SquirrelVirtualMachine::Settings()));
    machine.registerApi();
    testing::internal::CaptureStdout();
    const std::string result = evaluate(machine, "local a = \"y\"; while (a.len() < 500000) a += a;\n"
                                                 "function f(p, q) { local r = p + q; throw p; }\n"
                                                 "local t = []; for (local i = 0; i < 200; ++i) t.append(a);\n"
                                                 "f(a, \"z\");");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.substr(0, 7 + 256), "error: " + std::string(256, 'y'));
    EXPECT_LE(printed.size(), sqvm::kMaxReport);
    EXPECT_NE(printed.find("\nAN ERROR HAS OCCURED [" + std::string(256, 'y') + "...]\n"), std::string::npos);
    EXPECT_NE(printed.find("*FUNCTION [f()] console_buffer line [2]"), std::string::npos);
    EXPECT_NE(printed.find("[q] z\n"), std::string::npos);
    EXPECT_NE(printed.find("[p] " + std::string(256, 'y') + "...\n"), std::string::npos);
    EXPECT_NE(printed.find("[a] " + std::string(256, 'y') + "...\n"), std::string::npos);
}

// A text of definitions and conditions, compiled by the host or by a script, is preprocessed
// within its bound or refused with its error; the machine goes on.
TEST(HostileScripts, PreprocessingIsBounded)
{
    ScriptFiles files;
    // One file of definitions and conditions, included again and again: about 1 MiB of text and more.
    std::string definitions;
    for (int i = 0; definitions.size() < 60000; ++i)
        definitions += "#define D" + std::to_string(i) + " " + std::to_string(i) + "\n#if 1\n#endif\n";
    files.write("defs.nut", definitions);
    std::string includes;
    for (int i = 0; i < 20; ++i)
        includes += "#include \"defs.nut\"\n";
    files.write("many.nut", includes);
    kz::SquirrelVirtualMachine::Settings settings = files.settings();
    settings.m_runMicroseconds = 600000000;
    kz::SquirrelVirtualMachine machine(settings);
    machine.registerApi();
    kz::SquirrelObject function;
    kz::SquirrelError error;
    EXPECT_FALSE(machine.compileScript(kz::String("#include \"many.nut\"\nreturn 1;"), function, error));
    EXPECT_STREQ(error.getText(), kz::SquirrelVirtualMachine::kPreprocessBudget);
    // Includes nested sixteen deep, each four times: refused long before they are all read.
    files.write("nest.nut", "#include \"nest.nut\"\n#include \"nest.nut\"\n#include \"nest.nut\"\n#include \"nest.nut\"\n");
    EXPECT_FALSE(machine.compileScript(kz::String("#include \"nest.nut\"\nreturn 1;"), function, error));
    EXPECT_TRUE(error.isSet());
    // A script compiling it is refused in the same way, which ends its run.
    files.write("usedefs.nut", "#include \"defs.nut\"\nreturn 1;\n");
    EXPECT_EQ(evaluate(machine, "local t = loadScript(String(\"usedefs.nut\")); while (true) compileScript(t);"),
              std::string("error: ") + kz::SquirrelVirtualMachine::kPreprocessBudget);
    EXPECT_EQ(evaluate(machine, "return 1 + 1;"), "2");
}

// Natives that walk a long text or many values, called in a loop under the game's step budget
// (the time budget set far off): each call counts its walk, so the run ends after a few calls
// rather than after a million loop turns' worth of walking.
TEST(HostileScripts, NativesCountTheirWalks)
{
    struct NativeCase {
        const char* m_name;
        const char* m_call;
        // At most this many calls fit the budget.
        int m_calls;
    };
    const NativeCase cases[] = {
        {"tointeger of 1 MiB of digits", "digits.tointeger()", 200},
        {"tofloat of 1 MiB of digits", "digits.tofloat()", 200},
        {"File with a 60,000-character path", "File(String(big), FILE_MODE_READ)", 2000},
        {"String of 60,000 characters", "String(big)", 2000},
        {"File with a 1,000-character path", "File(String(big.slice(0, 1000)), FILE_MODE_READ)", 2000},
        {"toUpperCase of 60,000 characters", "text.toUpperCase()", 2000},
        {"matchWildCard with 200 stars", "text.matchWildCard(stars)", 20},
        {"HashKey of 60,000 characters", "HashKey(big)", 2000},
        {"searchLast in 60,000 characters", "text.searchLast('y')", 2000},
        {"searchFirst in 60,000 characters", "text.searchFirst(String(\"xy\"))", 1000},
        {"serializeObject of 5,000 slots", "serializeObject(slots)", 100},
        {"format of 1 MiB", "format(\"%s\", digits)", 200},
        {"strip of 1 MiB", "strip(digits)", 200},
        {"slice of 1 MiB", "digits.slice(1)", 200},
    };
    ScriptFiles files;
    files.write("small.txt", "abc");
    kz::SquirrelVirtualMachine::Settings settings = files.settings();
    settings.m_runMicroseconds = 600000000;
    kz::SquirrelVirtualMachine machine(settings);
    machine.registerApi();
    for (const NativeCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const std::string script = std::string(kHostilePrelude) +
                                   "local digits = \"1\"; while (digits.len() < 1048576) digits += digits;\n"
                                   "local text = String(big); local stars = \"\"; for (local i = 0; i < 200; ++i) stars += \"*x\";\n"
                                   "stars = String(stars + \"y\");\n"
                                   "local slots = {}; for (local i = 0; i < 5000; ++i) slots[\"s\" + i] <- i;\n"
                                   "calls <- 0; while (true) { " +
                                   c.m_call + "; ++calls; }";
        testing::internal::CaptureStdout();
        const std::string result = evaluate(machine, script.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, "error: script step budget exceeded");
        const int calls = std::stoi(evaluate(machine, "return calls;"));
        EXPECT_LE(calls, c.m_calls);
    }
}

} // namespace
