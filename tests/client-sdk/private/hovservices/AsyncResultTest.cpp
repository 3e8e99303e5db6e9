// Results, pools and job sequences on the SDK's scheduler, dispatched by the test thread.

#include "tests/client-sdk/private/hovservices/HsTestSupport.h"

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/JobSequence.h"
#include "client-sdk/private/hovservices/core/helpers/helpers.h"

#include <atomic>
#include <memory>

namespace hstest_results {

using namespace hs;
using Vexmar::CallContext;
using Vexmar::String;
using hstest::hasLine;

// Job constructors add one and destructors take one away, which lets the tests see whether the
// scheduler or a refused start leaked a job.
std::atomic<int> g_liveJobs{0};

// Polls its gate every 10 ms and completes its result once the gate is open.
class GateJob : public JobSequence<void*> {
public:
    // Only the gate's address is kept, so the flag must outlive the job.
    GateJob(const AsyncResult<void*>& result, const std::atomic<bool>* pGate) : JobSequence<void*>(result), m_pGate(pGate)
    {
        ++g_liveJobs;
        // Names the step the scheduler runs first once the job is started.
        SetStep(VX_STEP(GateJob::poll));
    }
    ~GateJob() override { --g_liveJobs; }

    void poll()
    {
        // Scheduling the same step again and returning leaves the call in progress without
        // blocking the dispatching thread.
        if (!m_pGate->load()) {
            retryIn10ms(VX_STEP(GateJob::poll));
            return;
        }
        // The value must be set before complete, because a reader on another thread may fetch it
        // as soon as it sees success.
        m_result.setResult(reinterpret_cast<void*>(0x1234));
        complete(ErrorDetails(kSuccess, "OK"));
    }

private:
    const std::atomic<bool>* m_pGate;
};

// Waits on each child in turn, then succeeds.
class ChildrenJob : public JobSequence<void*> {
public:
    // The vector holds handles of its own, so the children's states stay alive while the job waits
    // on them.
    ChildrenJob(const AsyncResult<void*>& result, std::vector<AsyncResultBase> children)
        : JobSequence<void*>(result), m_children(std::move(children))
    {
        ++g_liveJobs;
        SetStep(VX_STEP(ChildrenJob::next));
    }
    ~ChildrenJob() override { --g_liveJobs; }

    void next()
    {
        // With two children this step runs three times: index 0, index 1, then 2 equals the size
        // and the job completes. An empty list succeeds on the first run.
        if (m_uiNext == m_children.size()) {
            complete(ErrorDetails(kSuccess, "OK"));
            return;
        }
        // The index moves on before the wait because the same step is also the one resumed;
        // otherwise the job would wait on the same child again. The child's outcome is not looked
        // at, so a failed child does not fail the parent.
        const AsyncResultBase& child = m_children[m_uiNext++];
        waitForResult(child, VX_STEP(ChildrenJob::next));
    }

private:
    std::vector<AsyncResultBase> m_children;
    std::size_t m_uiNext = 0;
};

class AsyncResultTest : public hstest::HsTest {
protected:
    AsyncResultTest() { Vexmar::EventLog::GetInstance()->SetThreshold(1); }
    // This runs after the test body's locals, pools included, are gone, so a count above zero
    // means that a job outlived its test.
    ~AsyncResultTest() override { EXPECT_EQ(g_liveJobs.load(), 0); }

