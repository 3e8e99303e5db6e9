/*
 * Exercises the register of running calls, which hands out call ids, looks contexts up by them and
 * times them out from a periodic job. A call enters it through InitiateCall and leaves it when it
 * ends, whether by success, cancellation, a passed deadline or a lost connection. Time is a test
 * clock, so a deadline takes effect only after the clock is advanced and the scheduler dispatches.
 * Register access needs the scheduler's system lock. The last tests cover the stack of security
 * contexts, which is kept per thread.
 */
#include "CallTestSupport.h"

#include "ViroriDeze/Core/CacheManager.h"
#include "ViroriDeze/Core/SecurityContextManager.h"

#include <thread>

namespace vxtest_register {

using namespace Vexmar;
using vxtest::CallTest;

TEST_F(CallTest, TheRegisterIsAReadyComponentWithItsExpiryJobWaiting)
{
    EXPECT_STREQ(m_register.GetName().CStr(), "CallContextRegister");
    EXPECT_STREQ(m_register.GetClassName(), "CallContextRegister");
    EXPECT_TRUE(m_register.IsAKindOf(CallContextRegister::s_szClassName));
    EXPECT_TRUE(m_register.IsAKindOf(SystemComponent::s_szClassName));
    EXPECT_TRUE(m_register.IsReady());
    PeriodicJob* job = m_register.GetExpiryJob();
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(job->GetName().CStr(), "CallContextRegister::CheckExpiredCalls");
    EXPECT_EQ(job->m_iPeriod, 100);
    EXPECT_TRUE(job->m_bDispatchClass);
    EXPECT_EQ(job->GetState(), Job::Waiting);
    EXPECT_NE(CacheManager::GetMap(), nullptr);
}

TEST_F(CallTest, IdsCountFromOneAndSkipZeroAndIdsInUseWhenTheyWrap)
{
    CallContext first, second, third, fourth;
    ASSERT_TRUE(first.InitiateCall());
    ASSERT_TRUE(second.InitiateCall());
    EXPECT_EQ(first.GetCallId(), 1u);
    EXPECT_EQ(second.GetCallId(), 2u);
    second.Cancel();
    // The first call still holds id 1 while the cancelled second one has freed id 2. Counting from
    // the largest value therefore gives 0xFFFFFFFF, passes over 0 and 1, and arrives at 2.
    m_register.SetNextCallId(0xFFFFFFFFu);
    ASSERT_TRUE(third.InitiateCall());
    ASSERT_TRUE(fourth.InitiateCall());
    EXPECT_EQ(third.GetCallId(), 0xFFFFFFFFu);
    // 0 means "not registered" and 1 is still in use.
    EXPECT_EQ(fourth.GetCallId(), 2u);
    EXPECT_TRUE(fourth.IsRegistered());
    EXPECT_EQ(Lookup(1), &first);
    EXPECT_EQ(Lookup(2), &fourth);
    EXPECT_EQ(Lookup(3), nullptr);
    for (CallContext* context : {&first, &third, &fourth})
        context->Cancel();
}

TEST_F(CallTest, MisusingTheRegisterFailsItsChecks)
{
    {
        // The lock is held so that only the unknown id 42 fails a check. The lookup after this
        // block is made without the lock on purpose and fails the other one.
        ScopedCS lock(m_scheduler.SystemLock());
        m_register.UnregisterCallContext(42);
    }
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"it!=m_mapCallContextes.end()"});
    EXPECT_EQ(m_register.GetCallContext(1), nullptr);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"m_scheduler->IsLockedByCurrentThread()"});
}

TEST_F(CallTest, ACallWithoutDeadlineNeverExpires)
{
    CallContext context;
    ASSERT_TRUE(context.InitiateCall());
    // The clock moves on before each dispatch, so the expiry job gets its turn again and again and
    // must leave the call alone.
    for (int i = 0; i < 50; ++i) {
        m_pClock->advance(1000);
        m_scheduler.Dispatch(-1, 0);
    }
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress);
    context.SetDeadline(100);
    // Going back to infinite must withdraw the deadline of 100 just set; otherwise the next 1000
    // would expire the call.
    context.SetDeadline(CallContext::kInfinite);
    m_pClock->advance(1000);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress);
    context.Cancel();
}

