/*
 * Exercises a script machine through the calls its host makes: loading files, compiling, running,
 * reading slots, registering functions and switching between machines. Most cases build a machine
 * on the stack and hand a script to evaluate, which returns the result as text, or text starting
 * with "error: " when the script fails. Cases that look at handles or at the error object call
 * compileScript and then run themselves. A newly built machine becomes the current one of its
 * thread, so the order in which machines are built and destroyed is part of what several cases
 * check.
 */
#include "kz/script/kzScriptValue.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using kz::SquirrelError;
using kz::SquirrelObject;
using kz::SquirrelVirtualMachine;
using scripttest::evaluate;
using scripttest::ScriptFiles;

// Which of these names the root table holds, and what "console" and "application" hold.
constexpr const char* kRootProbe = R"(
local r = getroottable(); local out = "";
foreach (n in ["console", "application", "blob", "sin", "RAND_MAX", "PI", "format", "file", "getenv", "system",
               "remove", "rename", "date", "clock", "time"])
    out += n + (n in r ? "+ " : "- ");
return out + typeof console + console.len() + typeof application + application.len() + " " + RAND_MAX;
)";

// Of the names probed, the two profiles differ in one: file is in the root table under Trusted and
// absent under the default settings.
TEST(ScriptMachine, RootTableByProfile)
{
    ScriptFiles files;
    const std::string common = "console+ application+ blob+ sin+ RAND_MAX+ PI+ format+ ";
    // After the names comes what the probe appends: type and length of console, the same for
    // application, a space and RAND_MAX. Two empty tables therefore read "table0table0 32767".
    const std::string noSystem = "getenv- system- remove- rename- date- clock- time- table0table0 32767";
    {
        // The block destroys this machine before the trusted one is built.
        SquirrelVirtualMachine sandbox(files.settings());
        EXPECT_EQ(evaluate(sandbox, kRootProbe), common + "file- " + noSystem);
    }
    SquirrelVirtualMachine trusted(files.settings(sqvm::Profile::Trusted));
    EXPECT_EQ(evaluate(trusted, kRootProbe), common + "file+ " + noSystem);
}

