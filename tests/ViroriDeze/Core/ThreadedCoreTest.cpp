#include "SchedulerTestJobs.h"

#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace Vexmar;
using namespace std::chrono_literals;
using zvtest::ExpectEndsOrStop;
using zvtest::SeenWithin;

// A job that holds the system lock on the worker until the test lets it go.
class HeldJob {
public:
    explicit HeldJob(Scheduler* scheduler, std::function<void()> then = {})
    {
        scheduler->Queue(new vxtest::ScriptedJob("held", m_runs, [this, then](vxtest::ScriptedJob&) {
            m_started.set_value();
            m_go.get_future().wait();
            if (then)
                then();
        }));
        m_started.get_future().wait();
    }
    // A test that stops early lets the job go, so that the teardown ends.
    ~HeldJob() { Go(); }
    HeldJob(const HeldJob&) = delete;
    HeldJob& operator=(const HeldJob&) = delete;
    void Go()
    {
        if (!m_bGone.exchange(true))
            m_go.set_value();
    }

private:
    std::atomic<bool> m_bGone{false};
    std::vector<std::string> m_runs;
    std::promise<void> m_started;
    std::promise<void> m_go;
};

using ThreadedCoreTest = zvtest::ThreadedSdkTest;

// The last release tears the Core down while a job on its worker, under the system lock, takes the
// global lock (as a log-in that makes the client core does): the teardown waits for the job, and
// the job is not kept waiting by a release holding the global lock.
TEST_F(ThreadedCoreTest, TheLastReleaseEndsWhileAJobTakesTheGlobalLockUnderTheSystemLock)
{
    Core* core = Core::AcquireCore();
    ASSERT_TRUE(core->GetScheduler()->WorkerThreadIsRunning());
    CriticalSection* global = SdkSwitches::GlobalLock();
    ASSERT_NE(global, nullptr);
    std::atomic<bool> bJobEnded{false};
    HeldJob job(core->GetScheduler(), [&] {
        // Give a release that holds the global lock the time to take it.
        SeenWithin(1000ms, [&] { return global->GetOwnerThread() != CriticalSection::kNoOwner; });
        EXPECT_TRUE(PseudoSingleton::IsValidContext(0));
        bJobEnded = true;
    });

    std::promise<void> released;
    std::future<void> releaseEnded = released.get_future();
    std::thread releaser([&] {
        Core::ReleaseCore();
        released.set_value();
    });
    job.Go();
    ExpectEndsOrStop(releaseEnded, "the last release");
    releaser.join();
    EXPECT_TRUE(bJobEnded);
    EXPECT_EQ(Core::_GetInstance(), nullptr);
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), 0u);
    for (const std::string& check : m_checks.take())
        ADD_FAILURE() << "system check: " << check;
}

// An acquisition while the context's Core is torn down on another thread waits for the teardown,
// then makes a new Core in its place; the dying one is neither handed out nor doubled.
TEST_F(ThreadedCoreTest, AnAcquisitionDuringATeardownWaitsForItAndMakesANewCore)
{
    Core* dying = Core::AcquireCore();
    auto job = std::make_unique<HeldJob>(dying->GetScheduler());

    std::promise<void> released;
    std::future<void> releaseEnded = released.get_future();
    std::thread releaser([&] {
        Core::ReleaseCore();
        released.set_value();
    });
    // The teardown has begun (the Core is no longer handed out) and waits for the held job.
    ASSERT_TRUE(SeenWithin(20000ms, [] { return Core::_GetInstance() == nullptr; }));
    EXPECT_NE(PseudoSingleton::GetCurrentInstance(InstanceTypeCore), nullptr);

    std::promise<Core*> acquired;
    std::future<Core*> acquiredCore = acquired.get_future();
    std::thread acquirer([&] { acquired.set_value(Core::AcquireCore()); });
    EXPECT_EQ(acquiredCore.wait_for(200ms), std::future_status::timeout) << "acquired beside a dying Core";
    job->Go();
    ExpectEndsOrStop(releaseEnded, "the last release");
    releaser.join();
    acquirer.join();

    Core* fresh = acquiredCore.get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Core::_GetInstance(), fresh);
    EXPECT_EQ(fresh->GetRefCount(), 1);
    EXPECT_TRUE(fresh->GetScheduler()->WorkerThreadIsRunning());
    Core::ReleaseCore();
    EXPECT_EQ(Core::_GetInstance(), nullptr);
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), 0u);
    for (const std::string& check : m_checks.take())
        ADD_FAILURE() << "system check: " << check;
}

} // namespace
