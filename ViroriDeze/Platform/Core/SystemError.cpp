/*
 * Keeps the last error code and its platform number for each thread, in two ThreadVariables behind
 * one atomic pointer. Each call loads that pointer once and tests it, which is how calls outside
 * the started period become harmless.
 */
#include "ViroriDeze/Platform/Core/SystemError.h"

#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/ThreadVariable.h"

#include <atomic>

namespace Vexmar {

namespace {

struct ErrorValues {
    ThreadVariable<qUnsignedInt32> m_code{0};
    ThreadVariable<qUnsignedInt32> m_auxiliary{0};
};

std::atomic<ErrorValues*> s_pValues{nullptr};

} // namespace

void SystemError::StartUp()
{
    if (s_pValues.load(std::memory_order_acquire) == nullptr)
        s_pValues.store(qSpecialNew<ErrorValues>(), std::memory_order_release);
}

void SystemError::ShutDown()
{
    // Null is swapped in before the delete, so later calls already find the stopped state and only
    // one caller receives the old pointer.
    qSpecialDelete(s_pValues.exchange(nullptr, std::memory_order_acq_rel));
}

void SystemError::Signal(qUnsignedInt32 uiCode, qUnsignedInt32 uiAuxiliary)
{
    if (ErrorValues* values = s_pValues.load(std::memory_order_acquire)) {
        values->m_code.Set(uiCode);
        // Written even when 0, so that a number from an earlier error never stays beside a newer
        // code.
        values->m_auxiliary.Set(uiAuxiliary);
    }
}

qUnsignedInt32 SystemError::GetCode()
{
    ErrorValues* values = s_pValues.load(std::memory_order_acquire);
    return values != nullptr ? values->m_code.Get() : 0;
}

qUnsignedInt32 SystemError::GetAuxiliary()
{
    ErrorValues* values = s_pValues.load(std::memory_order_acquire);
    return values != nullptr ? values->m_auxiliary.Get() : 0;
}

} // namespace Vexmar
