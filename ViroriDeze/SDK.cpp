/*
 * Starts and stops the SDK's process-wide services behind a start count, so nested users share one
 * set. The fixed call sequence in SDKStartUp is the dependency order, and SDKShutDown walks it
 * backwards. Modules register their own pairs of functions in a table, and both sequences call
 * them at their numbered step; a pair installed after the start is run on the spot.
 */
#include "ViroriDeze/SDK.h"

#include "ViroriDeze/Bridge/eallog.h"
#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CacheManager.h"
#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Core/ZLibCompression.h"
#include "ViroriDeze/Platform/Core/BandwidthCounter.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/ProfilingUnit.h"
#include "ViroriDeze/Platform/Core/StackTracer.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/ThreadVariableBase.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <atomic>

namespace Vexmar {

namespace {
// Starts not yet matched by a shutdown. The count is atomic, but it does not make a second caller
// wait until the first start has finished.
std::atomic<int> s_iStartCount{0};
SystemSetting* s_pConnectionEncoding = nullptr;
// The installed module steps, in start-up order.
struct StaticStep {
    SdkStaticStep m_eStep;
    SdkStaticFunction m_pfStartUp = nullptr;
    SdkStaticFunction m_pfShutDown = nullptr;
};
// A slot is found by its step value, so the order that counts is that of the StartStep and
// ShutDownStep calls. A new step needs an entry here and a call in both sequences.
StaticStep s_aSteps[] = {{SdkStepHttp},          {SdkStepMessages},      {SdkStepPackets},
                         {SdkStepTransportSettings}, {SdkStepSlidingWindow}, {SdkStepDispatchQueue},
                         {SdkStepRootTransport}};

// Does nothing for a step whose module has installed no function, so modules are optional.
void StartStep(SdkStaticStep eStep)
{
    for (const StaticStep& step : s_aSteps)
        if (step.m_eStep == eStep && step.m_pfStartUp != nullptr)
            step.m_pfStartUp();
}

void ShutDownStep(SdkStaticStep eStep)
{
    for (const StaticStep& step : s_aSteps)
        if (step.m_eStep == eStep && step.m_pfShutDown != nullptr)
            step.m_pfShutDown();
}
} // namespace

void SDKStartUp()
{
    // fetch_add returns the count before the call: the first start sees 0 and goes on, while a
    // second sees 1 and returns.
    if (s_iStartCount.fetch_add(1) != 0)
        return;
    EalMemInit(EAL_MEM_VERSION);                 // 1
    EalLogInit(EAL_LOG_VERSION);                 // 2
    ThreadVariableBase::StartUpRegistry();       // 3
    PseudoSingleton::StartUpContextMap();        // 4
    PerfCounter::StartUp();                      // 5
    ProfilingUnit::StartUp();                    // 6
    // 7: the water-mark registry is made on first use and kept for the process.
    EventLog::StartUp(true);                     // 8
    TraceLog::StartUp();                         // 9
    SystemSetting::StartUpList();                // 10
    SdkSwitches::CreateGlobalLock();             // 11
    Buffer::StartUpPools();                      // 12
    ObjectThreadRoot::StartUp();                 // 13
    SystemError::StartUp();                      // 14
    BandwidthCounter::StartUp();                 // 15
    StackTracer::StartUp();                      // 16
    CacheManager::StartUp();                     // 17
    ZLibCompression::StaticInitialize();         // 18: "UseFlatCompression"
    // This step runs before the clock's, so the shutdown undoes it after the clock's teardown.
    // Keep the two sequences mirrored when moving a step.
    StartStep(SdkStepHttp);                      // 19
    SystemClock::StaticInit();                   // 20
    StartStep(SdkStepMessages);                  // 21: the message pool
    StartStep(SdkStepPackets);                   // 22: the packet pools and their water marks
    StartStep(SdkStepTransportSettings);         // 23: "KeepFillingSlidingWindow", "IsKeepAliveInfinite"
    StartStep(SdkStepSlidingWindow);             // 24: the sliding window's statics
    StartStep(SdkStepDispatchQueue);             // 25: the water mark "VXUDP Dispatch Queue"
    StartStep(SdkStepRootTransport);             // 26: the default port and the drop list
    // Created last, after the setting list of step 10 exists, and deleted first in the shutdown
    // while that list is still there.
    s_pConnectionEncoding = new SystemSetting("ConnectionEncoding", 1); // 27
}

void SDKShutDown()
{
    // fetch_sub returns the count before the call. After two starts the first shutdown sees 2 and
    // returns; the second sees 1 and tears everything down. Each call must match an earlier start.
    if (s_iStartCount.fetch_sub(1) != 1)
        return;
    delete s_pConnectionEncoding;
    s_pConnectionEncoding = nullptr;
    // The steps of 26 down to 21 undo themselves here, in reverse.
    ShutDownStep(SdkStepRootTransport);
    ShutDownStep(SdkStepDispatchQueue);
    ShutDownStep(SdkStepSlidingWindow);
    ShutDownStep(SdkStepTransportSettings);
    ShutDownStep(SdkStepPackets);
    ShutDownStep(SdkStepMessages);
    SystemClock::StaticTeardown();
    ShutDownStep(SdkStepHttp);
    ZLibCompression::StaticTeardown();
    CacheManager::ShutDown();
    StackTracer::ShutDown();
    BandwidthCounter::ShutDown();
    SystemError::ShutDown();
    ObjectThreadRoot::ShutDown();
    Buffer::ShutDownPools();
    SdkSwitches::DestroyGlobalLock();
    SystemSetting::ShutDownList();
    TraceLog::ShutDown();
    EventLog::ShutDown();
    ProfilingUnit::ShutDown();
    PerfCounter::ShutDown();
    PseudoSingleton::ShutDownContextMap();
    ThreadVariableBase::ShutDownRegistry();
    // Logging and then memory go last, as they were the first two set up.
    EalLogShutdown();
    EalMemShutdown();
}

int SDKStartCount() { return s_iStartCount.load(); }

// Fills the slot of eStep once: a slot that already has a start-up function is left alone, so
// installing again neither replaces the pair nor runs it. pfStartUp must not be null, since it
// marks the slot as taken and may be called right here.
void SDKInstallStaticStep(SdkStaticStep eStep, SdkStaticFunction pfStartUp, SdkStaticFunction pfShutDown)
{
    for (StaticStep& step : s_aSteps) {
        if (step.m_eStep != eStep || step.m_pfStartUp != nullptr)
            continue;
        step.m_pfStartUp = pfStartUp;
        step.m_pfShutDown = pfShutDown;
        // The start sequence has already begun, so the function is called now. Its shutdown
        // partner still runs at its usual place in SDKShutDown.
        if (s_iStartCount.load() > 0)
            pfStartUp();
    }
}

} // namespace Vexmar
