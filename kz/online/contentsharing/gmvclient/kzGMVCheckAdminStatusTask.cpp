/*
 * Step 0 fails with error 25 when the active user is offline and otherwise moves on. A later step
 * answers from m_isAdmin, which nothing sets to non-zero, so the value is 0.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVCheckAdminStatusTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"

namespace kz::online {

void GMVCheckAdminStatusTask::runStep(int32_t step)
{
    if (step == 0) {
        if (!pallastre::isActiveUserOnline()) {
            m_isAdmin = 0;
            handleError(25, 0);
            return;
        }
        goOn();
        return;
    }
    m_value = m_isAdmin != 0 ? 1 : 0;
    KZ_LOG_ERROR("//TODO_UGC: GMVCheckAdminStatusTask not implemented\n");
    KZ_LOG_INFO("GMVCheckAdminStatusTask, isAdmin: %d \n", static_cast<int>(m_value));
}

} // namespace kz::online
