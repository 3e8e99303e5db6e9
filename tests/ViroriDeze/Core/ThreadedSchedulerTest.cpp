#include "SchedulerTestJobs.h"

#include "ViroriDeze/Core/WorkerThreads.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"

#include <future>
#include <thread>

namespace {

using namespace Vexmar;
using ThreadedSchedulerTest = zvtest::ThreadedSdkTest;

TEST_F(ThreadedSchedulerTest, AJobQueuedFromAnotherThreadRunsOnTheWorkerAndStoppingJoinsIt)
{
    Core* core = Core::AcquireCore();
    Scheduler* scheduler = core->GetScheduler();
    ASSERT_TRUE(scheduler->WorkerThreadIsRunning());
    EXPECT_FALSE(MutexPrimitive::IsSingleThreaded());
    EXPECT_EQ(scheduler->GetWorkerThreads().GetNbThreads(), 1u);

    std::vector<std::string> runs;
    std::promise<std::string> ranOn;
    std::thread producer([&] {
        scheduler->Queue(new vxtest::ScriptedJob("remote", runs, [&](vxtest::ScriptedJob&) {
            ObjectThreadRoot* thread = ObjectThreadRoot::GetCurrentThread();
            ranOn.set_value(thread != nullptr ? thread->GetName().CStr() : "");
        }));
    });
    producer.join();
    EXPECT_EQ(ranOn.get_future().get(), "WorkerThread # 1");

    Core::ReleaseCore();
    EXPECT_EQ(Core::_GetInstance(), nullptr);
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), 0u);
}

TEST_F(ThreadedSchedulerTest, WorkersStartOnlyWhenStoppedAndStopOnlyWhenRunning)
{
    Core* core = Core::AcquireCore();
    WorkerThreads& workers = core->GetScheduler()->GetWorkerThreads();
    EXPECT_FALSE(workers.Start(1));
    EXPECT_TRUE(workers.Stop());
    EXPECT_EQ(workers.GetState(), WorkerThreads::Stopped);
    EXPECT_FALSE(workers.Stop());
    EXPECT_TRUE(workers.Start(1));
    EXPECT_EQ(workers.GetNbThreads(), 1u);
    Core::ReleaseCore();
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), 0u);
}

} // namespace