TEST(ScriptMachine, LoadScriptReadsUnderTheScriptFolderOnly)
{
    ScriptFiles files;
    files.write("a.nut", "x <- 1;");
    files.write("sub/b.nut", "y <- 2;");
    // Reachable from the script folder only by going up.
    files.m_scratch.write("outside.nut", "z <- 3;");
    // The length 12 counts seven characters of script, the NUL and the four after it. Without it
    // the string would end at the NUL and the file would hold no junk.
    files.write("nul.nut", std::string("a <- 1;\0junk", 12));
    // With its source line it would not fit an engine string.
    files.write("long.nut", std::string(kz::StringBase::kMaxLength - 10, ' '));
    SquirrelVirtualMachine machine(files.settings());
    struct Case {
        const char* m_path;
        const char* m_expected;
    };
    // A refused or unreadable path gives empty text. "sub/../a.nut" names a file inside the folder
    // and is still refused, so going up is not allowed even when the path comes back. For long.nut
    // the source line takes 22 characters and the file is 10 short of the limit, which makes the
    // text 12 too long.
    const Case cases[] = {
        {"a.nut", "#__source \"a.nut\"\r\nx <- 1;"},
        {"sub/b.nut", "#__source \"sub/b.nut\"\r\ny <- 2;"},
        {"nul.nut", "#__source \"nul.nut\"\r\na <- 1;"},
        {"long.nut", ""},
        {"missing.nut", ""},
        {"../outside.nut", ""},
        {"sub/../a.nut", ""},
        {"/a.nut", ""},
        {"\\a.nut", ""},
        {"scripts:/a.nut", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(machine.loadScript(c.m_path).getData(), c.m_expected) << c.m_path;

    // Under Trusted a path may go up, and the source line repeats it as given. A leading slash
    // still yields nothing.
    SquirrelVirtualMachine trusted(files.settings(sqvm::Profile::Trusted));
    EXPECT_STREQ(trusted.loadScript("../outside.nut").getData(), "#__source \"../outside.nut\"\r\nz <- 3;");
    EXPECT_STREQ(trusted.loadScript("/a.nut").getData(), "");
}

TEST(ScriptMachine, CompileErrorPrintsOneLineAndReturnsTheMessage)
{
    SquirrelVirtualMachine machine;
    SquirrelObject function;
    SquirrelError error;
    // Capturing starts just before the compile and ends just after it, so the text checked below
    // is what compileScript printed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(machine.compileScript("local x = ;", function, error));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(function.isNull());
    ASSERT_TRUE(error.isSet());
    // rfind with position 0 can match only at the start, so this is a prefix test. The column's
    // value is left open.
    EXPECT_EQ(printed.rfind("console_buffer line = (1) column = (", 0), 0u) << printed;
    EXPECT_NE(printed.find(std::string(") : error ") + error.getText() + "\n"), std::string::npos) << printed;
    // The first newline must be the last but one character: in "ab\n\n", of length 4, it is at
    // index 2. A second message line would move the end further away and fail here.
    EXPECT_EQ(printed.find('\n'), printed.size() - 2) << printed;
}

TEST(ScriptMachine, RunsWithATableAsThis)
{
    SquirrelVirtualMachine machine;
    SquirrelObject function;
    SquirrelError error;
    ASSERT_TRUE(machine.compileScript("x <- 5; return this.x + 1;", function, error)) << error.getText();
    // The table is passed as this, so x <- 5 makes its slot there. The root table must stay
    // without x, and a slot that does not exist reads as a null handle.
    const SquirrelObject table = machine.createTable();
    SquirrelObject result;
    ASSERT_TRUE(machine.run(function, table, result, error)) << error.getText();
    EXPECT_EQ(result.toInteger(), 6);
    EXPECT_EQ(machine.getSlot(table, "x").toInteger(), 5);
    EXPECT_TRUE(machine.getSlot(machine.getRootTable(), "x").isNull());
    // The handle kept for a scene object runs the same.
    const kz::script::ScriptValue kept(function);
    ASSERT_TRUE(machine.run(kept, table, result, error));
    EXPECT_EQ(result.toInteger(), 6);
}

TEST(ScriptMachine, RunErrorsAndBudgetsComeBackAsFailures)
{
    SquirrelVirtualMachine::Settings settings;
    // The time budget is ten seconds, far more than 10000 steps should take, so the endless loop
    // below is meant to run out of steps first.
    settings.m_runSteps = 10000;
    settings.m_runMicroseconds = 10000000;
    SquirrelVirtualMachine machine(settings);
    testing::internal::CaptureStdout();
    EXPECT_EQ(evaluate(machine, "local t = {}; return t.missing;"), "error: the index 'missing' does not exist");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("AN ERROR HAS OCCURED [the index 'missing' does not exist]"), std::string::npos) << printed;
    // The script's own catch would return 1. A result starting with "error: " shows that running
    // out of budget cannot be caught by the script.
    EXPECT_EQ(evaluate(machine, "try { while (true) {} } catch (e) { return 1; }").rfind("error: ", 0), 0u);
    // The budget starts afresh with each run: after the exhausted one, the sum of 0 to 99 still
    // completes and gives 4950.
    EXPECT_EQ(evaluate(machine, "local n = 0; for (local i = 0; i < 100; i++) n += i; return n;"), "4950");
}

TEST(ScriptMachine, HandleReleasedWithNoCurrentMachinePrintsAndIsKeptForTheClose)
{
    SquirrelVirtualMachine first;
    SquirrelObject table = first.createTable();
    {
        SquirrelVirtualMachine second;
        EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), &second);
    }
    // Destroying the current machine leaves the thread with none; the earlier machine does not
    // become current again by itself.
    EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), nullptr);
    testing::internal::CaptureStdout();
    table.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SquirrelObject::~SquirrelObject - Cannot release\n");
    EXPECT_TRUE(table.isNull());
    // The machine's own entries release what they drop through it, whatever is current.
    testing::internal::CaptureStdout();
    EXPECT_STREQ(first.preprocessScript("#if 1\nyes\n#endif", nullptr).getData(), "\nyes\n\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), nullptr);
}

TEST(ScriptMachine, TwoMachinesSwitchedWithMakeCurrent)
{
    SquirrelVirtualMachine first;
    SquirrelVirtualMachine second;
    EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), &second);
    first.makeCurrent();
    EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), &first);
    EXPECT_EQ(evaluate(first, "::shared <- \"first\"; return shared;"), "first");
    // evaluate is given its machine, so it runs there whichever one is current. The slot made in
    // the first root table must not show up in the second.
    EXPECT_EQ(evaluate(second, "return \"shared\" in getroottable();"), "false");
    second.makeCurrent();
    EXPECT_EQ(evaluate(second, "::shared <- \"second\"; return shared;"), "second");
    EXPECT_EQ(evaluate(first, "return shared;"), "first");
}

// Each thread has its own current machine: one made current, run or destroyed on another thread
// leaves this thread's as it was.
TEST(ScriptMachine, EachThreadHasItsOwnCurrentMachine)
{
    SquirrelVirtualMachine mine;
    mine.makeCurrent();
    std::thread other([] {
        EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), nullptr);
        SquirrelVirtualMachine theirs;
        EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), &theirs);
        EXPECT_EQ(evaluate(theirs, "return 1 + 2;"), "3");
    });
    // Joining first means the other machine has been both built and destroyed by the time this
    // thread's current machine is checked.
    other.join();
    EXPECT_EQ(SquirrelVirtualMachine::getCurrent(), &mine);
    EXPECT_EQ(evaluate(mine, "return 2 + 2;"), "4");
}

