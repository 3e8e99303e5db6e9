#pragma once

#include "tests/support/SdkLogLines.h"
#include "tests/support/SystemCheckRecorder.h"

#include <gtest/gtest.h>

namespace vxtest {

// The SDK's logs started and captured, and its system checks recorded.
class SdkTest : public testing::Test {
protected:
    zvtest::SdkLogLines m_log;
    zvtest::SystemCheckRecorder m_checks;
};

} // namespace vxtest
