/*
 * Fetches the active user's score on one track by reading the statboard with a players list of
 * one. Step 0 issues the read, onUGCSuccess keeps the score of the first row, and the last step
 * publishes it with the track's id.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVGetScoreTask.h"

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"

namespace kz::online {

void GMVGetScoreTask::runStep(int32_t step)
{
    if (step == 0) {
        // Fails before a call is counted or registered, so nothing is left in flight.
        if (!pallastre::isActiveUserOnline()) {
            handleError(19, 0);
            return;
        }
        GMVUserGeneratedContentService* service = ugcService();
        if (service == nullptr)
            return;
        // The read takes its players from the service's list, so whatever the list held must go
        // first.
        service->getPlayers().clear();
        service->getPlayers().push_back(static_cast<Vexmar::qUnsignedInt32>(pallastre::activePrincipalId()));
        service->readStatboardByPlayers(m_contentId, &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
        return;
    }
    m_value = m_contentId;
    m_value2 = m_score;
}

int32_t GMVGetScoreTask::onUGCSuccess(int32_t)
{
    GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance();
    if (service == nullptr || service->getStatboardResults().empty())
        return 0;
    const auto& rows = service->getStatboardResults().front().m_lstStatSets;
    // No row is not an error: m_score keeps its initial 0 and the task still ends as done.
    if (!rows.empty())
        m_score = rows.front().m_uiScore;
    return 0;
}

} // namespace kz::online
