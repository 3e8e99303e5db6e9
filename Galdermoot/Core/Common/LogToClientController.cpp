/*
 * Forwards the start and end of a request to one optional, process-wide controller. The pointer is
 * atomic because SetInstance changes it without the system lock that the two hooks take.
 */
#include "Galdermoot/Core/Common/LogToClientController.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include <atomic>

namespace Vexmar {

namespace {
std::atomic<LogToClientController*> s_pInstance{nullptr};
} // namespace

LogToClientController* LogToClientController::GetInstance() { return s_pInstance.load(); }

void LogToClientController::SetInstance(LogToClientController* pController) { s_pInstance.store(pController); }

void LogToClientController::RequestBegins()
{
    ScopedOptionalCS lock(CurrentSystemLock());
    if (LogToClientController* pController = GetInstance())
        pController->OnRequestBegins();
}

void LogToClientController::RequestEnded(EndPoint* pEndPoint)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    // Loaded once, so that the null test, the query and the call use the same controller even if
    // SetInstance runs meanwhile.
    LogToClientController* pController = GetInstance();
    if (pController != nullptr && pController->HasSomethingToSend())
        pController->OnRequestEnded(pEndPoint);
}

} // namespace Vexmar
