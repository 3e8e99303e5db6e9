/*
 * Drives a request processor through whole request lives on a clock that moves only when a test
 * moves it. Requests are queued or executed directly, started by the test processor, polled
 * through the timer manager, and ended with a handler call and usually a deletion. Requests and
 * handlers write into one global journal, so a test can compare the exact order of events since it
 * last took the journal. The fixture puts the shared clock, journal and poll hook back before a
 * test, and the last test does the same by hand for each run in its table, comparing log text
 * instead.
 */
#include "kz/system/kzAsyncRequestProcessor.h"
#include "kz/system/kzTimerManager.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace async_request_test {

using kz::AsyncRequest;
using kz::system::TimerManager;
using zvtest::LogCapture;

uint32_t g_requestClock = 0;
// Handed to the manager as its clock. It reads the global, so changing g_requestClock changes the
// time that start times and deadlines are worked out from.
uint32_t requestClock() { return g_requestClock; }

// What happened to requests, in order: "start 1", "poll 1", "finished 1", "deleted 1", ...
std::vector<std::string> g_journal;

void note(const char* what, unsigned kind) { g_journal.push_back(std::string(what) + " " + std::to_string(kind)); }

// Declared ahead because the hook below takes a pointer to a request, while the body of poll
// further down calls that hook.
class TestRequest;

// Called at the end of every request's poll; it may end the request through the processor.
std::function<void(TestRequest*)> g_afterPoll;

// A request that records its polls and its deletion; stateAfterPoll, when set, is the state that
// its next poll leaves it in.
class TestRequest : public AsyncRequest {
public:
    TestRequest(uint8_t kind, int32_t parameter) : AsyncRequest(kind, parameter) {}
    // The base part still exists while this body runs, so the kind can still be read. Deletions
    // made by a test itself are recorded too, not just those of the processor.
    ~TestRequest() override { note("deleted", getKind()); }

    void poll(uint32_t /*now*/)
    {
        note("poll", getKind());
        if (m_stateAfterPoll >= 0)
            setState(static_cast<uint8_t>(m_stateAfterPoll));
        // The hook comes last because it may end this request through the processor; no member is
        // touched after it returns.
        if (g_afterPoll)
            g_afterPoll(this);
    }

    // An int, so that -1 can mean "leave the state alone": 0 is a real state (StateNew) and could
    // not serve as the unset value. The value is not cleared after use, so it applies to later
    // polls as well.
    int m_stateAfterPoll = -1;
};

// Starts requests into the state its start table gives (running unless told otherwise) and
// records every handler it is given.
class TestProcessor : public kz::AsyncRequestProcessor<TestRequest> {
public:
    // The name "test" comes back as the "[test]: " prefix in the expected log lines.
    TestProcessor(TimerManager* manager) : AsyncRequestProcessor("test", manager) {}

    uint8_t m_startState = AsyncRequest::StateRunning;
    bool m_startResult = true;
    // Kinds are built from a uint8_t, so -1 matches none of them and nothing is blocked by
    // default.
    int m_blockedKind = -1;

protected:
    bool startRequest(TestRequest* request) override
    {
        note("start", request->getKind());
        // The state is set here independently of the returned result, which lets a test claim a
        // successful start while leaving the request in a state that is not running.
        request->setState(m_startState);
        return m_startResult;
    }
    // Called when a request becomes the main active one, which is not the same as being started: a
    // parallel request starts without it and gets it later, when the main one ends.
    void onRequestActivated(TestRequest* request) override { note("activated", request->getKind()); }
    bool canStartRequest(TestRequest* request) override { return request->getKind() != m_blockedKind; }
    void onRequestFinished(TestRequest* request) override { note("finished", request->getKind()); }
    void onRequestFailed(TestRequest* request) override { note("failed", request->getKind()); }
    void onRequestCancelled(TestRequest* request) override { note("cancelled", request->getKind()); }
};

