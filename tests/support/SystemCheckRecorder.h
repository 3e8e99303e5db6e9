#pragma once

// Installs itself as the online SDK's system-check hook for its life. Every failed check is
// recorded and answered with 0, so the SDK goes on; take() hands the recorded expressions to the
// test, and any check still untaken at the end fails the test.

#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

class SystemCheckRecorder {
public:
    SystemCheckRecorder()
    {
        s_current = this;
        m_previous = Vexmar::SetSystemCheckHook(&onCheck);
    }
    ~SystemCheckRecorder()
    {
        Vexmar::SetSystemCheckHook(m_previous);
        s_current = nullptr;
        for (const std::string& check : m_checks)
            ADD_FAILURE() << "unexpected system check: " << check;
    }
    SystemCheckRecorder(const SystemCheckRecorder&) = delete;
    SystemCheckRecorder& operator=(const SystemCheckRecorder&) = delete;

    // The expressions of the checks failed since the last take, in order.
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> checks;
        checks.swap(m_checks);
        return checks;
    }

    // Runs inside the hook, on the failing thread, after the check is recorded.
    void onEachCheck(std::function<void(const std::string&)> action) { m_action = std::move(action); }

private:
    static int onCheck(const char* expression, const char*, int)
    {
        SystemCheckRecorder* self = s_current;
        {
            const std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_checks.emplace_back(expression);
        }
        if (self->m_action)
            self->m_action(expression);
        return 0;
    }

    static inline SystemCheckRecorder* s_current = nullptr;
    std::mutex m_mutex;
    std::vector<std::string> m_checks;
    std::function<void(const std::string&)> m_action;
    Vexmar::SystemCheckHook m_previous = nullptr;
};

} // namespace zvtest
