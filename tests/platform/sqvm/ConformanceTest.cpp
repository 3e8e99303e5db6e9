/*
 * Runs script cases read from a text file, each on a new machine, and compares what the script
 * printed, returned or failed with. loadCases turns the file into Case records, where a flag
 * beside each expected text says whether to check it, so that an empty expectation can still be
 * checked. The test compiles each script, calls it with the chosen `this`, and checks that the
 * stack is empty after every run. Printed text reaches the test through the host data pointer,
 * which collect reads back as a string.
 */
#include "platform/sqvm/sqVm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string m_name;
    std::string m_script;
    std::string m_output;
    bool m_checkOutput = false;
    std::string m_error;
    bool m_expectError = false;
    std::string m_compileError;
    bool m_expectCompileError = false;
    std::string m_result;
    bool m_checkResult = false;
    bool m_thisTable = false;
    bool m_report = false;
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Reads line by line with section as the state: "=== " opens a case and its script, "--- " gives a
// directive, and other lines go to the open section or are dropped.
std::vector<Case> loadCases() {
    std::ifstream in(ZV_SOURCE_DIR "/tests/platform/sqvm/conformance.cases");
    std::vector<Case> cases;
    std::string line;
    enum { None, Script, Output } section = None;
    while (std::getline(in, line)) {
        // Only outside a block is a leading # a comment; within a script or an output block the
        // line belongs to the text.
        if (section == None && startsWith(line, "#")) continue;
        if (startsWith(line, "=== ")) {
            cases.push_back(Case());
            cases.back().m_name = line.substr(4);
            section = Script;
            continue;
        }
        // Text ahead of the first "=== " line has no case to go to.
        if (cases.empty()) continue;
        Case& c = cases.back();
        if (startsWith(line, "--- ")) {
            std::string directive = line.substr(4);
            section = None;
            if (directive == "output") {
                c.m_checkOutput = true;
                section = Output;
            } else if (startsWith(directive, "error ")) {
                c.m_expectError = true;
                c.m_error = directive.substr(6);
            } else if (startsWith(directive, "compile-error ")) {
                c.m_expectCompileError = true;
                c.m_compileError = directive.substr(14);
            } else if (startsWith(directive, "result ")) {
                c.m_checkResult = true;
                c.m_result = directive.substr(7);
            } else if (directive == "this-table") {
                c.m_thisTable = true;
                // These flags may stand before the script, which then still follows; after script
                // text they close the block. The "report" directive works the same way.
                section = c.m_script.empty() ? Script : None;
            } else if (directive == "report") {
                c.m_report = true;
                section = c.m_script.empty() ? Script : None;
            } else {
                ADD_FAILURE() << "unknown directive " << line;
            }
            continue;
        }
        if (section == Script) c.m_script += line + "\n";
        if (section == Output) c.m_output += line + "\n";
    }
    // A blank line ends each case's output block in the file; it is not part of the output.
    for (Case& c : cases) {
        // Trailing newlines shrink to one: the lines "x" and "" are read as "x\n\n" and become
        // "x\n". A block of blank lines only ends as "\n" and then as empty, which means that
        // nothing may be printed.
        if (c.m_checkOutput && !c.m_output.empty() && c.m_output.back() == '\n') {
            while (c.m_output.size() >= 2 && c.m_output.compare(c.m_output.size() - 2, 2, "\n\n") == 0) c.m_output.pop_back();
            if (c.m_output == "\n") c.m_output.clear();
        }
    }
    return cases;
}

void collect(sqvm::Vm& vm, const char* text) { static_cast<std::string*>(vm.hostData())->append(text); }

TEST(SqvmConformance, EveryCaseOnAFreshMachine) {
    std::vector<Case> cases = loadCases();
    // An unopened file yields no cases, and the loop below would then pass without testing
    // anything.
    ASSERT_GT(cases.size(), 30u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        // Declared outside the machine's scope, so it outlives the machine that holds its address.
        std::string output;
        {
            sqvm::Vm vm;
            vm.setHostData(&output);
            vm.setPrintFunction(collect);
            vm.setErrorHandlers(c.m_report);
            bool compiled = vm.compileBuffer(c.m_script, "test");
            EXPECT_EQ(compiled, !c.m_expectCompileError) << vm.lastErrorText();
            if (!compiled) {
                if (c.m_expectCompileError) {
                    EXPECT_EQ(vm.lastErrorText(), c.m_compileError);
                }
            } else {
                // The compiled script lies on the stack; the value pushed here becomes its `this`,
                // the one parameter that call(1, true) counts.
                if (c.m_thisTable) {
                    vm.newTable();
                } else {
                    vm.pushRootTable();
                }
                bool ran = vm.call(1, true);
                EXPECT_EQ(ran, !c.m_expectError) << vm.lastErrorText();
                if (!ran && c.m_expectError) {
                    EXPECT_EQ(vm.lastErrorText(), c.m_error);
                }
                if (ran && c.m_checkResult) {
                    std::string_view text;
                    std::int32_t i = 0;
                    // Text is tried first, then an integer; a result of another type is compared
                    // as "?".
                    std::string got = vm.getString(-1, text) ? std::string(text) : vm.getInteger(-1, i) ? std::to_string(i) : "?";
                    EXPECT_EQ(got, c.m_result);
                }
                if (ran) vm.pop(1);
                // Holds after a failed run too: only a successful one leaves a result to pop.
                EXPECT_EQ(vm.getTop(), 0);
            }
        }
        if (c.m_checkOutput) {
            EXPECT_EQ(output, c.m_output);
        }
    }
}

} // namespace