class AsyncRequestProcessorTest : public testing::Test {
public:
    // Also called by hand for each run in EveryStepLogsItsLine, so it has to restore everything
    // that a run may have changed, including the start state and blocked kind, which return to
    // their defaults with the new processor.
    void SetUp() override
    {
        g_requestClock = 1000;
        g_journal.clear();
        g_afterPoll = nullptr;
        m_manager.setClock(&requestClock);
        m_processor = std::make_unique<TestProcessor>(&m_manager);
    }

    // Queues a new request of that kind.
    TestRequest* queue(uint8_t kind)
    {
        // The processor owns the request, so the returned pointer is good only until the request
        // is ended and deleted. With a start state such as StateQueued that happens inside
        // queueRequest, and the result must then not be used.
        TestRequest* request = m_processor->allocRequest(kind, 0);
        m_processor->queueRequest(request);
        return request;
    }

    // The clock moves on and the manager serves what fell due, as the main loop does.
    void advance(uint32_t milliseconds)
    {
        // The clock moves before the poll so that a request started during the poll gets the new
        // time: from 1000, advance(11) gives a start time of 1011.
        g_requestClock += milliseconds;
        m_manager.poll(g_requestClock);
    }

    // Leaves the journal empty, so each comparison covers just the events since the previous one.
    std::vector<std::string> takeJournal() { return std::exchange(g_journal, {}); }

    // Declared before the processor and therefore destroyed after it: the processor takes itself
    // off the manager in its destructor and needs it alive.
    TimerManager m_manager;
    std::unique_ptr<TestProcessor> m_processor;
};

using Journal = std::vector<std::string>;

// ------------------------------------------------------------------------------------------------
// Running one after another

TEST_F(AsyncRequestProcessorTest, QueuedRequestsRunOneAfterAnotherAndTheOldestStartsAtOnce)
{
    TestRequest* first = queue(1);
    EXPECT_EQ(first->getState(), AsyncRequest::StateRunning);
    EXPECT_EQ(first->getStartTime(), 1000u);
    TestRequest* second = queue(2);
    queue(3);
    // With the first request active, later ones stay in the queue and their start handler is not
    // called, which is why the journal below has no entry for 2 or 3.
    EXPECT_EQ(second->getState(), AsyncRequest::StateQueued);
    EXPECT_EQ(m_processor->getQueuedCount(), 2);
    EXPECT_EQ(m_processor->getStatus(), TestProcessor::StatusExecuting);
    EXPECT_TRUE(m_processor->hasActiveRequest(1));
    EXPECT_TRUE(m_processor->hasQueuedRequest(2));
    EXPECT_EQ(m_processor->findRequestForState(2), second);
    EXPECT_EQ(m_processor->findRequestForState(1), first);
    // findRequest does not report a request that is still queued, whereas findRequestForState
    // above finds both the queued and the active one.
    EXPECT_EQ(m_processor->findRequest(2), nullptr);
    EXPECT_EQ(takeJournal(), (Journal{"activated 1", "start 1"}));

    // Ending the only active request starts the oldest queued one within the same poll.
    EXPECT_TRUE(m_processor->endActiveRequest(1));
    // The first deadline is 1000 + 10 = 1010, and a poll must come after it, so 11 ms is the
    // smallest step that makes the timer fire.
    advance(11);
    EXPECT_EQ(takeJournal(), (Journal{"finished 1", "deleted 1", "activated 2", "start 2", "poll 2"}));
    EXPECT_EQ(m_processor->getMainActiveRequest(), second);
    EXPECT_EQ(second->getStartTime(), 1011u);
    EXPECT_EQ(m_processor->getQueuedCount(), 1);

    // A state set during the poll is acted on in that same poll: the failed handler runs, the
    // request is deleted, and request 3 is started and polled before the walk ends.
    second->m_stateAfterPoll = AsyncRequest::StateFailed;
    advance(11);
    EXPECT_EQ(takeJournal(), (Journal{"poll 2", "failed 2", "deleted 2", "activated 3", "start 3", "poll 3"}));
    // Calling end() just changes the state; the finished handler and the deletion wait for the
    // next poll.
    m_processor->getMainActiveRequest()->end();
    advance(11);
    EXPECT_EQ(takeJournal(), (Journal{"finished 3", "deleted 3"}));
    EXPECT_EQ(m_processor->getStatus(), TestProcessor::StatusIdle);
    EXPECT_EQ(m_processor->getActiveCount(), 0);
    EXPECT_EQ(m_processor->getMainActiveRequest(), nullptr);
}

