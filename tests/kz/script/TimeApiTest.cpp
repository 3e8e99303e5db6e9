/*
 * Checks the script clock functions: getSystemTime gives milliseconds and getSystemTimeMicros
 * microseconds, both cut to a signed 32-bit integer.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using kz::SquirrelVirtualMachine;
using scripttest::evaluate;
using scripttest::ScriptFiles;

// Set by the test before each run and read through injectedClock.
uint64_t s_clockMicros = 0;
uint64_t injectedClock() { return s_clockMicros; }

TEST(ScriptTimeApi, ClockFunctionsKeepTheLow32Bits)
{
    ScriptFiles files;
    SquirrelVirtualMachine::Settings settings = files.settings(sqvm::Profile::Trusted);
    settings.m_engineMicroseconds = injectedClock;
    SquirrelVirtualMachine machine(settings);
    machine.registerApi();
    struct Reading {
        uint64_t m_micros;
        const char* m_expected;
    };
    // The division by 1000 comes before the cut: the last reading is 2^31 + 3 milliseconds, which
    // wraps to -2147483645. In the second, 2,160,000,000 - 2^32 = -2,134,967,296.
    const Reading readings[] = {
        {1500, "1 1500"},
        // 36 minutes: past 2^31 microseconds.
        {36ull * 60 * 1000000, "2160000 -2134967296"},
        {(1ull << 32) + 7, "4294967 7"},
        {(1ull << 31) * 1000 + 3000, "-2147483645 3000"},
    };
    for (const Reading& r : readings) {
        s_clockMicros = r.m_micros;
        EXPECT_EQ(evaluate(machine, "return getSystemTime() + \" \" + getSystemTimeMicros();"), r.m_expected) << r.m_micros;
    }
}

// Without an injected clock the values vary, so just their types are compared.
TEST(ScriptTimeApi, EngineClockByDefault)
{
    ScriptFiles files;
    SquirrelVirtualMachine machine(files.settings());
    machine.registerApi();
    EXPECT_EQ(evaluate(machine, "local a = getSystemTimeMicros(); return typeof a + \" \" + typeof getSystemTime();"), "integer integer");
}

} // namespace
