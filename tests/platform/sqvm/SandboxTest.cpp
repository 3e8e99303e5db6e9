#include "tests/platform/sqvm/sqvmTestMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using sqvmtest::TestMachine;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Every bound ends the run with its own text, no try/catch sees it, and the same machine runs the
// next script normally.
TEST(SqvmSandbox, EachBoundAbortsAndTheMachineGoesOn) {
    struct Row {
        const char* m_name;
        std::string m_script;
        const char* m_error;
        std::uint64_t m_steps = 50000000;
    };
    const Row rows[] = {
        {"endless loop", "try { while (1) {} } catch (e) { print(\"caught\"); }", "script step budget exceeded", 1000000},
        {"endless recursion", "function f() { return f(); } try { f(); } catch (e) { print(\"caught\"); }", "stack overflow"},
        {"unbounded append", "local a = []; try { while (true) a.append(\"item\" + a.len()); } catch (e) { print(\"caught\"); }",
         "script memory budget exceeded"},
        {"doubling string", "local s = \"x\"; try { while (true) s += s; } catch (e) { print(\"caught\"); }", "script string limit exceeded"},
        {"endless printing", "try { while (true) print(\"0123456789\"); } catch (e) { print(\"caught\"); }", "script output limit exceeded"},
        {"endless recursion through a metamethod",
         "class C { function _add(o) { return this + o; } } try { C() + 1; } catch (e) { print(\"caught\"); }",
         "native re-entry limit exceeded"},
        {"endless recursion through sort",
         "function s(a, b) { [2, 1].sort(s); return 0; } try { [2, 1].sort(s); } catch (e) { print(\"caught\"); }",
         "native re-entry limit exceeded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_name);
        sqvm::VmOptions options;
        options.m_memoryCap = 8u * 1024 * 1024;
        TestMachine m(options);
        m.m_vm.setRunLimits({row.m_steps, 60000000});
        EXPECT_FALSE(m.run(row.m_script));
        EXPECT_EQ(m.m_error, row.m_error);
        EXPECT_EQ(m.m_out.find("caught"), std::string::npos);
        EXPECT_TRUE(m.healthy());
        EXPECT_LE(m.m_vm.memoryUsed(), options.m_memoryCap);
    }
}

TEST(SqvmSandbox, DefaultStepBudget) {
    TestMachine m;
    EXPECT_EQ(m.m_vm.runLimits().m_steps, 1000000u);
    EXPECT_EQ(m.m_vm.runLimits().m_microseconds, 4000u);
    m.m_vm.setRunLimits({1000000, 60000000});
    EXPECT_TRUE(m.run("local n = 0; for (local i = 0; i < 900000; i++) n++;"));
    EXPECT_FALSE(m.run("local n = 0; for (local i = 0; i < 1100000; i++) n++;"));
    EXPECT_EQ(m.m_error, "script step budget exceeded");
    // The budget is per run.
    EXPECT_TRUE(m.run("local n = 0; for (local i = 0; i < 900000; i++) n++;"));
}

struct FakeClock {
    std::uint64_t m_now = 0;
    std::uint64_t m_step = 0;
    int m_reads = 0;
};

std::uint64_t readFakeClock(void* context) {
    auto* c = static_cast<FakeClock*>(context);
    ++c->m_reads;
    c->m_now += c->m_step;
    return c->m_now;
}

TEST(SqvmSandbox, TimeBudgetReadsTheInjectedClock) {
    FakeClock clock;
    sqvm::VmOptions options;
    options.m_clock = readFakeClock;
    options.m_clockContext = &clock;
    TestMachine m(options);
    m.m_vm.setRunLimits({100000000, 4000});
    // The clock is read every 1,024 steps: with 1 ms a read, the fifth read is past 4 ms.
    clock.m_step = 1000;
    EXPECT_FALSE(m.run("while (true) {}"));
    EXPECT_EQ(m.m_error, "script time budget exceeded");
    EXPECT_EQ(clock.m_reads, 6); // the start of the run and five checks
    clock.m_step = 0;
    clock.m_reads = 0;
    EXPECT_TRUE(m.run("for (local i = 0; i < 10240; i++) {}"));
    EXPECT_EQ(clock.m_reads, 11);
    EXPECT_TRUE(m.healthy());
}

// Work done inside one instruction counts, so a few heavy calls cannot run past the time budget
// between two readings of the clock.
TEST(SqvmSandbox, BulkWorkCountsAsSteps) {
    FakeClock clock;
    sqvm::VmOptions options;
    options.m_clock = readFakeClock;
    options.m_clockContext = &clock;
    TestMachine m(options);
    m.m_vm.setRunLimits({1000000, 60000000});
    const char* scripts[] = {
        "local s = \"a\"; for (local i = 0; i < 19; i++) s += s; local t = s + \"b\"; for (local i = 0; i < 1000; i++) t.find(s + \"b\");",
        "local a = array(100000, 1); for (local i = 0; i < 1000; i++) a.sort();",
        "local s = \"x\"; for (local i = 0; i < 19; i++) s += s; for (local i = 0; i < 1000; i++) split(s, \"yz\");",
        "for (local i = 0; i < 1000; i++) array(500000);",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_FALSE(m.run(script));
        EXPECT_EQ(m.m_error, "script step budget exceeded");
        EXPECT_TRUE(m.healthy());
    }
}

TEST(SqvmSandbox, DeepNestingIsACompileError) {
    TestMachine m;
    const std::string scripts[] = {
        "local x = " + repeat("(", 10000) + "1" + repeat(")", 10000) + ";",
        repeat("{", 10000) + repeat("}", 10000),
        "local x = " + repeat("-", 10000) + "1;",
        "local x = " + repeat("!", 10000) + "1;",
        "local x = " + repeat("[", 10000) + repeat("]", 10000) + ";",
        "local x = " + repeat("{a = ", 10000) + "1" + repeat("}", 10000) + ";",
        repeat("if (1) ", 10000) + "print(1);",
        repeat("function f() {", 300) + repeat("}", 300),
        "local x = 1" + repeat(" + 1", 5000) + ";",
        "local x = a" + repeat(".b", 5000) + ";",
    };
    for (const std::string& script : scripts) {
        EXPECT_FALSE(m.m_vm.compileBuffer(script, "deep"));
        EXPECT_TRUE(m.m_vm.lastErrorText() == "nesting too deep" || m.m_vm.lastErrorText() == "expression too complex")
            << m.m_vm.lastErrorText();
    }
    EXPECT_TRUE(m.run("local x = " + repeat("(", 150) + "1" + repeat(")", 150) + "; print(x);"));
    EXPECT_TRUE(m.healthy());
}

TEST(SqvmSandbox, DroppingALongChainDoesNotRecurse) {
    TestMachine m;
    m.m_vm.setRunLimits({100000000, 60000000});
    EXPECT_TRUE(m.run("local head = null; for (local i = 0; i < 60000; i++) head = {next = head}; head = null;")) << m.m_error;
    EXPECT_TRUE(m.run("local a = []; local cur = a; for (local i = 0; i < 60000; i++) { local n = []; cur.append(n); cur = n; }"));
    EXPECT_TRUE(m.healthy());
}

TEST(SqvmSandbox, StackSlotsAreBounded) {
    TestMachine m;
    m.m_vm.setRunLimits({100000000, 60000000});
    std::string locals;
    for (int i = 0; i < 400; ++i) locals += "local v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    EXPECT_FALSE(m.run("function f(n) {\n" + locals + "return n == 0 ? 0 : f(n - 1);\n}\nf(250);"));
    EXPECT_EQ(m.m_error, "script stack limit exceeded");
    EXPECT_TRUE(m.healthy());
}

TEST(SqvmSandbox, NoFilesOrStreamsInTheSandbox) {
    TestMachine m;
    EXPECT_FALSE(m.run("typeof ::file;"));
    EXPECT_EQ(m.m_error, "the index 'file' does not exist");
    EXPECT_TRUE(m.run("local s = \"\"; foreach (n in [\"file\", \"stdin\", \"stdout\", \"stderr\", \"dofile\", \"loadfile\", "
                      "\"writeclosuretofile\", \"system\", \"getenv\", \"remove\"]) s += (n in getroottable()) ? n : \"-\"; print(s);"));
    EXPECT_EQ(m.m_out, "----------");
    m.m_out.clear();
    EXPECT_TRUE(m.run("print((\"blob\" in getroottable()) + \" \" + (\"format\" in getroottable()) + \" \" + (\"sqrt\" in getroottable()));"));
    EXPECT_EQ(m.m_out, "true true true");
}

TEST(SqvmSandbox, TrustedFilesStayUnderTheirRoot) {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("sqvm-io-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "sub");
    sqvm::VmOptions options;
    options.m_profile = sqvm::Profile::Trusted;
    options.m_fileRoot = root.string();
    TestMachine m(options);
    const char* refused[] = {"../x", "/etc/passwd", "sub/../../x", "\\\\etc\\\\passwd", ""};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(m.run(std::string("file(\"") + path + "\", \"r\");"));
        EXPECT_EQ(m.m_error, "cannot open file: path outside the file root");
        EXPECT_TRUE(m.healthy());
    }
    m.m_out.clear();
    EXPECT_TRUE(m.run("local b = blob(0); b.writen(0x64636261, 'i'); local f = file(\"sub/a.bin\", \"w\"); f.writeblob(b); f.close();"
                      "local g = file(\"sub/a.bin\", \"r\"); print(g.len() + \" \" + g.readblob(4).tostring());"));
    EXPECT_EQ(m.m_out, "4 abcd");
    m.m_out.clear();
    std::ofstream(root / "script.nut") << "return 40 + 2;";
    EXPECT_TRUE(m.run("print(dofile(\"script.nut\") + \" \" + loadfile(\"script.nut\")());"));
    EXPECT_EQ(m.m_out, "42 42");
    std::filesystem::remove_all(root);
}

} // namespace