    // The result comes back even when the pool refuses the job, so callers must check its state.
    // The new job is handed over to startJob and is not deleted here.
    AsyncResult<void*> startGate(AsyncCallPool& pool, const char* szName, const std::atomic<bool>* pGate)
    {
        AsyncResult<void*> result{String(szName)};
        startJob(pool, result, new GateJob(result, pGate));
        return result;
    }
};

TEST_F(AsyncResultTest, ACopyTakenBeforeCompletionSeesTheOutcomeAndKeepsTheStateAlive)
{
    AsyncCallPool pool(1);
    std::atomic<bool> gate{false};
    auto original = std::make_unique<AsyncResult<void*>>(startGate(pool, "gated", &gate));
    const AsyncResult<void*> copy = *original;
    EXPECT_TRUE(copy.isProcessing());
    // The four references are the original, the copy, the pool's slot and the job's own m_result.
    EXPECT_EQ(copy.toString().CStr(), std::string("Async Result: 'gated' (CallInProgress), ErrorCode(ErrorDetails: Details: "
                                                  "N/A [0xffffffff]), RefCount(4) Job(gated)"));
    // Dropping the first handle while the call is in progress leaves the copy as the test's only
    // way to see the outcome.
    original.reset();
    gate = true;
    ASSERT_TRUE(pump(copy));
    EXPECT_TRUE(copy.hasSucceeded());
    EXPECT_FALSE(copy.hasFailed());
    EXPECT_EQ(copy.getResult(), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(copy.getError().code, kSuccess);
    // The copy and the pool's slot hold it now; the job let it go.
    EXPECT_EQ(copy.refCount(), 2);
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] Set to completed: Async Result: 'gated' (CallSuccess)"));
}

TEST_F(AsyncResultTest, SetToCompleteEndsTheCallByTheCode)
{
    // A code with its top bit clear counts as success, so 5 succeeds just as kSuccess does, while
    // 0x80010004 is a failure. Cancellation has its own state but also answers true to hasFailed.
    const struct {
        Vexmar::qResult m_iCode;
        CallContext::State m_eState;
        bool m_bFailed;
        bool m_bCanceled;
    } rows[] = {
        {kSuccess, CallContext::CallSuccess, false, false},
        {5, CallContext::CallSuccess, false, false},
        {kCanceled, CallContext::CallCancelled, true, true},
        {kHttpFailure, CallContext::CallFailure, true, false},
        {Vexmar::qResult(0x80010004u), CallContext::CallFailure, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.m_iCode);
        AsyncResult<void*> result{String("direct")};
        EXPECT_FALSE(result.isProcessing());
        result.setToComplete(ErrorDetails(row.m_iCode, "why", "here.cpp", 12));
        EXPECT_EQ(result.state(), row.m_eState);
        EXPECT_EQ(result.hasFailed(), row.m_bFailed);
        EXPECT_EQ(result.isCanceled(), row.m_bCanceled);
        EXPECT_EQ(result.getError().code, row.m_iCode);
        // Without a start, the call is initiated first.
        EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] Initiate call while processing setToComplete."));
    }
    EXPECT_EQ(ErrorDetails(kHttpFailure, "why", "here.cpp", 12).toString().CStr(),
              std::string("ErrorDetails: Filename: here.cpp (Line #12), Details: why [0x81000050]"));
}

TEST_F(AsyncResultTest, AFullPoolRefusesTheNextCallAndReusesASlotOnceOneFinishes)
{
    AsyncCallPool pool(3);
    // The first three gates belong to the running jobs. The fourth is shared by the refused call
    // and the one that later takes the free slot.
    std::atomic<bool> gates[4] = {};
    std::vector<AsyncResult<void*>> running;
    for (int i = 0; i < 3; ++i)
        running.push_back(startGate(pool, "running", &gates[i]));
    // Empties the log so that the refusal is searched for only among lines written after this
    // point.
    m_log.take();
    // The refusal is complete when startGate returns, so the checks need no pump.
    const AsyncResult<void*> refused = startGate(pool, "one too many", &gates[3]);
    EXPECT_TRUE(refused.hasFailed());
    EXPECT_FALSE(refused.isCanceled());
    const ErrorDetails error = refused.getError();
    EXPECT_EQ(error.code, kTooManyJobs);
    EXPECT_EQ(error.description.CStr(), std::string("The maximum number of jobs processing in parallel has been reached for one too many"));
    EXPECT_NE(std::string(error.filename.CStr()).find("helpers.cpp"), std::string::npos);
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] Starting a new async call not allowed (Description: one too many). Maximum "
                                      "active call (3) is reached."));
    // The refused job never ran and is gone.
    EXPECT_EQ(g_liveJobs.load(), 3);

    // Finishing the middle call shows that any finished slot can be reused, not just the first or
    // last. The next call's gate is still closed, so it must be in progress.
    gates[1] = true;
    ASSERT_TRUE(pump(running[1]));
    const AsyncResult<void*> next = startGate(pool, "next", &gates[3]);
    EXPECT_TRUE(next.isProcessing());
    // All gates must be open before the pumps below, since a job behind a closed gate would keep
    // polling and never complete.
    for (std::atomic<bool>& gate : gates)
        gate = true;
    for (const AsyncResult<void*>& result : running)
        ASSERT_TRUE(pump(result));
    ASSERT_TRUE(pump(next));
    EXPECT_TRUE(next.hasSucceeded());
}