TEST(ScriptMachine, HandlesOutlivingTheirMachineHoldNothing)
{
    // Declared outside the block so that both handles are still alive when the machine is
    // destroyed.
    SquirrelObject table;
    SquirrelObject text;
    {
        SquirrelVirtualMachine machine;
        table = machine.createTable();
        SquirrelObject function;
        SquirrelError error;
        ASSERT_TRUE(machine.compileScript("return \"kept\";", function, error));
        // An empty handle is accepted as this.
        ASSERT_TRUE(machine.run(function, SquirrelObject(), text, error));
        EXPECT_EQ(text.toText(), "kept");
    }
    EXPECT_TRUE(table.isNull());
    EXPECT_TRUE(text.isNull());
    // Copying an emptied handle must work with its machine gone, and gives another empty one.
    SquirrelObject copy(text);
    EXPECT_TRUE(copy.isNull());
}

const char* name(int) { return "integer"; }
const char* name(const char*) { return "string"; }

TEST(ScriptMachine, GlobalOverloadsBelongToTheirMachine)
{
    SquirrelVirtualMachine first;
    SquirrelVirtualMachine second;
    for (SquirrelVirtualMachine* machine : {&first, &second}) {
        // The cast picks one of the two C++ functions, as the bare name is ambiguous. Registering
        // "kind" a second time adds an overload and does not replace the first.
        machine->registerGlobalOverload("kind", static_cast<const char* (*)(int)>(name));
        machine->registerGlobalOverload("kind", static_cast<const char* (*)(const char*)>(name));
    }
    for (SquirrelVirtualMachine* machine : {&first, &second}) {
        EXPECT_EQ(evaluate(*machine, "return kind(1) + kind(\"a\");"), "integerstring");
        // A float matches neither the integer nor the string overload; it is not converted to fit.
        EXPECT_EQ(evaluate(*machine, "return kind(1.0);"), "error: No match for given arguments");
    }
}

// Scenes are read (compiles) on one thread while the Logic thread runs scripts.
TEST(ScriptMachine, EntriesFromTwoThreadsTakeTurns)
{
    SquirrelVirtualMachine machine;
    SquirrelObject table = machine.createTable();
    // Atomic because both threads add to it.
    std::atomic<int> failures{0};
    auto compiler = [&]() {
        for (int i = 0; i < 200; ++i) {
            SquirrelObject function;
            SquirrelError error;
            if (!machine.compileScript("#if 1\nlocal a = [1, 2, 3]; return a.len();\n#endif", function, error))
                ++failures;
        }
    };
    auto runner = [&]() {
        SquirrelObject function;
        SquirrelError error;
        // The counter n lives in the shared table and so survives between runs: run i, counted
        // from 0, must return i + 1. A lost or doubled run would show as a wrong value.
        if (!machine.compileScript("if (!(\"n\" in this)) n <- 0; n++; return n;", function, error)) {
            ++failures;
            return;
        }
        for (int i = 0; i < 200; ++i) {
            SquirrelObject result;
            if (!machine.run(function, table, result, error) || result.toInteger() != i + 1)
                ++failures;
            machine.setSlot(table, "last", result);
        }
    };
    std::thread first(compiler);
    std::thread second(runner);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(machine.getSlot(table, "last").toInteger(), 200);
}

// Taken and returned by value, so a handle crosses the binding in both directions; kindOf takes
// its handle by reference.
kz::SquirrelObject same(kz::SquirrelObject value) { return value; }
const char* kindOf(const kz::SquirrelObject& value) { return sqvm::typeName(value.getType()); }

TEST(ScriptMachine, HandlesCrossBoundCallsAsAnyValue)
{
    SquirrelVirtualMachine machine;
    {
        // Registration goes straight to the VM, so the machine's lock is held for the block and
        // released before evaluate.
        const auto held = machine.lock();
        sqbind::registerFunction(machine.getVm(), "same", same);
        sqbind::registerFunction(machine.getVm(), "kindOf", kindOf);
    }
    EXPECT_EQ(evaluate(machine, "return kindOf({}) + kindOf(1) + kindOf(null) + same({a = 3}).a + same(\"x\") + same(null);"),
              "tableintegernull3xnull");
    // A null argument is a value and gives "null" above, whereas leaving the argument out is an
    // error.
    EXPECT_EQ(evaluate(machine, "return kindOf();"), "error: Incorrect function argument");
}

} // namespace
