/*
 * Runs the rewards requests of the game one at a time and turns their results into log lines, bit
 * masks and text for the caller. A request method hands the shared game call context and pointers
 * to this manager's own members to the client, then started marks the request as in flight. From
 * then on poll has to be called repeatedly, since it alone drives the client, counts down the
 * timeout and notices the end. While a request is in flight, further ones are refused. The mask
 * and action getters send nothing and read the lists the client already holds.
 */
#include "Source/GMVOnlineService/VelbyWin/velbywinManager.h"

#include "Source/GMVOnlineService/VelbyWin/velbywinIngame.h"

#include "kz/base/kzLogSink.h"

#include "ViroriDeze/Core/CallContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using Vexmar::CallContext;
using Vexmar::String;

namespace {

Velby::VelbyWinIngame& rewardsHolder()
{
    return Velby::VelbyWinIngame::getInstance();
}

Velby::VelbyWinIngameImp& rewardsClient()
{
    return rewardsHolder().client();
}

// A null text becomes an empty one, because the results go to %s in the log and to strlen.
const char* textOf(const String& text)
{
    return text.CStr() != nullptr ? text.CStr() : "";
}

// The longest start of the text that fits the room with its terminating zero, not cutting a
// character of more than one byte in two.
size_t fittingLength(const char* text, size_t capacity)
{
    const size_t length = std::strlen(text);
    if (length < capacity)
        return length;
    size_t cut = capacity - 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to that
    // character's first byte. For the bytes 61 C3 A9 and a capacity of 3, the cut starts at 2,
    // finds A9, and ends at 1, leaving just the "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    return cut;
}

} // namespace

VelbyWinManager::VelbyWinManager() : m_gameContext(std::make_unique<CallContext>())
{
}

// The client (and its request in flight) first: it writes into this manager's lists and outputs.
VelbyWinManager::~VelbyWinManager()
{
    Velby::VelbyWinIngame::destroyInstance();
    if (m_gameContext->GetState() == CallContext::CallInProgress)
        m_gameContext->Cancel();
}

// The text must be zero-terminated even though a length comes with it, as strlen runs over it too;
// the shortest of the three limits wins. The cleared buffer supplies the terminator, and null
// leaves the locale empty.
void VelbyWinManager::setLocale(const char* text, size_t length)
{
    std::memset(m_locale, 0, sizeof(m_locale));
    if (text == nullptr)
        return;
    const size_t count = std::min({length, sizeof(m_locale) - 1, std::strlen(text)});
    std::memcpy(m_locale, text, count);
}

void VelbyWinManager::setEnabled(Vexmar::BackEndServices* services, bool on)
{
    m_services = services;
    // The flag has to be set before VelbyClientInit, which refuses to run while it is off; a
    // failed start turns it off again.
    m_enabled = on;
    if (on && !VelbyClientInit())
        m_enabled = false;
}

// True means only that nothing has gone wrong: it is also the answer while a request is still
// running and when there is none.
bool VelbyWinManager::poll()
{
    return m_enabled && WaitForAsynchCall();
}

// Called only once the client has accepted a request. The description is kept for the log line at
// the request's end, so callers pass string literals.
void VelbyWinManager::started(int32_t kind, int32_t timeout, const char* description)
{
    m_requestKind = kind;
    m_timeout = timeout;
    m_description = description;
    m_inFlight = true;
}

bool VelbyWinManager::VelbyClientInit()
{
    if (!m_enabled || m_inFlight)
        return false;
    if (!rewardsClient().Initialize(m_gameContext.get(), m_services, m_locale, kPlatformCode, kGameCode, &m_actionCodes,
                                    &m_rewardCodes)) {
        KZ_LOG_INFO("Velby init call Failure !!!");
        return false;
    }
    // Start-up has no kind of its own and passes the current one back.
    started(m_requestKind, kInitTimeoutPolls, "Velby init Call");
    return true;
}

