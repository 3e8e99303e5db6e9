/*
 * Step 0 passes straight on, and the final step hands back the content id, which stays 0.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVCreateUgcidTask.h"

#include "kz/base/kzLogSink.h"

namespace kz::online {

void GMVCreateUgcidTask::runStep(int32_t step)
{
    if (step == 0) {
        goOn();
        return;
    }
    KZ_LOG_INFO("GMVCreateUgcidTask not implemented\n");
    m_value = m_contentId;
}

} // namespace kz::online
