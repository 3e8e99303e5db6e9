// The tracking client's queue, proxies and monitor without a back end: single-threaded on the
// manual clock, the monitor job dispatched by the test.

#include "tests/Galdermoot/Core/GmTestSupport.h"

#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClientProxy.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <algorithm>
#include <memory>
#include <string>

namespace gmtest {
namespace {

using namespace Vexmar;

// Drives the Tracking singleton on a manual clock with no connection: tags go in through SendTag,
// and the monitor job runs when RunPeriod moves the clock and dispatches the scheduler. Results
// are read from the call contexts, the getters and the lines taken from m_log, which are searched
// by substring. The instance, the master session index, the password and the access key are
// reached through static or free functions and outlive a test, so the fixture's destructor resets
// them. Apart from the deliberate refusals, Initialize has to succeed before a tag is sent.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class TrackingTest : public GmCoreTest {
protected:
    // Runs even when an ASSERT ended the test early, so the next test starts without leftovers. A
    // derived destructor runs before the base's, so Tracking is destroyed while GmCoreTest's
    // members still exist.
    ~TrackingTest() override
    {
        Tracking::Destroy();
        Tracking::SetMasterSessionIndex(-1);
        SetTrackingPassword(nullptr);
        AccessKey::Clear();
        m_checks.take();
    }
    // One monitor period of SDK time and the scheduler's due jobs.
    void RunPeriod(qInt32 iPeriodMs)
    {
        // The clock moves first: dispatching before it would find the monitor not yet due.
        m_pClock->advance(iPeriodMs);
        m_pCore->GetScheduler()->Dispatch(-1, 0);
    }
    // Checks with EXPECT_TRUE because gtest's fatal assertions return without a value and do not
    // compile in a function that returns one.
    Tracking* Started()
    {
        Tracking* pTracking = Tracking::GetInstance();
        EXPECT_TRUE(pTracking->Initialize("Tracking", "pw"));
        return pTracking;
    }
};

TEST_F(TrackingTest, TagsAreCheckedAndQueued)
{
    Tracking* pTracking = Tracking::GetInstance();
    {
        // Not initialised: refused, the caller's context untouched.
        ProtocolCallContext context;
        EXPECT_FALSE(pTracking->SendTag(&context, "RaceStart", "", 0));
        EXPECT_EQ(context.GetState(), CallContext::Available);
        EXPECT_TRUE(AnyLineHas(m_log.take(), "Tracking is not initialized!"));
    }
    ASSERT_TRUE(pTracking->Initialize("Tracking", "pw"));
    // One string sits exactly on each limit and one a single character past it, so the limits of
    // 100 and 1000 are shown to be inclusive.
    const std::string tag100(100, 't'), tag101(101, 't'), attr1000(1000, 'a'), attr1001(1001, 'a');
    struct Case {
        const std::string* tag;
        const std::string* attributes;
        bool accepted;
        const char* line;
        // Cumulative over the rows: a refused tag leaves the count as the row before it had it,
        // hence 1, 1, 2, 2.
        qUnsignedInt32 pendingAfter;
    };
    const std::string empty;
    const Case cases[] = {
        {&tag100, &empty, true, "Queued Tag Context(", 1},
        {&tag101, &empty, false, "Tag length (101) exceeds limit=100", 1},
        {&tag100, &attr1000, true, "Queued Tag Context(", 2},
        {&tag100, &attr1001, false, "Tag attribute length (1001) exceeds limit=1000", 2},
    };
    // The queue completes accepted contexts only at Tracking::Destroy(), so they must live past
    // the loop. Holding them by pointer keeps each address fixed while the vector grows.
    std::vector<std::unique_ptr<ProtocolCallContext>> contexts;
    for (const Case& c : cases) {
        contexts.push_back(std::make_unique<ProtocolCallContext>());
        ProtocolCallContext& context = *contexts.back();
        EXPECT_EQ(pTracking->SendTag(&context, c.tag->c_str(), c.attributes->c_str(), 0), c.accepted) << c.line;
        // A tag refused for its length fails the context, unlike the refusal before Initialize,
        // which leaves it Available.
        EXPECT_EQ(context.GetState(), c.accepted ? CallContext::CallInProgress : CallContext::CallFailure) << c.line;
        const std::vector<std::string> lines = m_log.take();
        EXPECT_TRUE(AnyLineHas(lines, c.line)) << c.line;
        EXPECT_TRUE(AnyLineHas(lines, "Tracking is not ready;") || !c.accepted);
        EXPECT_EQ(pTracking->GetPendingTagCount(), c.pendingAfter) << c.line;
    }
    // Without a context, up to the queue's capacity; the next tag is dropped and its context fails.
    while (pTracking->GetQueueSize() < Tracking::kQueueCapacity)
        ASSERT_TRUE(pTracking->SendTag("Lap", "n=1", -1));
    // The two tags accepted from the table count towards the capacity, so the loop adds 98 to
    // reach 100.
    EXPECT_TRUE(AnyLineHas(m_log.take(), "Queued Tag (size=100 / limit=100)"));
    ProtocolCallContext dropped;
    EXPECT_FALSE(pTracking->SendTag(&dropped, "Lap", "n=2", -1));
    EXPECT_EQ(dropped.GetState(), CallContext::CallFailure);
    EXPECT_TRUE(AnyLineHas(m_log.take(), "Queue tag is full (limit=100), tag dropped"));
    EXPECT_EQ(pTracking->GetPendingTagCount(), 100u);

    // The end completes every queued caller with the finalised code.
    Tracking::Destroy();
    // Rows 0 and 2 are the accepted ones; rows 1 and 3 had already failed inside SendTag.
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(contexts[i]->GetState(), CallContext::CallFailure);
        EXPECT_EQ(qUnsignedInt32(contexts[i]->GetOutcome().GetReturnCode()), 0x800D0003u);
    }
}

