/*
 * A periodic job whose every run makes one Update() call on the engine it points to but does not
 * own.
 */
#include "ViroriDeze/HTTP/HTTPEngineGVJob.h"

#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

HTTPEngineGVJob::HTTPEngineGVJob(HTTPEngine* pEngine) : PeriodicJob(2, "HTTPEngineGVJob"), m_pEngine(pEngine)
{
    VX_SYSTEMCHECK(m_pEngine != NULL);
}

void HTTPEngineGVJob::Run()
{
    if (m_pEngine != nullptr)
        m_pEngine->Update();
}

} // namespace Vexmar
