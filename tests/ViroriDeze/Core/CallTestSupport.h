/*
 * Gives the call tests a log search, a context that records its own end, and a fixture that
 * reaches the core's call register under the system lock.
 */
#pragma once

#include "SchedulerTestJobs.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vxtest {

// Matches part of a line, so a prefix such as the level does not matter. An empty list gives
// false.
inline bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A call context that notes when its callbacks are done and when it is destroyed.
class TracedContext : public Vexmar::CallContext {
public:
    explicit TracedContext(std::vector<std::string>& events) : m_events(events) {}
    ~TracedContext() override { m_events.push_back("destroyed"); }
    void OnCallbacksDone() override { m_events.push_back("callbacks done"); }

private:
    // Written to by the destructor, so the vector must outlive the context.
    std::vector<std::string>& m_events;
};

// The scheduler fixture with the Core's call-context register at hand.
class CallTest : public SchedulerTest {
public:
    // The base fixture is constructed first, so its core already exists here.
    CallTest() : m_register(*m_pCore->GetCallContextRegister()) {}

    void CancelCallsOfConnection(Vexmar::EndPoint* pEndPoint, std::uintptr_t uiKey)
    {
        Vexmar::ScopedCS lock(m_scheduler.SystemLock());
        m_register.CancelCallsOfConnection(pEndPoint, uiKey);
    }

    // The lock ends on return; the caller must keep the context alive.
    Vexmar::CallContext* Lookup(Vexmar::qUnsignedInt32 uiCallId)
    {
        Vexmar::ScopedCS lock(m_scheduler.SystemLock());
        return m_register.GetCallContext(uiCallId);
    }

    Vexmar::CallContextRegister& m_register;
};

} // namespace vxtest