TEST_F(AsyncRequestProcessorTest, TheTimerRunsOnlyWhileRequestsAreActive)
{
    EXPECT_TRUE(m_manager.isEmpty());
    TestRequest* request = queue(1);
    ASSERT_TRUE(m_processor->isPending());
    EXPECT_EQ(m_processor->getDeadline(), 1010u);

    // Each poll arms the next one 10 ms later; a poll at the deadline itself is not due yet.
    advance(10);
    EXPECT_EQ(takeJournal(), (Journal{"activated 1", "start 1"}));
    advance(1);
    EXPECT_EQ(takeJournal(), (Journal{"poll 1"}));
    // Counted from the time of the poll, not from the missed deadline: 1011 + 10 = 1021, where
    // 1010 + 10 would give 1020.
    EXPECT_EQ(m_processor->getDeadline(), 1021u);

    // The last request ending takes the timer off the manager at once.
    request->m_stateAfterPoll = AsyncRequest::StateFinished;
    advance(11);
    EXPECT_FALSE(m_processor->isPending());
    EXPECT_TRUE(m_manager.isEmpty());
    EXPECT_EQ(m_processor->getStatus(), TestProcessor::StatusIdle);

    // With polling disabled the owner polls by hand.
    m_processor->setPollingEnabled(false);
    // Queuing still starts the request with polling disabled; only the timer is left out.
    request = queue(2);
    EXPECT_TRUE(m_manager.isEmpty());
    request->end();
    m_processor->poll(g_requestClock);
    EXPECT_EQ(m_processor->getActiveCount(), 0);

    // The processor leaves the manager when it is destroyed with requests still active.
    m_processor->setPollingEnabled(true);
    queue(3);
    EXPECT_FALSE(m_manager.isEmpty());
    m_processor.reset();
    EXPECT_TRUE(m_manager.isEmpty());
    EXPECT_EQ(g_journal.back(), "deleted 3");
}

TEST_F(AsyncRequestProcessorTest, ARequestEndingInItsOwnPollIsHandledInTheSameWalk)
{
    // Two kinds side by side: the first finishes in its poll, the second keeps running.
    TestRequest* first = m_processor->allocRequest(1, 0);
    TestRequest* second = m_processor->allocRequest(2, 0);
    m_processor->execRequest(first);
    m_processor->execRequest(second);
    // Drops the entries from the two starts, so that the next comparison shows the walk alone.
    takeJournal();
    first->m_stateAfterPoll = AsyncRequest::StateFinished;
    advance(11);
    // Request 2 was already running, so when it takes over as the main request it is activated
    // without a second "start 2".
    EXPECT_EQ(takeJournal(), (Journal{"poll 1", "finished 1", "deleted 1", "activated 2", "poll 2"}));
    EXPECT_EQ(m_processor->getMainActiveRequest(), second);

    // A poll that ends its own request through the processor does not upset the walk.
    TestRequest* third = m_processor->allocRequest(3, 0);
    m_processor->execRequest(third);
    g_afterPoll = [&](TestRequest* request) {
        if (request == second) {
            // The state decides which handler runs, so it has to be set before endRequest. The
            // single "cancelled 2" below shows that the walk does not handle the same ending
            // twice.
            request->setState(AsyncRequest::StateCancelled);
            m_processor->endRequest(request);
        }
    };
    takeJournal();
    advance(11);
    EXPECT_EQ(takeJournal(), (Journal{"poll 2", "cancelled 2", "deleted 2", "activated 3", "poll 3"}));
}

// ------------------------------------------------------------------------------------------------
// Parallel requests, the keep flag, clearing

