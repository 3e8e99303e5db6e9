#pragma once

#include "platform/sqvm/sqVm.h"

#include <string>

// A machine whose printed text is collected, and a one-call compile-and-run.
namespace sqvmtest {

inline void collectPrint(sqvm::Vm& vm, const char* text) { static_cast<std::string*>(vm.hostData())->append(text); }

struct TestMachine {
    explicit TestMachine(const sqvm::VmOptions& options = sqvm::VmOptions()) : m_vm(options) {
        m_vm.setHostData(&m_out);
        m_vm.setPrintFunction(collectPrint);
        m_vm.setErrorHandlers(false);
    }

    // Compiles and runs with the root table as `this`; the text of a failure in m_error.
    bool run(const std::string& script) {
        m_error.clear();
        if (!m_vm.compileBuffer(script, "test")) {
            m_error = m_vm.lastErrorText();
            return false;
        }
        m_vm.pushRootTable();
        if (!m_vm.call(1, false)) {
            m_error = m_vm.lastErrorText();
            return false;
        }
        return true;
    }

    // The machine still works: a plain script runs and prints.
    bool healthy() {
        m_out.clear();
        return run("local t = {a = [1, 2]}; print(t.a.len() + \"ok\");") && m_out == "2ok";
    }

    sqvm::Vm m_vm;
    std::string m_out;
    std::string m_error;
};

} // namespace sqvmtest
