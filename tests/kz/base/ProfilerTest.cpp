/*
 * Exercises the bracket profiler by feeding enter and leave hand-picked times, so the totals,
 * shares and call counts in the printed tree can be checked exactly. Brackets opened inside one
 * another become nodes below a root that is there from the start, and printed captures what
 * printTree writes to either output stream. expectReset holds the one definition of the empty
 * state, used for new, reset and untouched records. The ProfileScope test passes no times, so it
 * compares totals with each other and not with fixed numbers.
 */
#include "kz/base/kzProfiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Report {
    std::string out;
    std::string err;
};

// Runs printTree with both streams captured. Each Get call also ends its capture, and GoogleTest
// allows one capturer per stream at a time, so both must be collected before this can be called
// again within a test.
Report printed(const kz::Profiler& profiler)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    profiler.printTree();
    Report report;
    report.err = testing::internal::GetCapturedStderr();
    report.out = testing::internal::GetCapturedStdout();
    return report;
}

// The empty state still has one node and a depth of one, since the root counts in both. Its call
// count is zero because no enter ever opened it.
void expectReset(const kz::Profiler& profiler)
{
    EXPECT_EQ(profiler.getNodeCount(), 1u);
    EXPECT_EQ(profiler.getDepth(), 1u);
    EXPECT_EQ(profiler.getCurrent(), &profiler.getRoot());
    const kz::ProfileNode& root = profiler.getRoot();
    EXPECT_STREQ(root.m_file, "");
    EXPECT_STREQ(root.m_name, "");
    EXPECT_EQ(root.m_line, 0u);
    EXPECT_EQ(root.m_flag, 1u);
    EXPECT_EQ(root.m_calls, 0u);
    EXPECT_EQ(root.m_totalTime, 0u);
    EXPECT_EQ(root.m_firstChild, nullptr);
}

} // namespace

TEST(Profiler, ResetRecordPrintsNothing)
{
    auto profiler = std::make_unique<kz::Profiler>();
    expectReset(*profiler);
    EXPECT_FALSE(profiler->isEnabled());
    const Report report = printed(*profiler);
    EXPECT_EQ(report.out, "");
    EXPECT_EQ(report.err, "");
}

TEST(Profiler, TreeReportListsBracketsDepthFirstWithTimesShareAndCalls)
{
    auto profiler = std::make_unique<kz::Profiler>();
    kz::Profiler& p = *profiler;
    p.enter("a.cpp", "A", 10, 0);
    p.enter("b.cpp", "B", 20, 100);
    p.leave(600);
    // The same file, name and line under the same parent reuse the node, so B gathers 500 + 500 =
    // 1000 over two calls.
    p.enter("b.cpp", "B", 20, 700);
    p.leave(1200);
    // The same name at another line is another bracket.
    p.enter("c.cpp", "C", 30, 1300);
    p.enter("c.cpp", "C", 31, 1300);
    p.leave(1350);
    p.leave(1500);
    p.leave(2000);
    // A bracket that took no time under the root, which never takes time itself.
    p.enter("d.cpp", "D", 40, 3000);
    p.leave(3000);
    EXPECT_EQ(p.getDepth(), 1u);
    // The root, A, B, the two Cs and D; the second B adds no node.
    EXPECT_EQ(p.getNodeCount(), 6u);

    const Report report = printed(p);
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(report.out, "[A]: 2.0ms (100.0%), 1 calls @a.cpp:10\n"
                          "  [B]: 1.0ms (50.0%), 2 calls @b.cpp:20\n"
                          "  [C]: 0.2ms (10.0%), 1 calls @c.cpp:30\n"
                          "    [C]: 0.1ms (25.0%), 1 calls @c.cpp:31\n"
                          "[D]: 0.0ms (0.0%), 1 calls @d.cpp:40\n");

    p.reset();
    expectReset(p);
    EXPECT_EQ(printed(p).out, "");
}

TEST(Profiler, OpenBracketsAreListedOnStandardErrorBeforeTheReport)
{
    auto profiler = std::make_unique<kz::Profiler>();
    kz::Profiler& p = *profiler;
    p.enter("a.cpp", "A", 10, 0);
    p.enter("b.cpp", "B", 20, 0);
    p.leave(3000);
    // Entering counts the call at once, while time is added by leave, so B reports 2 calls but
    // just the 3000 of the first.
    p.enter("b.cpp", "B", 20, 4000);

    const Report report = printed(p);
    EXPECT_EQ(report.err, "WARNING; not all profiled brackets were closed:\n"
                          "\t:0\n"
                          "\ta.cpp:10\n"
                          "\tb.cpp:20\n");
    // A is still open and has no time yet: its child's share is capped at 100%.
    EXPECT_EQ(report.out, "[A]: 0.0ms (0.0%), 1 calls @a.cpp:10\n"
                          "  [B]: 3.0ms (100.0%), 2 calls @b.cpp:20\n");
}

