/*
 * Sends a star rating to the content service as one queued call in step 0; a later step makes the
 * content id the task's value.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVRateContentTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"

namespace kz::online {

// The rating is kept scaled: 4 stars become 80, and runStep divides by 20 again only for the log.
GMVRateContentTask::GMVRateContentTask(uint64_t contentId, int32_t rating)
    : GMVPallastreStepTask(15, 2, 3), m_contentId(contentId), m_rating(rating * 20)
{
}

void GMVRateContentTask::runStep(int32_t step)
{
    if (step == 0) {
        KZ_LOG_INFO("Rate track, ugcid: %lld, score: %d \n", static_cast<long long>(m_contentId),
                    static_cast<int>(m_rating / 20));
        if (GMVUserGeneratedContentService* service = ugcService())
            service->rateUserTrack(
            m_contentId, m_rating, &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
        return;
    }
    KZ_LOG_INFO("Rating succesful \n");
    m_value = m_contentId;
}

} // namespace kz::online
