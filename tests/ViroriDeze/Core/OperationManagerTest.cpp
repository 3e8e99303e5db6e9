/*
 * Checks which listeners an operation manager tells about the beginning and end of operations, in
 * what order, and how operations pass their own events to tracing. Two doubles write what reaches
 * them into string lists, which the tests compare as a whole, so a missing, extra or misplaced
 * call shows. The trace mask and trace filter are shared state, so the test that sets them also
 * puts them back.
 */
#include "CallTestSupport.h"

#include "ViroriDeze/Core/OperationManager.h"

namespace vxtest_operations {

using namespace Vexmar;
using vxtest::CallTest;
using Heard = std::vector<std::string>;

class NamedOperation : public Operation {
public:
    explicit NamedOperation(const char* szName) : Operation(1), m_name(szName) {}
    void Trace(Event eEvent, qUnsignedInt32) const override
    {
        // Reached from TraceEvent() once mask and filter let the event through. The method is
        // const, hence the mutable list.
        m_traced.push_back(m_name + " " + GetEventName(eEvent));
    }

    std::string m_name;
    mutable std::vector<std::string> m_traced;
};

class RecordingListener : public OperationListener {
public:
    RecordingListener(const char* szName, qInt32 iPriority, Heard& heard)
        : OperationListener(iPriority), m_name(szName), m_heard(heard)
    {
    }
    void Notify(Operation* pOperation) override
    {
        // The cast holds because the tests here begin and end NamedOperation objects and no other
        // kind.
        m_heard.push_back(m_name + ":" + static_cast<NamedOperation*>(pOperation)->m_name);
    }

private:
    std::string m_name;
    Heard& m_heard;
};

TEST_F(CallTest, ListenersHearBeginsBelowZeroAndEndsAboveZeroInPriorityThenInsertionOrder)
{
    // The listeners share one list, which shows their order relative to each other. It is declared
    // first because they keep a reference to it.
    Heard heard;
    // -1024 and -1 hear beginnings, 5 and 1024 hear ends; 0 and 1025 hear neither. Each operation
    // thus gives 3 + 3 entries, 12 for the two, with equal priorities in the order they were
    // added.
    RecordingListener late("late", 1024, heard), zero("zero", 0, heard), early("early", -1024, heard),
        endA("endA", 5, heard), beginA("beginA", -1, heard), endB("endB", 5, heard), beginB("beginB", -1, heard),
        outside("outside", 1025, heard);
    OperationManager manager(true);
    for (OperationListener* listener :
         std::initializer_list<OperationListener*>{&late, &zero, &early, &endA, &beginA, &endB, &beginB, &outside})
        manager.AddListener(listener);

    NamedOperation outer("outer"), inner("inner");
    manager.BeginOperation(&outer);
    manager.BeginOperation(&inner);
    EXPECT_EQ(manager.GetStackDepth(), 2u);
    manager.EndOperation(&inner);
    manager.EndOperation(&outer);
    EXPECT_EQ(heard, (Heard{"early:outer", "beginA:outer", "beginB:outer", "early:inner", "beginA:inner", "beginB:inner",
                            "endA:inner", "endB:inner", "late:inner", "endA:outer", "endB:outer", "late:outer"}));
    EXPECT_EQ(manager.GetStackDepth(), 0u);

    EXPECT_TRUE(manager.RemoveListener(&endA));
    EXPECT_FALSE(manager.RemoveListener(&endA));
    CriticalSection ownLock;
    // This overload takes a lock supplied by the caller. Eight listeners less the two removed
    // leave six.
    EXPECT_TRUE(manager.RemoveListener(&late, ownLock));
    EXPECT_EQ(manager.GetNbListeners(), 6u);
}

TEST_F(CallTest, AnOperationEndedOutOfOrderFailsTheStackCheckAndStillLeavesTheStack)
{
    OperationManager manager(true);
    NamedOperation outer("outer"), inner("inner");
    manager.BeginOperation(&outer);
    manager.BeginOperation(&inner);
    // outer lies below inner, so the check fails and is recorded twice. outer is still taken out,
    // which leaves inner on top, and ending inner then passes.
    manager.EndOperation(&outer);
    EXPECT_EQ(m_checks.take(),
              (std::vector<std::string>{"m_stackOperations.back()==pOperation", "m_stackOperations.back()==pOperation"}));
    EXPECT_EQ(manager.GetStackDepth(), 1u);
    manager.EndOperation(&inner);
    EXPECT_EQ(manager.GetStackDepth(), 0u);
    EXPECT_TRUE(m_checks.take().empty());

    // Without a stack nothing is checked.
    OperationManager unstacked(false);
    // inner was not begun on this manager, yet ending it fails no check.
    unstacked.EndOperation(&inner);
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(CallTest, OperationEventsAreTracedByCategoryAndFilter)
{
    NamedOperation operation("op");
    // The mask in force at the start does not admit operation events, so nothing is traced.
    operation.TraceEvent(Operation::BeginOperation);
    EXPECT_TRUE(operation.m_traced.empty());
    const qUnsignedInt32 previous = TraceLog::GetInstance()->GetMask();
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_OPERATION);
    operation.TraceEvent(Operation::DeniedOperation);
    // A filter that returns false suppresses the event though the mask admits it; nullptr lifts
    // the filter again.
    Operation::SetTraceFilter([](const Operation*) { return false; });
    operation.TraceEvent(Operation::EndOperation);
    Operation::SetTraceFilter(nullptr);
    operation.TraceEvent(Operation::CustomTrace);
    TraceLog::GetInstance()->SetMask(previous);
    EXPECT_EQ(operation.m_traced, (std::vector<std::string>{"op denied operation", "op custom trace"}));
    // 7 names no event: a fallback text comes back and a failed check is recorded.
    EXPECT_STREQ(Operation::GetEventName(7), "invalid event");
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"false"});
}

} // namespace vxtest_operations