TEST_F(TrackingTest, WithoutAConfigurationThePeriodDoublesUpTo32Seconds)
{
    Tracking* pTracking = Started();
    EXPECT_EQ(pTracking->GetState(), Tracking::STATE_INIT);
    // Starts with the period in force before any dispatch; each turn then advances by exactly the
    // last one recorded, so the monitor falls due once per turn.
    std::vector<qInt32> periods = {pTracking->GetMonitorPeriod()};
    for (int i = 0; i < 10; ++i) {
        RunPeriod(periods.back());
        periods.push_back(pTracking->GetMonitorPeriod());
    }
    // The starting period and one entry for each of the ten turns. Seven doublings take 250 to
    // 32000, and the last three turns show that it stays there.
    const std::vector<qInt32> expected = {250, 500, 1000, 2000, 4000, 8000, 16000, 32000, 32000, 32000, 32000};
    EXPECT_EQ(periods, expected);
    EXPECT_EQ(pTracking->GetState(), Tracking::STATE_INIT);
    EXPECT_TRUE(AnyLineHas(m_log.take(), "Tracking could not get handle to OnlineConfigClient..."));
}

TEST_F(TrackingTest, ProxiesAreReKeyedAndLimitedToEight)
{
    Tracking* pTracking = Started();
    TrackingClientProxy* pAnonymous = pTracking->GetOrCreateControllerProxy(-1);
    ASSERT_NE(pAnonymous, nullptr);
    EXPECT_EQ(Tracking::GetMasterSessionIndex(), -1);
    // A tag for controller 3 takes over the proxy made under -1 and makes 3 the master.
    EXPECT_EQ(pTracking->GetOrCreateControllerProxy(3), pAnonymous);
    EXPECT_EQ(pAnonymous->GetControllerIndex(), 3);
    EXPECT_EQ(Tracking::GetMasterSessionIndex(), 3);
    // The proxy was moved to its new index, not copied, so nothing remains under -1.
    EXPECT_EQ(pTracking->FindProxy(-1), nullptr);
    EXPECT_EQ(pTracking->GetOrCreateControllerProxy(-1), pAnonymous) << "-1 is the master's now";
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(AnyLineHas(lines, "Set controller index from -1 to 3"));
    EXPECT_TRUE(AnyLineHas(lines, "SetMasterSessionIndex(3)"));
    EXPECT_TRUE(AnyLineHas(lines, "GetOrCreateControllerProxy(-1) switch to proxy index=3"));
    // Indexes 4 to 10 add seven proxies to the re-keyed one, which makes eight.
    for (qInt32 iIndex = 4; iIndex < 11; ++iIndex)
        EXPECT_NE(pTracking->GetOrCreateControllerProxy(iIndex), nullptr) << iIndex;
    EXPECT_EQ(pTracking->GetProxyCount(), 8u);
    EXPECT_EQ(pTracking->GetOrCreateControllerProxy(11), nullptr) << "the ninth controller";
    EXPECT_EQ(pTracking->GetProxyCount(), 8u);
}

TEST_F(TrackingTest, NeitherThePasswordNorTheAccessKeyIsLogged)
{
    EventLog::GetInstance()->SetThreshold(1);
    // With traces masked out, the absence checks at the end could pass merely because nothing was
    // written.
    TraceLog::GetInstance()->SetMask(TRACE_ALL);
    EXPECT_FALSE(CreateTracking("key-0123456789")) << "no password configured";
    EXPECT_EQ(Tracking::GetInstance()->GetState(), Tracking::STATE_NOT_INITIALIZED);
    std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(AnyLineHas(lines, "no tracking password is configured"));

    SetTrackingPassword("pw-secret-42");
    ASSERT_TRUE(CreateTracking("key-0123456789"));
    EXPECT_STREQ(AccessKey::Get().CStr(), "key-0123456789");
    Tracking* pTracking = Tracking::GetInstance();
    EXPECT_EQ(pTracking->GetState(), Tracking::STATE_INIT);
    // The period is read afresh on each turn because it grows while no configuration is found.
    for (int i = 0; i < 4; ++i)
        RunPeriod(pTracking->GetMonitorPeriod());
    ASSERT_TRUE(pTracking->SendTag("RaceStart", "a=1", 0));
    // Destroyed before the log is taken, so lines written while the queued tag is being ended are
    // searched too.
    Tracking::Destroy();
    lines = m_log.take();
    // The key's length may appear, 4 + 10 = 14 characters, but not its text.
    EXPECT_TRUE(AnyLineHas(lines, "Tracking create, access key=(14 bytes)"));
    EXPECT_FALSE(AnyLineHas(lines, "pw-secret-42"));
    EXPECT_FALSE(AnyLineHas(lines, "key-0123456789"));
}

} // namespace
} // namespace gmtest
