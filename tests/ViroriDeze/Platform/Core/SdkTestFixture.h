#pragma once

#include "ViroriDeze/Platform/Core/BandwidthCounter.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/ProfilingUnit.h"
#include "ViroriDeze/Platform/Core/StackTracer.h"
#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/ThreadVariableBase.h"

#include "tests/support/SdkLogLines.h"
#include "tests/support/SystemCheckRecorder.h"

#include <gtest/gtest.h>

namespace vxtest {

// The SDK's process-wide platform objects, started in the order of its start-up and stopped in
// reverse.
class SdkModules {
public:
    SdkModules()
    {
        Vexmar::ThreadVariableBase::StartUpRegistry();
        Vexmar::ObjectThreadRoot::StartUp();
        Vexmar::SystemError::StartUp();
        Vexmar::BandwidthCounter::StartUp();
        Vexmar::PerfCounter::StartUp();
        Vexmar::StackTracer::StartUp();
        Vexmar::ProfilingUnit::StartUp();
    }
    ~SdkModules()
    {
        Vexmar::ProfilingUnit::ShutDown();
        Vexmar::StackTracer::ShutDown();
        Vexmar::PerfCounter::ShutDown();
        Vexmar::BandwidthCounter::ShutDown();
        Vexmar::SystemError::ShutDown();
        Vexmar::ObjectThreadRoot::ShutDown();
        Vexmar::ThreadVariableBase::ShutDownRegistry();
    }
    SdkModules(const SdkModules&) = delete;
    SdkModules& operator=(const SdkModules&) = delete;
};

// The SDK's logs started and captured, its system checks recorded, and its platform objects made.
class SdkTest : public testing::Test {
protected:
    zvtest::SdkLogLines m_log;
    zvtest::SystemCheckRecorder m_checks;
    SdkModules m_modules;
};

} // namespace vxtest
