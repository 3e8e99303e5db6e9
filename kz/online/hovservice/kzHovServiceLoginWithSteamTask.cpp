/*
 * Reads a Steam log-in answer into a session token and an account id, reports them and gives the
 * auth ticket back. readAnswer fills the two members, report passes them on only on success, and
 * finish cancels the ticket.
 */
#include "kz/online/hovservice/kzHovServiceLoginWithSteamTask.h"

#include "kz/online/hovservice/kzHovServiceHelper.h"

#include "client-sdk/private/hovservices/json/Base64.h"

#include "platform/steam/steamUser.h"

#include <cstdint>
#include <vector>

namespace kz::online {

bool HovServiceLoginWithSteamTask::readAnswer(const hs::HttpResponse& response, std::string& description)
{
    const hs::JsonValue root(response.body);
    const std::optional<hs::JsonValue> answer = rootMember(root, "LogInResult", false, description);
    if (!answer)
        return false;
    const std::optional<hs::JsonValue> token = hovServiceHelper::findMember(*answer, "Token");
    if (token && token->isArray()) {
        // One byte per element; the numbers fill the buffer from its start.
        const std::vector<hs::JsonValue> elements = token->getChildren();
        std::vector<std::uint8_t> bytes(elements.size(), 0);
        std::size_t filled = 0;
        // The mask keeps the low eight bits, so 200 and -56 both give byte 200.
        for (const hs::JsonValue& element : elements)
            if (element.isNumber())
                bytes[filled++] = static_cast<std::uint8_t>(element.getInt() & 0xFF);
        m_token = hs::base64Encode(bytes.data(), bytes.size()).CStr();
    }
    // The account is optional: without it, m_velbyId stays empty and the answer still counts as
    // read.
    const std::optional<hs::JsonValue> account = hovServiceHelper::findMember(*answer, "HovAccount");
    if (account && account->isObject()) {
        const std::optional<hs::JsonValue> id = hovServiceHelper::findMember(*account, "Id");
        if (id && id->isString())
            m_velbyId = id->getString().CStr();
    }
    return true;
}

void HovServiceLoginWithSteamTask::report(bool ok, int32_t code, const std::string& description)
{
    // A failed outcome hands out empty strings, even if readAnswer has already filled the members.
    static const std::string kNone;
    if (m_callback != nullptr)
        m_callback->OnTaskDone(m_taskId, ok, code, description, ok ? m_token : kNone, ok ? m_velbyId : kNone);
}

void HovServiceLoginWithSteamTask::finish()
{
    // Zero means no ticket or one already cancelled, so a second call does nothing.
    if (m_ticketHandle == 0)
        return;
    platform::steam::SteamUser::cancelAuthTicket(m_ticketHandle);
    m_ticketHandle = 0;
}

} // namespace kz::online