bool VelbyWinManager::SetActionCompleted(int32_t action)
{
    if (!m_enabled || m_inFlight)
        return false;
    const std::string code = std::to_string(action);
    // Cleared because an answer may leave them unwritten: for an action that was done before, the
    // log then shows the value 0 and not that of an earlier action.
    m_actionName = String("");
    m_actionValue = 0;
    m_alreadyDone = 0;
    if (!rewardsClient().SetActionCompleted(m_gameContext.get(), code.c_str(), &m_actionName, &m_actionValue,
                                            &m_alreadyDone)) {
        KZ_LOG_INFO("Set Actions Completed Failure !!!");
        return false;
    }
    started(KindAction, kRequestTimeoutPolls, "Set Action Completed");
    return true;
}

bool VelbyWinManager::GetVirtualCurrency()
{
    if (!m_enabled || m_inFlight)
        return false;
    m_virtualCurrency = 0;
    if (!rewardsClient().GetVirtualCurrencyUserBalance(m_gameContext.get(), &m_virtualCurrency)) {
        KZ_LOG_INFO("Get Virtual Currency Failure !!!");
        return false;
    }
    started(KindVirtualCurrency, kRequestTimeoutPolls, "Get Virtual Currency Completed");
    return true;
}

bool VelbyWinManager::GetSectionInfos()
{
    if (!m_enabled || m_inFlight)
        return false;
    // The list is made once and then kept, since the client holds a pointer to it until the answer
    // has arrived.
    if (!m_sections)
        m_sections = std::make_unique<std::list<Vexmar::VelbySection>>();
    m_sections->clear();
    if (!rewardsClient().GetSectionsByKey(m_gameContext.get(), kSectionKey, m_sections.get())) {
        KZ_LOG_INFO("Get section infos Failure !!!");
        return false;
    }
    started(KindSections, kRequestTimeoutPolls, "Get section infos Completed");
    return true;
}

// Bit n stands for the action code n + 1, so a mask of 5 (bits 0 and 2) sends the codes "1" and
// "3".
bool VelbyWinManager::SetActionsCompleted(uint32_t mask)
{
    if (!m_enabled || m_inFlight)
        return false;
    m_sentCodes.clear();
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((mask & (1u << bit)) != 0)
            m_sentCodes.push_back(String(std::to_string(bit + 1).c_str()));
    }
    Velby::VelbyWinIngameImp& client = rewardsClient();
    const bool accepted = client.SetActionsList(m_gameContext.get(), &m_sentCodes);
    // The client took the sent codes as its action list, so the manager's own list goes back
    // whether or not the request was accepted.
    client.setActionCodes(&m_actionCodes);
    if (!accepted) {
        KZ_LOG_INFO("Set Actions Completed Failure !!!");
        return false;
    }
    // Without this the next poll would find the state left by the previous request and report that
    // as this one's result.
    m_gameContext->StartCall();
    // Nothing to send: done at once, reported by the next poll.
    if (client.getState() != Velby::VelbyWinIngameImp::StateSetActionsList)
        m_gameContext->SetSuccess(Vexmar::QResult::Success, __FILE__, __LINE__);
    started(KindActionsList, kRequestTimeoutPolls, "Set Actions Completed");
    return true;
}

// Empties the list as it logs; the reference to the front entry is valid only until pop_front.
void VelbyWinManager::logSections()
{
    if (!m_sections)
        return;
    while (!m_sections->empty()) {
        const Vexmar::VelbySection& section = m_sections->front();
        KZ_LOG_INFO("Section Name : %s\nSection Key : %s\ngame code : %s\nplatform code : %s\nSection type : %s\nmenu "
                    "type name : %s\n",
                    textOf(section.m_sectionName), textOf(section.m_sectionKey), textOf(section.m_gameCode),
                    textOf(section.m_platformCode), textOf(section.m_sectionType), textOf(section.m_menuTypeName));
        m_sections->pop_front();
    }
}

