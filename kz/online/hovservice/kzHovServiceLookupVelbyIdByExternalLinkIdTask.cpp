/*
 * Matches the web services' answer to the external ids that were asked for. The constructor lists
 * each requested id with an empty account id, readAnswer fills in those the answer names, and
 * report hands over the whole list.
 */
#include "kz/online/hovservice/kzHovServiceLookupVelbyIdByExternalLinkIdTask.h"

#include "kz/online/hovservice/kzHovServiceHelper.h"

namespace kz::online {

HovServiceLookupVelbyIdByExternalLinkIdTask::HovServiceLookupVelbyIdByExternalLinkIdTask(
    kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback* callback, const hs::AsyncResult<hs::HttpResponse>& result,
    const std::vector<std::string>& externalIds)
    : HovServiceHttpTask("HovServiceLookupVelbyIdByExternalLinkIdTask", result), m_callback(callback)
{
    for (const std::string& id : externalIds)
        m_idPairs.push_back(HovServiceIdPair{id, std::string()});
}

bool HovServiceLookupVelbyIdByExternalLinkIdTask::readAnswer(const hs::HttpResponse& response, std::string& description)
{
    const hs::JsonValue root(response.body);
    const std::optional<hs::JsonValue> answers =
        rootMember(root, "LookupHovAccountIDsByExternalAccountIDsResult", true, description);
    if (!answers)
        return false;
    for (const hs::JsonValue& answer : answers->getChildren()) {
        const std::optional<hs::JsonValue> key = hovServiceHelper::findMember(answer, "Key");
        const std::optional<hs::JsonValue> value = hovServiceHelper::findMember(answer, "Value");
        // An incomplete entry is passed over without failing the answer; its id keeps an empty
        // account id.
        if (!key || !value || !key->isString() || !value->isString())
            continue;
        const std::string externalId = key->getString().CStr();
        const std::string velbyId = value->getString().CStr();
        if (externalId.empty() || velbyId.empty())
            continue;
        // The first pair with this id takes the value, and an id that was not requested is
        // dropped. If the answer names an id twice, the later value replaces the earlier one.
        for (HovServiceIdPair& pair : m_idPairs) {
            if (pair.externalId == externalId) {
                pair.velbyId = velbyId;
                break;
            }
        }
    }
    return true;
}

void HovServiceLookupVelbyIdByExternalLinkIdTask::report(bool ok, int32_t code, const std::string& description)
{
    // The pairs are passed on failure too, so the callback has to look at ok first.
    if (m_callback != nullptr)
        m_callback->OnTaskDone(m_taskId, ok, code, description, m_idPairs);
}

} // namespace kz::online