TEST_F(CallTest, LosingAConnectionFailsOnlyTheCallsInProgressThatDependOnIt)
{
    // Made-up addresses with no object behind them: they can serve only as identities to compare.
    auto* lost = reinterpret_cast<EndPoint*>(0x1000);
    auto* kept = reinterpret_cast<EndPoint*>(0x2000);
    struct Case {
        const char* name;
        EndPoint* endPoint;
        std::uintptr_t key;
        bool finishedFirst;
        CallContext::State expected;
    };
    // Either match is enough: the second call is on the kept end point but has the lost key 9. The
    // last one matches on both, yet it has finished and must keep its success.
    const Case cases[] = {
        {"on the lost end point", lost, 0, false, CallContext::CallFailure},
        {"on the lost key", kept, 9, false, CallContext::CallFailure},
        {"on another end point", kept, 0, false, CallContext::CallInProgress},
        {"without connection", nullptr, 0, false, CallContext::CallInProgress},
        {"already finished", lost, 9, true, CallContext::CallSuccess},
    };
    // The register refers to contexts by address, so they live on the heap, where growth of the
    // vector does not move them.
    std::vector<std::unique_ptr<CallContext>> contexts;
    for (const Case& c : cases) {
        contexts.push_back(std::make_unique<CallContext>());
        ASSERT_TRUE(contexts.back()->InitiateCall());
        contexts.back()->SetDependentConnection(c.endPoint, c.key);
        if (c.finishedFirst)
            contexts.back()->SetSuccess(QResult::Success, __FILE__, __LINE__);
    }
    CancelCallsOfConnection(lost, 9);
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(contexts[i]->GetState(), cases[i].expected);
        if (cases[i].expected == CallContext::CallFailure) {
            EXPECT_EQ(contexts[i]->GetOutcome().GetReturnCode(), QResult::OperationAborted);
        }
        contexts[i]->Cancel();
    }
}

TEST_F(CallTest, ACallbackThatEndsAnotherExpiredCallDoesNotDisturbTheExpiryWalk)
{
    static CallContext* s_other = nullptr;
    CallContext first, other;
    // Set before any call can end, since the captureless callback reaches the other call only
    // through this static.
    s_other = &other;
    first.RegisterCallback([](CallContext*, std::uintptr_t*) { s_other->Cancel(); }, 0);
    ASSERT_TRUE(first.InitiateCall());
    ASSERT_TRUE(other.InitiateCall());
    first.SetDeadline(10);
    other.SetDeadline(10);
    // 200 passes both the deadlines of 10 and the job's period of 100, so a single dispatch finds
    // both calls expired.
    m_pClock->advance(200);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(first.GetOutcome().GetReturnCode(), QResult::Timeout);
    // Cancelled, not timed out: the first call's callback ended it during the walk, which must
    // neither expire it again nor follow a stale entry.
    EXPECT_EQ(other.GetState(), CallContext::CallCancelled);
    EXPECT_EQ(m_register.GetNbCallContexts(), 0u);
}

TEST_F(CallTest, EachThreadSeesOnlyItsOwnSecurityContexts)
{
    SecurityContextManager* manager = SecurityContextManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(SecurityContextManager::GetCurrentPrincipalId(), 0u);
    manager->Push(5, 50, "outer", 0x7F000001);
    manager->Push(6, 60, nullptr, 0);
    std::vector<qUnsignedInt32> seenByOther;
    std::thread other([&] {
        // Reads 0 although the main thread has two contexts pushed, and the push made here must
        // stay invisible there.
        seenByOther.push_back(SecurityContextManager::GetCurrentPrincipalId());
        manager->Push(9, 90, "other", 0);
        seenByOther.push_back(SecurityContextManager::GetCurrentPrincipalId());
        seenByOther.push_back(SecurityContextManager::GetCurrentConnectionId());
        manager->Pop();
        manager->ClearCurrentThread();
    });
    // The vector has no lock of its own; joining first makes it readable here.
    other.join();
    EXPECT_EQ(seenByOther, (std::vector<qUnsignedInt32>{0, 9, 90}));
    EXPECT_EQ(SecurityContextManager::GetCurrentPrincipalId(), 6u);
    manager->Pop();
    EXPECT_EQ(SecurityContextManager::GetCurrentPrincipalId(), 5u);
    EXPECT_EQ(SecurityContextManager::GetCurrentConnectionId(), 50u);
    EXPECT_STREQ(manager->GetTop()->m_strName.CStr(), "outer");
    EXPECT_EQ(manager->GetTop()->m_uiPeerAddress, 0x7F000001u);
    manager->Pop();
    EXPECT_TRUE(manager->IsEmpty());
    // One Pop too many fails a check, and that is the only check to fail in this test.
    manager->Pop();
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"!m_tvlstSecurityContextes.GetRef().empty()"});
}

using NoCoreTest = zvtest::SingleThreadedSdkTest;

TEST_F(NoCoreTest, WithoutACoreThereIsNoPrincipal)
{
    // The static getters must cope with the missing instance and answer 0, the same as for an
    // empty stack.
    EXPECT_EQ(SecurityContextManager::GetInstance(), nullptr);
    EXPECT_EQ(SecurityContextManager::GetCurrentPrincipalId(), 0u);
    EXPECT_EQ(SecurityContextManager::GetCurrentConnectionId(), 0u);
}

} // namespace vxtest_register