namespace {

// An instance on the left of + answers through its "_add" before any text join; without one the
// texts join. The trusted profile has the standard streams beside "file" (the sandbox has none of
// them, see above).
TEST(SqvmLanguage, InstancePlusTextAndStandardStreams) {
    TestMachine m;
    EXPECT_TRUE(m.run("class C { function _add(o) { return \"added \" + o; } } class D {}\n"
                      "print((C() + \"x\") + \"|\" + (D() + \"x\") + \"|\" + (\"x\" + C()));"));
    EXPECT_EQ(m.m_out, "added x|(instance)x|x(instance)");

    sqvm::VmOptions options;
    options.m_profile = sqvm::Profile::Trusted;
    options.m_fileRoot = std::filesystem::temp_directory_path().string();
    TestMachine trusted(options);
    EXPECT_TRUE(trusted.run("print((stdin instanceof file) + \" \" + (stdout instanceof file) + \" \" + (stderr instanceof file));"));
    EXPECT_EQ(trusted.m_out, "true true true");
    // Closing a standard stream leaves the process's descriptor open.
    EXPECT_TRUE(trusted.run("stderr.close();"));
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}

// Each printed text counts with its line break; the run's output is bounded with the error report's
// share kept back.
TEST(SqvmSandbox, PrintedLineBreaksCount) {
    TestMachine m;
    m.m_vm.setRunLimits({100000000, 60000000});
    EXPECT_FALSE(m.run("for (local i = 0; ; ++i) print(\"\");"));
    EXPECT_EQ(m.m_error, "script output limit exceeded");
    // collectPrint keeps each text without the break: one line break each is what was charged.
    EXPECT_TRUE(m.run("for (local i = 0; i < " + std::to_string(sqvm::kMaxPrinted - sqvm::kMaxReport) + "; ++i) print(\"\");"));
    EXPECT_FALSE(m.run("for (local i = 0; i <= " + std::to_string(sqvm::kMaxPrinted - sqvm::kMaxReport) + "; ++i) print(\"\");"));
    EXPECT_TRUE(m.healthy());
}

} // namespace

namespace {

// A loop's turn counts one step and one more per sixteen instructions its body ran, so a long body
// reaches the budget (and the clock) as soon as the same work spread over short turns.
TEST(SqvmSandbox, LongLoopBodiesCountTheirInstructions) {
    TestMachine m;
    m.m_vm.setRunLimits({1000000, 60000000});
    std::string body;
    for (int i = 0; i < 160; ++i) body += "x = x + 1; ";
    EXPECT_FALSE(m.run("local x = 0; for (local i = 0; i < 30000; i++) { " + body + "}"));
    EXPECT_EQ(m.m_error, "script step budget exceeded");
    EXPECT_TRUE(m.run("local x = 0; for (local i = 0; i < 1000; i++) { " + body + "}"));
    // Short turns count one step each, as before.
    EXPECT_TRUE(m.run("local n = 0; for (local i = 0; i < 900000; i++) n++;"));
    EXPECT_TRUE(m.healthy());
}

} // namespace
