/*
 * Reads the account id and the linked Steam id out of the "GetResult" object and hands them to the
 * callback. The base task's doCallback runs readAnswer first when the request succeeded, then
 * report, with the two id members carrying the values between them.
 */
#include "kz/online/hovservice/kzHovServiceGetAccountInfoTask.h"

#include "kz/online/hovservice/kzHovServiceHelper.h"

namespace kz::online {

bool HovServiceGetAccountInfoTask::readAnswer(const hs::HttpResponse& response, std::string& description)
{
    const hs::JsonValue root(response.body);
    const std::optional<hs::JsonValue> account = rootMember(root, "GetResult", false, description);
    if (!account)
        return false;
    // A missing id or account list does not fail the task; the callback then gets an empty string
    // for it.
    const std::optional<hs::JsonValue> id = hovServiceHelper::findMember(*account, "Id");
    if (id && id->isString())
        m_velbyId = id->getString().CStr();
    const std::optional<hs::JsonValue> externals = hovServiceHelper::findMember(*account, "ExternalAccounts");
    if (!externals || !externals->isArray())
        return true;
    // The last Steam account listed wins.
    for (const hs::JsonValue& external : externals->getChildren()) {
        const std::optional<hs::JsonValue> type = hovServiceHelper::findMember(external, "ExternalAccountType");
        const std::optional<hs::JsonValue> externalId = hovServiceHelper::findMember(external, "Id");
        if (!type || !type->isNumber() || type->getInt() != kSteamAccountType || !externalId || !externalId->isString())
            continue;
        const std::string steamId = externalId->getString().CStr();
        // An empty id does not replace one found earlier in the list.
        if (!steamId.empty())
            m_steamId = steamId;
    }
    return true;
}

void HovServiceGetAccountInfoTask::report(bool ok, int32_t code, const std::string& description)
{
    // Static because the callback takes the ids by reference; a failed task passes this empty
    // string for both.
    static const std::string kNone;
    if (m_callback != nullptr)
        m_callback->OnTaskDone(m_taskId, ok, code, description, ok ? m_velbyId : kNone, ok ? m_steamId : kNone);
}

} // namespace kz::online