TEST(Profiler, BracketsBeyondTheNodesOrTheStackAreDroppedButStayBalanced)
{
    auto profiler = std::make_unique<kz::Profiler>();
    kz::Profiler& p = *profiler;

    // Forty nested brackets: the stack holds the root and 31 of them.
    static const char* const kNames[40] = {"n0",  "n1",  "n2",  "n3",  "n4",  "n5",  "n6",  "n7",  "n8",  "n9",
                                           "n10", "n11", "n12", "n13", "n14", "n15", "n16", "n17", "n18", "n19",
                                           "n20", "n21", "n22", "n23", "n24", "n25", "n26", "n27", "n28", "n29",
                                           "n30", "n31", "n32", "n33", "n34", "n35", "n36", "n37", "n38", "n39"};
    for (std::uint32_t i = 0; i < 40; ++i)
        p.enter("deep.cpp", kNames[i], static_cast<std::uint16_t>(i), i * 10);
    EXPECT_EQ(p.getDepth(), kz::Profiler::kStackSize);
    EXPECT_STREQ(p.getCurrent()->m_name, "n30");
    // Leaves run from 1000 to 1390 and close from the inside out. n30, entered at 300, takes the
    // tenth at 1090; n0, entered at 0, takes the last, so its total is 1390.
    for (std::uint32_t i = 0; i < 40; ++i)
        p.leave(1000 + i * 10);
    EXPECT_EQ(p.getDepth(), 1u);
    // The nine unrecorded brackets took the first nine leaves; the deepest recorded one the tenth.
    const kz::ProfileNode* node = p.getRoot().m_firstChild;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_totalTime, 1390u);
    while (node->m_firstChild != nullptr)
        node = node->m_firstChild;
    EXPECT_STREQ(node->m_name, "n30");
    EXPECT_EQ(node->m_totalTime, 1090u - 300u);

    // Fill the remaining nodes with siblings; entries past the last node are not recorded.
    p.reset();
    // A different line each time makes each w a new bracket under the root, and inner takes a node
    // as well while there are any, so this many rounds are more than enough to run out.
    for (std::uint32_t i = 1; i < kz::Profiler::kNodeCount + 5; ++i) {
        p.enter("wide.cpp", "w", static_cast<std::uint16_t>(i), 0);
        p.enter("wide.cpp", "inner", 0, 0); // dropped too once the nodes are gone
        // Both leaves are issued even when the enters were not recorded; they must cancel those
        // and not close the root.
        p.leave(1);
        p.leave(2);
    }
    EXPECT_EQ(p.getNodeCount(), kz::Profiler::kNodeCount);
    EXPECT_EQ(p.getDepth(), 1u);
    EXPECT_EQ(p.getCurrent(), &p.getRoot());

    // A leave with nothing open changes nothing.
    p.reset();
    p.leave(5);
    expectReset(p);
}

TEST(Profiler, ProcessorRecordsAreEightAndLaterProcessorsShareTheLast)
{
    for (std::uint32_t i = 0; i < kz::Profiler::kProcessorRecords; ++i) {
        for (std::uint32_t j = i + 1; j < kz::Profiler::kProcessorRecords; ++j)
            EXPECT_NE(&kz::Profiler::forProcessor(i), &kz::Profiler::forProcessor(j));
    }
    EXPECT_EQ(&kz::Profiler::forProcessor(8), &kz::Profiler::forProcessor(7));
    EXPECT_EQ(&kz::Profiler::forProcessor(9), &kz::Profiler::forProcessor(7));
    EXPECT_EQ(&kz::Profiler::forProcessor(0xFFFFFFFFu), &kz::Profiler::forProcessor(7));

    // This record outlives the test, so it has to be untouched beforehand, and the two toggles put
    // it back to disabled.
    kz::Profiler& record = kz::Profiler::forProcessor(3);
    expectReset(record);
    EXPECT_FALSE(record.isEnabled());
    record.toggleEnabled();
    EXPECT_TRUE(record.isEnabled());
    record.toggleEnabled();
    EXPECT_FALSE(record.isEnabled());
}

TEST(Profiler, ScopesRecordOnlyWhileTheRecordIsEnabled)
{
    auto profiler = std::make_unique<kz::Profiler>();
    kz::Profiler& p = *profiler;
    {
        kz::ProfileScope scope(p, "s.cpp", "off", 1);
    }
    EXPECT_EQ(p.getNodeCount(), 1u);

    p.setEnabled(true);
    for (int i = 0; i < 3; ++i) {
        kz::ProfileScope outer(p, "s.cpp", "outer", 2);
        kz::ProfileScope inner(p, "s.cpp", "inner", 3);
        EXPECT_EQ(p.getDepth(), 3u);
    }
    EXPECT_EQ(p.getDepth(), 1u);
    const kz::ProfileNode* outer = p.getRoot().m_firstChild;
    ASSERT_NE(outer, nullptr);
    EXPECT_STREQ(outer->m_name, "outer");
    EXPECT_EQ(outer->m_calls, 3u);
    ASSERT_NE(outer->m_firstChild, nullptr);
    EXPECT_EQ(outer->m_firstChild->m_calls, 3u);
    // inner is declared last and so destroyed first, which puts its span within outer's. Equal
    // totals are accepted, as the clock may see no difference between them.
    EXPECT_LE(outer->m_firstChild->m_totalTime, outer->m_totalTime);

    // A scope opened while enabled still closes its bracket after the record is disabled.
    {
        kz::ProfileScope scope(p, "s.cpp", "straddle", 4);
        p.setEnabled(false);
    }
    EXPECT_EQ(p.getDepth(), 1u);
}