TEST_F(AsyncResultTest, DestroyingAPoolCancelsTheCallsStillInProgress)
{
    std::atomic<bool> gate{false};
    auto pool = std::make_unique<AsyncCallPool>(2);
    const AsyncResult<void*> result = startGate(*pool, "abandoned", &gate);
    // A few rounds let the job poll its closed gate, so the pool is destroyed with a job the
    // scheduler already knows.
    rounds(3);
    // The gate never opens, so the end of the call can only come from the pool's destructor.
    pool.reset();
    EXPECT_TRUE(result.isCanceled());
    EXPECT_EQ(result.getError().code, kCanceled);
    EXPECT_EQ(result.getError().description.CStr(), std::string("AsyncResult is canceled"));
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] Canceling a job in progress:\nAsync Result: 'abandoned' (CallInProgress)"));
    // Cancelling again changes nothing.
    AsyncResult<void*>(result).cancel();
    // The temporary copy shares its state with result, so the second cancel meets a call that is
    // already cancelled.
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] Call is in final state Async Result: 'abandoned' (CallCancelled)"));
}

TEST_F(AsyncResultTest, WaitingOnAFinishedChildRunsTheNextStepAtOnce)
{
    AsyncResult<void*> child{String("child")};
    child.setToComplete(ErrorDetails(kHttpFailure, "failed child"));
    AsyncCallPool pool(1);
    AsyncResult<void*> parent{String("parent")};
    // Listing the same finished child twice makes the job pass through two waits and the final
    // completion, all within the single dispatch below.
    auto* pJob = new ChildrenJob(parent, {child, child});
    startJob(pool, parent, pJob);
    // Had it suspended, nothing would ever wake it: one pass ends it.
    dispatch();
    // The child ended with kHttpFailure, yet the parent succeeds because ChildrenJob only waits
    // for an end.
    EXPECT_TRUE(parent.hasSucceeded());
}

TEST_F(AsyncResultTest, AJobSuspendedOnAChildResumesWhenTheChildEnds)
{
    AsyncResult<void*> child{String("child")};
    AsyncCallPool pool(1);
    AsyncResult<void*> parent{String("parent")};
    // The child is started by hand and has no job, so it stays in progress until the test
    // completes it.
    child.callContext()->InitiateCall();
    startJob(pool, parent, new ChildrenJob(parent, {child}));
    rounds(5);
    EXPECT_TRUE(parent.isProcessing());
    const std::vector<std::string> lines = m_log.take();
    // The log proves that the job is suspended with one child, not merely polling; isProcessing
    // alone could not tell the two apart.
    EXPECT_TRUE(hasLine(lines, "[HS -Task] ChildCnt(1), {ExeCnt(0), State(Suspended), Step(ChildrenJob::next), Desc(parent)}"))
        << hstest::joined(lines);
    child.setToComplete(ErrorDetails(kSuccess, "done"));
    ASSERT_TRUE(pump(parent));
    EXPECT_TRUE(parent.hasSucceeded());
}