// The state is read before the client is updated, so an ended request is reported once and then
// cleared.
bool VelbyWinManager::WaitForAsynchCall()
{
    if (!m_inFlight)
        return true;
    switch (m_gameContext->GetState()) {
    case CallContext::CallSuccess:
        m_inFlight = false;
        KZ_LOG_INFO("%s successful !!!\n", m_description);
        if (m_requestKind == KindAction)
            KZ_LOG_INFO("Action Name : %s\nAction Value : %d\n", textOf(m_actionName), m_actionValue);
        else if (m_requestKind == KindVirtualCurrency)
            KZ_LOG_INFO("user virtual currency : %d\n", static_cast<int32_t>(m_virtualCurrency));
        else if (m_requestKind == KindSections)
            logSections();
        m_requestKind = KindNone;
        return true;
    case CallContext::CallFailure:
        m_inFlight = false;
        KZ_LOG_INFO("%s completed with error:: 0x%x\n", m_description,
                    static_cast<unsigned>(m_gameContext->GetOutcome().GetReturnCode()));
        m_requestKind = KindNone;
        return false;
    case CallContext::CallCancelled:
        m_inFlight = false;
        KZ_LOG_INFO("%s failed for unknown reason !!!\n", m_description);
        return false;
    default:
        break;
    }
    Velby::VelbyWinIngameImp& client = rewardsClient();
    // The timeout counts polls, not time. With m_timeout at 2, two polls update and count down,
    // and a third updates once more before cancelling if the call is still in progress.
    client.update();
    // A request that ended in this very update is reported by the next poll.
    if (m_timeout > 0 || m_gameContext->GetState() != CallContext::CallInProgress) {
        if (m_timeout > 0)
            --m_timeout;
        return true;
    }
    m_gameContext->Cancel();
    KZ_LOG_INFO("%s exceeded timeout!!!\n", m_description);
    m_inFlight = false;
    m_requestKind = KindNone;
    // The client sees the cancellation now, not when a later request shares the game context.
    client.update();
    return false;
}

// Positions 0 and 3 give 1 | 8 = 9, and a repeated position changes nothing. The mask stays 0 on
// every false return, which includes an empty list, because the bits are gathered in a local
// first.
bool VelbyWinManager::maskOf(const std::vector<int32_t>& positions, const char* corruptText, uint32_t& mask) const
{
    mask = 0;
    if (!m_enabled || positions.empty() || positions.size() > 32)
        return false;
    uint32_t bits = 0;
    for (const int32_t position : positions) {
        if (position < 0 || position > 32) {
            KZ_LOG_INFO("%s", corruptText);
            return false;
        }
        bits |= 1u << (static_cast<uint32_t>(position) & 31u);
    }
    mask = bits;
    return true;
}

bool VelbyWinManager::GetActionsCompleted(uint32_t& mask)
{
    return maskOf(rewardsHolder().getCompletedActions(), "Get Actions Completed Failure (data corrupt)!!!", mask);
}

bool VelbyWinManager::GetRewardsPurchased(uint32_t& mask)
{
    return maskOf(rewardsHolder().getPurchasedRewards(), "Get Rewards Purchased Failure (data corrupt)!!!", mask);
}

// The index is a position in the client's name and value lists, which are separate vectors and so
// are both checked. On false neither output is touched; a capacity of 1 yields an empty text.
bool VelbyWinManager::getActionInfo(int32_t index, char* text, size_t capacity, int32_t& value)
{
    if (!m_enabled || text == nullptr || capacity == 0 || index < 0)
        return false;
    const std::vector<String>& names = rewardsHolder().getActionNames();
    const std::vector<int32_t>& values = rewardsHolder().getActionValues();
    const auto at = static_cast<size_t>(index);
    if (at >= names.size() || at >= values.size())
        return false;
    const char* name = textOf(names[at]);
    const size_t length = fittingLength(name, capacity);
    std::memcpy(text, name, length);
    text[length] = '\0';
    value = values[at];
    return true;
}
