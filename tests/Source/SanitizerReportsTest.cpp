// What a test that starts the game as a child process shows of the child's output: each sanitizer
// report whole, from its first line to its summary, however long the rest of the output is; and the
// output's last lines.

#include "tests/support/SanitizerReports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table below: `err` goes in as the child's output, `reports` must come back
// character for character, and `what` names the row when the comparison fails.
struct ReportCase {
    const char* what;
    std::string err;
    std::string reports;
};

const std::string kUseAfterFree = "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n"
                                  "WRITE of size 4 at 0x1 thread T8\n"
                                  "    #0 0x2 in kz::thread::Job::execute() kzJob.cpp:24\n"
                                  "freed by thread T27 here:\n"
                                  "    #0 0x3 in operator delete(void*)\n"
                                  "SUMMARY: AddressSanitizer: heap-use-after-free kzJob.cpp:24 in execute\n";
// This report opens with a source position and has no "==7==ERROR:" prefix, so its start has to be
// found by other text in the line.
const std::string kRuntimeError = "tTrack.cpp:10:5: runtime error: signed integer overflow\n"
                                  "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior tTrack.cpp:10:5\n";
// The row of equal signs comes before the report proper. The expected text leaves it out, which is
// why that case spells the report out instead of reusing this constant.
const std::string kRace = "==================\nWARNING: ThreadSanitizer: data race (pid=9)\n"
                          "  Write of size 4 at 0x4 by thread T1:\n"
                          "SUMMARY: ThreadSanitizer: data race kzOctree.cpp:5 in mark\n";

TEST(SanitizerReports, EachSanitizerReportIsKeptWholeAndNothingElse)
{
    // The noise has no line end of its own, so the rows add "\n" before a report to make it start
    // on a fresh line.
    const std::string noise(10000, 'x');
    // The last row has neither a summary nor a final line end: the report then runs to the end of
    // the text, and no "\n" is added.
    const ReportCase cases[] = {
        {"no report", noise + "\nlog line\n", ""},
        {"one report amid long output", noise + "\n" + kUseAfterFree + noise + "\n", kUseAfterFree},
        {"two reports of two sanitizers", kRuntimeError + "between\n" + kUseAfterFree, kRuntimeError + kUseAfterFree},
        {"a thread report after its rule line", "start\n" + kRace + "end\n", "WARNING: ThreadSanitizer: data race (pid=9)\n"
                                                                          "  Write of size 4 at 0x4 by thread T1:\n"
                                                                          "SUMMARY: ThreadSanitizer: data race kzOctree.cpp:5 in mark\n"},
        {"a report cut before its summary", "before\n==7==ERROR: AddressSanitizer: SEGV on unknown address\n    #0 0x5",
         "==7==ERROR: AddressSanitizer: SEGV on unknown address\n    #0 0x5"},
    };
    for (const ReportCase& c : cases)
        EXPECT_EQ(zvtest::sanitizerReports(c.err), c.reports) << c.what;
}

TEST(SanitizerReports, TheLastLinesAreTheOutputsEndWithTheirLineEnds)
{
    struct LinesCase {
        std::string text;
        size_t count;
        std::string last;
    };
    // A final "\n" closes its line and opens no new one: the last 2 of "a\nb\nc\n" are "b\nc\n".
    // An empty line counts, so "\nx\n" has two. A count beyond the lines present gives the whole
    // text, and 0 gives nothing, even for the unended "ab".
    const LinesCase cases[] = {
        {"a\nb\nc\n", 2, "b\nc\n"},  {"a\nb\nc", 2, "b\nc"}, {"a\nb\nc\n", 3, "a\nb\nc\n"},
        {"a\nb\nc\n", 9, "a\nb\nc\n"}, {"\nx\n", 1, "x\n"},     {"\nx\n", 2, "\nx\n"},
        {"", 3, ""},                    {"one", 1, "one"},        {"a\nb\n", 0, ""}, {"ab", 0, ""},
    };
    for (const LinesCase& c : cases)
        EXPECT_EQ(zvtest::lastLines(c.text, c.count), c.last) << '"' << c.text << "\" last " << c.count;
}

} // namespace