TEST_F(AsyncRequestProcessorTest, ParallelKindsKeepTheFirstAsTheMainActiveRequest)
{
    LogCapture log;
    TestRequest* first = m_processor->allocRequest(1, 0);
    TestRequest* second = m_processor->allocRequest(2, 0);
    m_processor->execRequest(first);
    m_processor->execRequest(second);
    EXPECT_EQ(m_processor->getMainActiveRequest(), first);
    EXPECT_EQ(m_processor->getActiveCount(), 2);
    EXPECT_NE(log.finish().find("Not setting active request 2 since 1 is active\n"), std::string::npos);
    // There is no "activated 2" here although request 2 did start, because the handler is kept for
    // the main active request.
    EXPECT_EQ(takeJournal(), (Journal{"activated 1", "start 1", "start 2"}));

    // A second request of the main request's kind joins quietly.
    LogCapture quiet;
    m_processor->execRequest(m_processor->allocRequest(1, 7));
    EXPECT_EQ(quiet.finish().find("Not setting"), std::string::npos);
    EXPECT_EQ(m_processor->getMainActiveRequest(), first);
}

TEST_F(AsyncRequestProcessorTest, AKeptRequestOutlivesItsEnd)
{
    TestRequest* kept = m_processor->allocRequest(1, 5);
    kept->setKeep(true);
    m_processor->queueRequest(kept);
    // The request ends normally and its finished handler runs, but no "deleted 1" follows.
    kept->end();
    advance(11);
    EXPECT_EQ(takeJournal(), (Journal{"activated 1", "start 1", "finished 1"}));
    EXPECT_FALSE(kept->isDeallocated());
    EXPECT_FALSE(kept->isActive());
    EXPECT_EQ(kept->getState(), AsyncRequest::StateFinished);
    // The processor has let go of the kept request by now, so the test has to delete it.
    delete kept;
}

TEST_F(AsyncRequestProcessorTest, ClearingCancelsTheQueuedAtOnceAndTheActiveAtTheNextPoll)
{
    TestRequest* first = m_processor->allocRequest(1, 0);
    m_processor->execRequest(first);
    m_processor->execRequest(m_processor->allocRequest(2, 0));
    // Two requests are active, so these three stay queued. Kind 0 is included because clearing
    // logs a line of its own for it, yet it is cancelled and deleted like the others.
    for (uint8_t kind : {3, 4, 0})
        queue(kind);
    EXPECT_EQ(m_processor->getQueuedCount(), 3);
    takeJournal();

    // The result counts the queued requests that were cancelled; the two active ones are not part
    // of the 3.
    EXPECT_EQ(m_processor->clearRequests(), 3);
    EXPECT_EQ(takeJournal(),
              (Journal{"cancelled 3", "deleted 3", "cancelled 4", "deleted 4", "cancelled 0", "deleted 0"}));
    EXPECT_EQ(m_processor->getActiveCount(), 2);
    // A cancelled request no longer answers as active by kind, but it stays in the active count
    // until the next poll has called its handler and deleted it.
    EXPECT_FALSE(m_processor->hasActiveRequest(1));
    EXPECT_EQ(first->getState(), AsyncRequest::StateCancelled);

    advance(11);
    EXPECT_EQ(takeJournal(), (Journal{"cancelled 1", "deleted 1", "cancelled 2", "deleted 2"}));
    EXPECT_EQ(m_processor->getStatus(), TestProcessor::StatusIdle);
    EXPECT_TRUE(m_manager.isEmpty());
}

// ------------------------------------------------------------------------------------------------
// Faults

