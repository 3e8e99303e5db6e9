#include "client-sdk/private/hovservices/core/helpers/helpers.h"

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/JobSequenceBase.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace hs {

void startJob(AsyncCallPool& pool, AsyncResultBase& result, JobSequenceBase* pJob)
{
    ErrorDetails reserved;
    {
        // One hold over both: another caller must not take the slot before the result is in progress.
        Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
        reserved = pool.reserveSlot(result);
        if (reserved.code >= 0) {
            result.startTask(pJob);
            return;
        }
    }
    pJob->Release();
    result.setToComplete(ErrorDetails(reserved.code | kErrorBase, reserved.description, __FILE__, __LINE__));
}

} // namespace hs