TEST_F(AsyncResultTest, CancellingAJobCancelsEveryChildBeforeTheSchedulerDropsIt)
{
    // A child finished before the wait is not kept; the two pending ones are, and one has a job.
    AsyncResult<void*> finished{String("finished child")};
    finished.setToComplete(ErrorDetails(kSuccess, "done"));
    AsyncCallPool childPool(1);
    std::atomic<bool> closed{false};
    const AsyncResult<void*> gated = startGate(childPool, "gated child", &closed);
    AsyncResult<void*> plain{String("plain child")};
    plain.callContext()->InitiateCall();
    AsyncCallPool pool(1);
    AsyncResult<void*> parent{String("parent")};
    // The order matters: the finished child is passed at once, then the job suspends on the plain
    // one and, after that, on the gated one.
    startJob(pool, parent, new ChildrenJob(parent, {finished, plain, gated}));
    rounds(3);
    // Ending the plain child resumes the parent, which then waits on the gated child. The plain
    // one stays among the children that a cancel visits.
    plain.setToComplete(ErrorDetails(kSuccess, "done"));
    rounds(3);
    ASSERT_TRUE(parent.isProcessing());
    // Clears the start-up lines, so the positions compared below come from the cancel alone.
    m_log.take();

    parent.cancel();
    EXPECT_TRUE(parent.isCanceled());
    EXPECT_EQ(parent.getError().code, kCanceled);
    EXPECT_TRUE(gated.isCanceled());
    EXPECT_TRUE(finished.hasSucceeded());
    // The cancel reaches the plain child, but a call in a final state keeps its outcome.
    EXPECT_TRUE(plain.hasSucceeded());
    const std::vector<std::string> lines = m_log.take();
    // Gives the index of the first line containing the text, or the number of lines if there is
    // none.
    const auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
               lines.begin();
    };
    const auto plainChild = at("Call is in final state Async Result: 'plain child'");
    const auto childJob = at("JobSequence<T>::cancel() after canceling all children gated child");
    const auto parentJob = at("JobSequence<T>::cancel() after canceling all children parent");
    EXPECT_LT(plainChild, childJob) << hstest::joined(lines);
    EXPECT_LT(childJob, parentJob);
    // A missing line would have the index lines.size(), so this check, together with the two
    // before it, proves that all three lines exist and are in order.
    EXPECT_LT(parentJob, static_cast<std::ptrdiff_t>(lines.size()));
    EXPECT_FALSE(hasLine(lines, "finished child"));
    EXPECT_FALSE(hasLine(lines, "Job to cancel not found by the scheduler."));
    // Both jobs have left the scheduler: nothing runs any more, and neither job is alive.
    rounds(5);
    EXPECT_EQ(g_liveJobs.load(), 0);
}

TEST_F(AsyncResultTest, MisuseIsReportedAsAnAssertion)
{
    AsyncResult<void*> result{String("twice")};
    // Starting with no job is reported through the recorded checks and the log, and the result can
    // still be started properly afterwards.
    result.startTask(nullptr);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"conditionResult"});
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] HovServices ASSERT: Unexpected state"));

    AsyncCallPool pool(1);
    std::atomic<bool> gate{true};
    // The gate is already open, so this job completes on its first poll, once the scheduler runs
    // it.
    startJob(pool, result, new GateJob(result, &gate));
    result.startTask(new GateJob(result, &gate));
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"conditionResult"});
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] HovServices ASSERT: Cannot call startTask more than once on an async result."));
    ASSERT_TRUE(pump(result));
    // Two jobs were created but only one was accepted, so zero also proves that the one given to
    // the second startTask was deleted.
    EXPECT_EQ(g_liveJobs.load(), 0);

    // A result finished without a job: cancel has nothing to cancel.
    AsyncResult<void*> pending{String("pending")};
    // Puts the call in progress without a job, so cancel finds nothing to stop but must still end
    // the call as cancelled.
    pending.callContext()->InitiateCall();
    pending.cancel();
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] No corresponding job for this async call Async Result: 'pending'"));
    EXPECT_TRUE(pending.isCanceled());
}

TEST_F(AsyncResultTest, HandlesCopiedAndDroppedOnFourThreadsWhileTheJobCompletes)
{
    AsyncCallPool pool(1);
    std::atomic<bool> gate{false};
    // The threads copy from this one handle at the same time, so it must be neither reassigned nor
    // reset until they are joined.
    auto shared = std::make_unique<AsyncResult<void*>>(startGate(pool, "shared", &gate));
    std::atomic<bool> stop{false};
    std::atomic<int> sawSuccess{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                AsyncResult<void*> copy = *shared;
                AsyncResult<void*> second{String("other")};
                // The assignment drops the last handle to the state named other and adds one to
                // the shared state, so both counts change on every pass.
                second = copy;
                if (second.hasSucceeded() && second.getResult() == reinterpret_cast<void*>(0x1234) && copy.getError().code == kSuccess)
                    ++sawSuccess;
            }
        });
    }
    // The gate is still closed, which gives the threads time to copy and drop handles while the
    // call is in progress.
    rounds(20);
    gate = true;
    ASSERT_TRUE(pump(*shared));
    // Waits for four successful passes in total, not one from each thread, so that the outcome has
    // been read through copies before the stop.
    while (sawSuccess.load() < 4)
        std::this_thread::yield();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // The threads must be joined first, as their copies would raise the count. What remains is the
    // shared handle and the pool's slot.
    EXPECT_EQ(shared->refCount(), 2);
}

} // namespace hstest_results