TEST_F(AsyncRequestProcessorTest, AStartThatLeavesTheRequestNeitherRunningNorEndedEndsItAsDangling)
{
    struct Case {
        uint8_t startState;
        bool startResult;
        Journal journal;
    };
    // StateNew and StateQueued are no endings, so no handler matches them and the request is just
    // deleted. Failed and cancelled are proper endings and get their handler, all inside the
    // execRequest call without any poll.
    const Case cases[] = {
        {AsyncRequest::StateNew, true, {"activated 1", "start 1", "deleted 1"}},
        {AsyncRequest::StateQueued, true, {"activated 1", "start 1", "deleted 1"}},
        {AsyncRequest::StateFailed, false, {"activated 1", "start 1", "failed 1", "deleted 1"}},
        {AsyncRequest::StateCancelled, true, {"activated 1", "start 1", "cancelled 1", "deleted 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.startState));
        takeJournal();
        LogCapture log;
        m_processor->m_startState = c.startState;
        m_processor->m_startResult = c.startResult;
        // The return value is what startRequest returned, not whether the request survived: the
        // StateNew case yields true for a request that is already deleted. The new request is
        // therefore never kept in a variable here.
        EXPECT_EQ(m_processor->execRequest(m_processor->allocRequest(1, 0)), c.startResult);
        EXPECT_EQ(takeJournal(), c.journal);
        EXPECT_EQ(m_processor->getActiveCount(), 0);
        EXPECT_EQ(m_processor->getStatus(), TestProcessor::StatusIdle);
    }
}

TEST_F(AsyncRequestProcessorTest, ARequestMarkedDeallocatedIsNotDeletedAgain)
{
    TestRequest* request = m_processor->allocRequest(1, 0);
    // Sets the flag without freeing anything, so the object is still valid and the test can delete
    // it at the end.
    request->setDeallocated(true);
    LogCapture log;
    m_processor->deallocRequest(request);
    EXPECT_EQ(log.finish(), "Deallocating already deallocated request!\n");
    EXPECT_TRUE(takeJournal().empty());
    delete request;
}

TEST_F(AsyncRequestProcessorTest, ARequestThatCannotStartWaitsAtTheHeadOfTheQueue)
{
    TestRequest* first = queue(1);
    // Set after request 1 has started and before it ends, so the block is first met when the queue
    // is asked for its next request.
    m_processor->m_blockedKind = 2;
    queue(2);
    queue(3);
    first->end();
    advance(11);
    // Request 3 could start but does not overtake: both remain queued, with the blocked one still
    // at index 0.
    EXPECT_EQ(m_processor->getQueuedCount(), 2);
    EXPECT_EQ(m_processor->getQueuedRequest(0)->getKind(), 2);

    m_processor->m_blockedKind = -1;
    // Starts the head of the queue directly, without waiting for a poll.
    EXPECT_TRUE(m_processor->execNextRequest());
    EXPECT_EQ(m_processor->getMainActiveRequest()->getKind(), 2);
    EXPECT_EQ(m_processor->getQueuedCount(), 1);
}

// ------------------------------------------------------------------------------------------------
// Log lines

// What executing a request of that kind with nothing else active logs.
std::string startedAlone(unsigned kind)
{
    const std::string k = std::to_string(kind);
    // The counts are taken before the request joins the active list and after it has left the
    // queue, hence 0 and 0 even for a request that came through queueRequest.
    return "[test]: Executing request " + k + " (0 queued, 0 active)\n[test]: Activating request " + k +
           "\nSetting " + k + " as the main active request\n";
}

// Compares the complete log of each run, so an extra, missing or reordered line fails it. Numbers
// after "state" are the raw values: 0 new, 2 queued, 4 finished.
TEST_F(AsyncRequestProcessorTest, EveryStepLogsItsLine)
{
    struct Run {
        const char* what;
        std::function<void(AsyncRequestProcessorTest&)> run;
        std::string log;
    };
    const Run runs[] = {
        {"queue, run and finish one request",
         [](AsyncRequestProcessorTest& t) {
             t.queue(4)->end();
             t.advance(11);
         },
         startedAlone(4) +
         "[test]: Ending request 4 in state 4\n"
         "[test]: Removing ended request 4 (0 queued, 1 active)\n"},
        {"the next queued request",
         [](AsyncRequestProcessorTest& t) {
             // Request 1 is still counted while its removal is logged, giving "1 queued, 1
             // active". The active count is then 0, request 2 leaves the queue, and it logs the
             // same three lines as a request started alone.
             TestRequest* first = t.queue(1);
             t.queue(2);
             first->end();
             t.advance(11);
         },
         startedAlone(1) +
         "[test]: Ending request 1 in state 4\n"
         "[test]: Removing ended request 1 (1 queued, 1 active)\n"
         "active was 0 -- executing next\n"
         "Executing next request 2 -- 0 still queued\n" +
             startedAlone(2)},
        {"executing a running request",
         [](AsyncRequestProcessorTest& t) {
             // The second execRequest logs its complaints but does not activate or start the
             // request again.
             TestRequest* request = t.queue(1);
             t.m_processor->execRequest(request);
         },
         startedAlone(1) +
         "Executing request 1 that is already running\n"
         "[test]: Executing request 1 (0 queued, 1 active)\n"
         "Tried to start request 1 when already running\n"},
        {"a second kind in parallel",
         [](AsyncRequestProcessorTest& t) {
             t.m_processor->execRequest(t.m_processor->allocRequest(1, 0));
             t.m_processor->execRequest(t.m_processor->allocRequest(2, 0));
         },
         startedAlone(1) +
         "[test]: Executing request 2 (0 queued, 1 active)\n"
         "[test]: Activating request 2\n"
         "Not setting active request 2 since 1 is active\n"},
        {"a dangling request",
         [](AsyncRequestProcessorTest& t) {
             t.m_processor->m_startState = AsyncRequest::StateQueued;
             t.queue(6);
         },
         startedAlone(6) +
         "\tdangling request 6 detected after execution -- state was 2 when should be started/finished!\n"
         "[test]: Ending request 6 in state 2\n"
         "Request 6 in invalid state 2 when ending\n"
         "[test]: Removing ended request 6 (0 queued, 1 active)\n"},
        {"a request in a state that cannot be polled",
         [](AsyncRequestProcessorTest& t) {
             // Such a request is reported but not ended, so no ending lines follow and it is still
             // active when the processor is destroyed.
             t.queue(1)->setState(AsyncRequest::StateNew);
             t.advance(11);
         },
         startedAlone(1) +
         "Request 1 in invalid state 0 when polling\n"},
        {"a kept request",
         [](AsyncRequestProcessorTest& t) {
             TestRequest* request = t.m_processor->allocRequest(1, 0);
             request->setKeep(true);
             t.m_processor->m_startState = AsyncRequest::StateFinished;
             t.m_processor->execRequest(request);
             // Starting in the finished state ends the request inside execRequest, so the
             // processor no longer holds it and deleting it here is up to the run.
             delete request;
         },
         startedAlone(1) +
         "[test]: Ending request 1 in state 4\n"
         "[test]: Removing ended request 1 (0 queued, 1 active)\n"
         "Not deallocating request due to do-not-recycle flag\n"},
        {"ending what is not running or not there",
         [](AsyncRequestProcessorTest& t) {
             TestRequest* request = t.m_processor->allocRequest(1, 0);
             request->end();
             delete request;
             EXPECT_FALSE(t.m_processor->endActiveRequest(1));
         },
         "Tried to end request in state 0\n"
         "Tried to end request when none active!\n"},
        {"clearing a reset request",
         [](AsyncRequestProcessorTest& t) {
             t.queue(1);
             t.queue(0);
             EXPECT_EQ(t.m_processor->clearRequests(), 1);
         },
         startedAlone(1) +
         "Clearing requests: 1 queued, 1 active\n"
         "Cancelling reset request!\n"},
    };
    for (const Run& r : runs) {
        // Comes before the capture, so replacing the processor adds nothing to the log being
        // compared.
        SetUp();
        LogCapture log;
        r.run(*this);
        EXPECT_EQ(log.finish(), r.log) << r.what;
        // Deletes requests that the run left active and takes the timer off the manager, which all
        // runs share, before the clock goes back to 1000.
        m_processor.reset();
    }
}

} // namespace async_request_test
