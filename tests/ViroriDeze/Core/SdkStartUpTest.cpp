#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/PseudoGlobalVariable.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SingleThreadCallPolicy.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

#include "tests/support/SdkSession.h"

#include <thread>

namespace {

using namespace Vexmar;
using SdkStartUpTest = zvtest::SingleThreadedSdkTest;

TEST(SdkStartCount, OnlyTheFirstStartCreatesAndOnlyTheLastShutdownDestroys)
{
    zvtest::SdkLogLines log;
    SDKStartUp();
    ASSERT_NE(SystemSetting::GetList(), nullptr);
    SystemSetting* encoding = SystemSetting::Find("ConnectionEncoding");
    ASSERT_NE(encoding, nullptr);
    EXPECT_EQ(encoding->GetValue(), 1u);
    CriticalSection* globalLock = SdkSwitches::GlobalLock();
    ASSERT_NE(globalLock, nullptr);

    SDKStartUp();
    EXPECT_EQ(SDKStartCount(), 2);
    EXPECT_EQ(SdkSwitches::GlobalLock(), globalLock);
    EXPECT_EQ(SystemSetting::Find("ConnectionEncoding"), encoding);

    SDKShutDown();
    EXPECT_EQ(SdkSwitches::GlobalLock(), globalLock);
    EXPECT_NE(SystemSetting::GetList(), nullptr);

    SDKShutDown();
    EXPECT_EQ(SDKStartCount(), 0);
    EXPECT_EQ(SdkSwitches::GlobalLock(), nullptr);
    EXPECT_EQ(SystemSetting::GetList(), nullptr);
}

TEST_F(SdkStartUpTest, ASettingOfAKnownNameGivesTheEarlierOneItsValue)
{
    SystemSetting first("UseDistinctPortForStreamManager", 0);
    SystemSetting other("Other", 7);
    {
        SystemSetting second("UseDistinctPortForStreamManager", 5);
        EXPECT_EQ(first.GetValue(), 5u);
        EXPECT_EQ(second.GetValue(), 5u);
        EXPECT_EQ(other.GetValue(), 7u);
        EXPECT_EQ(first.GetFlag(), 0);
    }
    // The later one has left the list; the earlier keeps the value it was given.
    EXPECT_EQ(SystemSetting::Find("UseDistinctPortForStreamManager"), &first);
    EXPECT_EQ(first.GetValue(), 5u);
    SystemSetting unnamed(nullptr, 3);
    SystemSetting empty("", 4);
    EXPECT_EQ(unnamed.GetValue(), 4u);
}

TEST_F(SdkStartUpTest, PseudoGlobalsJoinAndLeaveTheListAndHoldOnlyTheirContextZeroValue)
{
    const qUnsignedInt32 before = PseudoGlobalVariableList::GetNbVariables();
    auto* port = new PseudoGlobalVariable<qUnsignedInt16>(3074);
    {
        PseudoGlobalVariable<qUnsignedInt32> window(5000);
        EXPECT_EQ(PseudoGlobalVariableList::GetNbVariables(), before + 2);
        EXPECT_FALSE(port->HasContextArray());
        EXPECT_EQ(port->GetCurrent(), 3074);
        port->GetCurrent() = 1;
        port->ResetContext(0);
        EXPECT_EQ(port->Get(0), 3074);
        EXPECT_EQ(window.Get(0), 5000u);
    }
    // Removing the tail, then the head, leaves the list as it was.
    EXPECT_EQ(PseudoGlobalVariableList::GetNbVariables(), before + 1);
    delete port;
    EXPECT_EQ(PseudoGlobalVariableList::GetNbVariables(), before);

    PseudoGlobalVariable<qUnsignedInt32> value(1);
    value.Get(1);
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"icInstanceContext < s_uiNbOfExtraContexts",
                                                         "m_pValueInContextList != NULL"}));
}

TEST_F(SdkStartUpTest, WithContextsDisabledEveryThreadSeesContextZero)
{
    qInstanceContext seen = 99;
    std::thread other([&] { seen = PseudoSingleton::GetCurrentContext(); });
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(PseudoSingleton::GetCurrentContext(), 0u);

    EXPECT_FALSE(PseudoSingleton::SetCurrentContext(1));
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Eu);
    EXPECT_TRUE(PseudoSingleton::IsValidContext(0));
    EXPECT_FALSE(PseudoSingleton::IsValidContext(1));
    EXPECT_EQ(PseudoSingleton::GetNbExtraContexts(), 0u);
}

TEST_F(SdkStartUpTest, AContextBeyondTheTableFailsItsCheck)
{
    EXPECT_EQ(InstanceTable::GetInstance(InstanceTypeCore, 2), InstanceTable::kInvalidInstance);
    EXPECT_EQ(SystemError::GetCode(), 0xE0000003u);
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"m_pvContextVector != NULL",
                                                         "icInstanceContext < m_pvContextVector->size()"}));
}

TEST_F(SdkStartUpTest, InstantiationContextSlotsRefuseBadTypesAndTakenSlots)
{
    InstantiationContext context;
    PseudoSingleton a, b;
    EXPECT_FALSE(context.Register(&a, 12));
    EXPECT_EQ(SystemError::GetCode(), 0xE0000003u);
    EXPECT_TRUE(context.Register(&a, 5));
    EXPECT_FALSE(context.Register(&b, 5));
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Fu);
    EXPECT_TRUE(context.Unregister(&a, 5));
    EXPECT_EQ(context.Get(5), nullptr);
}

TEST_F(SdkStartUpTest, ASecondAcquisitionSharesTheCore)
{
    EXPECT_EQ(Core::_GetInstance(), nullptr);
    Core* first = Core::AcquireCore();
    Core* second = Core::AcquireCore();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(Core::_GetInstance(), first);
    EXPECT_EQ(Scheduler::GetInstance(), first->GetScheduler());
    // Single-threaded: no worker, and every lock operation is skipped.
    EXPECT_FALSE(first->GetScheduler()->WorkerThreadIsRunning());
    EXPECT_TRUE(MutexPrimitive::IsSingleThreaded());
    Core::ReleaseCore();
    EXPECT_EQ(first->GetRefCount(), 1);
    Core::ReleaseCore();
    EXPECT_EQ(Core::_GetInstance(), nullptr);
    EXPECT_EQ(Scheduler::GetInstance(), nullptr);
}

TEST_F(SdkStartUpTest, TheCallPolicyAdmitsOneThreadToItsDepth)
{
    SingleThreadCallPolicy policy;
    policy.Enter();
    EXPECT_EQ(policy.GetCurrentThread(), ObjectThreadRoot::GetCurrentThreadID());
    policy.Enter();
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"m_uiCurrentRecursionLevel<=m_uiMaximumRecursionLevel"});
    policy.Leave();
    std::thread other([&] { policy.Enter(); });
    other.join();
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"ObjectThreadRoot::GetCurrentThreadID()==m_uiCurrentThread",
                                                         "m_uiCurrentRecursionLevel<=m_uiMaximumRecursionLevel"}));
    policy.Leave();
    policy.Leave();
    EXPECT_EQ(policy.GetCurrentThread(), 0u);
    EXPECT_EQ(policy.GetCurrentRecursionLevel(), 0u);
}

} // namespace
