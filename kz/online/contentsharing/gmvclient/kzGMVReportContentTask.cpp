/*
 * Queues a report with its flag as one service call in step 0; a later step makes the content id
 * the task's value.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVReportContentTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"

namespace kz::online {

GMVReportContentTask::GMVReportContentTask(uint64_t contentId, int32_t flag)
    : GMVPallastreStepTask(15, 2, 3), m_contentId(contentId), m_flag(flag)
{
}

void GMVReportContentTask::runStep(int32_t step)
{
    if (step == 0) {
        KZ_LOG_INFO("Report offensive track, ugcid: %lld, flag: %d \n", static_cast<long long>(m_contentId),
                    static_cast<int>(m_flag));
        // Flag 0, which flagForReason gives for a reason such as 7, ends here before a call is
        // begun or queued; negative flags such as -1 go on to the service.
        if (m_flag == 0) {
            handleError(errorCodeFor(m_state), 2);
            return;
        }
        if (GMVUserGeneratedContentService* service = ugcService())
            service->reportOffensiveTrack(
            m_contentId, m_flag, &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
        return;
    }
    KZ_LOG_INFO("Report offensive track succesful \n");
    m_value = m_contentId;
}

} // namespace kz::online
