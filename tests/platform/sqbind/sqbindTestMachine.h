#pragma once

#include "tests/platform/sqvm/sqvmTestMachine.h"

#include <string>

namespace sqbindtest {

// A machine whose runs answer with their printed text, or "error: <text>".
struct EvalMachine : sqvmtest::TestMachine {
    std::string eval(const std::string& script) {
        m_out.clear();
        if (!run(script)) return "error: " + m_error;
        return m_out;
    }
};

} // namespace sqbindtest
