/*
 * Runs the game's requests to the Velby service one at a time, as a state machine that update()
 * drives. Initialize starts a chain: the account lookup, the service client's set-up, Welcome, the
 * actions, then the rewards, whose answer completes the owner's game context. The single requests
 * are accepted only in StateReady. A request resets the one shared protocol context, sends its
 * call and enters a waiting state; a later update() finds the call ended and runs that state's
 * check, which goes on with the chain or ends the game context. Output pointers of the caller are
 * kept until then, so they must outlive the request.
 */
#include "Source/GMVOnlineService/VelbyWin/velbywinIngame.h"

#include "kz/base/kzLogSink.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/HovAccountManagement/src/Client/HovAccountManagementClient.h"
#include "Galdermoot/Services/VelbyWin/src/Client/VelbyWinClient.h"

#include "ViroriDeze/Platform/Core/Result.h"

namespace Velby {

using Vexmar::CallContext;
using Vexmar::String;

namespace {

// Owned by hand: getInstance creates it and destroyInstance deletes it.
VelbyWinIngame* g_holder = nullptr;

// Gives an empty text for a null one, because "%s" and the comparisons of platform codes need a
// real pointer.
const char* textOf(const String& text)
{
    return text.CStr() != nullptr ? text.CStr() : "";
}

// "%x" takes an unsigned value, so a negative result is logged as its two's complement: -1 appears
// as 0xffffffff.
unsigned hexOf(qResult result)
{
    return static_cast<unsigned>(result);
}

} // namespace

// The state's check: what its first look logs when the owner gave the game context up, and the
// state it then goes back to; the rest is the step's own.
struct VelbyWinIngameImp::CheckStep {
    int32_t state;
    const char* name;
    const char* abandoned;
    // The account step goes back to StateNotSetUp because no service client has been bound for it
    // yet; the later steps go back to StateReady, as theirs exists.
    int32_t stateAfterAbandon;
    void (VelbyWinIngameImp::*check)();
};

// One row for each state that waits for an answer. In a state without a row, such as StateReady,
// update() does nothing, so a new waiting state needs its row here or its answer is never picked
// up.
const VelbyWinIngameImp::CheckStep VelbyWinIngameImp::kCheckSteps[] = {
    {StateGetAccount, "Velby::VelbyWinIngameImp::CheckGetAccount",
     "VelbyWinIngame, GetAccount Failed :GameCallContext is not in progress \n", StateNotSetUp,
     &VelbyWinIngameImp::CheckGetAccount},
    {StateWelcome, "Velby::VelbyWinIngameImp::CheckVelbyWelcome",
     "VelbyWinIngame, VelbyWelcome Failed : GameCallContext is not in progress \n", StateReady,
     &VelbyWinIngameImp::CheckVelbyWelcome},
    {StateSetActionsList, "Velby::VelbyWinIngameImp::CheckSetActionsList",
     "VelbyWinIngame, SetActionsList Failed : GameCallContext is not in progress \n", StateReady,
     &VelbyWinIngameImp::CheckSetActionsList},
    {StateSetAction, "Velby::VelbyWinIngameImp::CheckSetAction",
     "VelbyWinIngame, SetAction Failed :GameCallContext is not in progress \n", StateReady,
     &VelbyWinIngameImp::CheckSetAction},
    {StateGetActions, "Velby::VelbyWinIngameImp::CheckGetActions",
     "VelbyWinIngame, GetActions Failed :GameCallContext is not in progress \n", StateReady,
     &VelbyWinIngameImp::CheckGetActions},
    {StateGetRewards, "Velby::VelbyWinIngameImp::CheckGetRewards",
     "VelbyWinIngame, GetRewards Failed :GameCallContext is not in progress \n", StateReady,
     &VelbyWinIngameImp::CheckGetRewards},
    {StateVirtualCurrency, "Velby::VelbyWinIngameImp::CheckGetVirtualCurrencyUserBalance",
     "VelbyWinIngame, GetVirtualCurrencyUserBalance Failed :GameCallContext is not in progress \n", StateReady,
     &VelbyWinIngameImp::CheckGetVirtualCurrencyUserBalance},
    {StateSections, "Velby::VelbyWinIngameImp::CheckGetSectionsByKey",
     "VelbyWinIngame, GetSectionsByKey Failed :GameCallContext is not in progress \n", StateReady,
     &VelbyWinIngameImp::CheckGetSectionsByKey},
};

VelbyWinIngameImp::VelbyWinIngameImp() = default;

// The request in flight is cancelled with its context, before the service clients go.
VelbyWinIngameImp::~VelbyWinIngameImp()
{
    // Done by hand because the members are destroyed only after this body, in an order that the
    // class declaration sets.
    m_protocolContext.reset();
}

bool VelbyWinIngameImp::Initialize(CallContext* gameContext, Vexmar::BackEndServices* services, const char* locale,
                                   const char* platformCode, const char* gameCode, std::list<String>* actionCodes,
                                   std::list<String>* rewardCodes)
{
    // Everything is checked before anything is stored, so a rejected call leaves an earlier set-up
    // as it was.
    if (gameContext == nullptr || services == nullptr || locale == nullptr || platformCode == nullptr ||
        gameCode == nullptr || actionCodes == nullptr || rewardCodes == nullptr) {
        KZ_LOG_INFO("VelbyWinIngame : Initialize Failed; invalid function parameters\n");
        return false;
    }
    // The context, the services and both code lists are kept as plain pointers. Later updates read
    // them and append to the lists, so the caller must keep them alive at least until the game
    // context ends.
    m_gameContext = gameContext;
    m_services = services;
    m_locale = String(locale);
    m_platformCode = String(platformCode);
    m_gameCode = String(gameCode);
    m_actionCodes = actionCodes;
    m_rewardCodes = rewardCodes;
    // True says only that the account lookup is under way; how the chain ends is told through the
    // game context.
    return GetAccount();
}

// Makes the shared protocol context ready for the next call, creating it at first use. A call
// still in progress is cancelled before the reset, so that its answer cannot be taken for the new
// call's.
void VelbyWinIngameImp::resetProtocolContext()
{
    if (!m_protocolContext) {
        m_protocolContext = std::make_unique<Vexmar::ProtocolCallContext>();
        return;
    }
    if (m_protocolContext->GetState() == CallContext::CallInProgress)
        m_protocolContext->Cancel();
    m_protocolContext->Reset();
}

// True for a failed call as well as a successful one, so the checks that care ask
// protocolCallSucceeded next. False before the first request, when there is no context.
bool VelbyWinIngameImp::protocolCallEnded() const
{
    return m_protocolContext && CallContext::StateIsTerminal(m_protocolContext->GetState());
}

bool VelbyWinIngameImp::protocolCallSucceeded() const
{
    return m_protocolContext && m_protocolContext->GetState() == CallContext::CallSuccess;
}

// The code to hand to the owner for a call that ended without success. Such a call may still carry
// a return code of 0 or above, which would not read as an error, so it is replaced by Unknown; a
// negative code passes through unchanged.
qResult VelbyWinIngameImp::protocolFailure() const
{
    const qResult result =
        m_protocolContext ? m_protocolContext->GetOutcome().GetReturnCode() : Vexmar::QResult::Unknown;
    return result < 0 ? result : Vexmar::QResult::Unknown;
}

// Like failGameContext, does nothing unless the context is still in progress, so an outcome that
// is already set is not overwritten.
void VelbyWinIngameImp::completeGameContext()
{
    if (m_gameContext != nullptr && m_gameContext->GetState() == CallContext::CallInProgress)
        m_gameContext->SetSuccess(Vexmar::QResult::Success, __FILE__, __LINE__);
}

void VelbyWinIngameImp::failGameContext(qResult result)
{
    if (m_gameContext != nullptr && m_gameContext->GetState() == CallContext::CallInProgress)
        m_gameContext->SetFailure(result, __FILE__, __LINE__);
}

// Has to be called again and again while a request runs; one call handles at most one step. The
// game context is looked at before the protocol call, so an answer that arrives after the owner
// gave up is dropped even if it was a success.
void VelbyWinIngameImp::update()
{
    for (const CheckStep& step : kCheckSteps) {
        if (step.state != m_state)
            continue;
        if (m_gameContext == nullptr || m_gameContext->GetState() != CallContext::CallInProgress) {
            // The owner gave the request up (on its timeout, say): whatever the service still
            // answers must not reach a newer request on the same game context.
            kz::logMessage(1, 1, 2, __FILE__, step.name, __LINE__, "%s", step.abandoned);
            if (m_protocolContext && m_protocolContext->GetState() == CallContext::CallInProgress)
                m_protocolContext->Cancel();
            m_state = step.stateAfterAbandon;
            return;
        }
        if (protocolCallEnded())
            (this->*step.check)();
        // Leaves the loop even after a check that changed the state. CheckGetAccount can move on
        // to StateWelcome, whose row comes later in the table; going on would look at that new
        // call in the same pass.
        return;
    }
}

// --- The initialisation chain ---

bool VelbyWinIngameImp::GetAccount()
{
    Vexmar::Credentials* credentials = m_services->GetCredentials();
    // The client is created once but bound again for each lookup, so it uses the credentials the
    // services hold now.
    if (!m_accountClient)
        m_accountClient = std::make_unique<Vexmar::HovAccountManagementClient>();
    if (!m_accountClient->Bind(credentials)) {
        KZ_LOG_INFO("VelbyWinIngame : Bind Credentials to HovAccountManagementClient Failed \n");
        return false;
    }
    // Kept for CheckGetAccount, which looks for this id in the map that the answer fills.
    m_principalId = credentials->GetPrincipalID();
    resetProtocolContext();
    // An entry left by an earlier lookup would make an unlinked account look linked.
    m_accountMap.clear();
    if (!m_accountClient->LookupHovAccountIDsByPids(m_protocolContext.get(), {m_principalId}, &m_accountMap)) {
        KZ_LOG_INFO("VelbyWinIngame : GetAccount call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        return false;
    }
    // Only an accepted call starts the game context and enters the waiting state. After a false
    // return the state is unchanged and update() has nothing new to wait for.
    m_gameContext->StartCall();
    m_state = StateGetAccount;
    return true;
}

void VelbyWinIngameImp::CheckGetAccount()
{
    if (!protocolCallSucceeded()) {
        m_state = StateNotSetUp;
        KZ_LOG_INFO("VelbyWinIngame : GetAccount Failed \n");
        failGameContext(protocolFailure());
        return;
    }
    KZ_LOG_INFO("VelbyWinIngame : GetAccount Success \n");
    // The lookup can succeed and still hold no entry for the player. That means no linked account
    // and gets its own code, so the owner can tell it from a failed call.
    if (m_accountMap.find(m_principalId) == m_accountMap.end()) {
        m_state = StateNotSetUp;
        KZ_LOG_INFO("VelbyWinIngame : 1est party Account Not Linked to an HOV Account \n");
        failGameContext(kAccountNotLinked);
        return;
    }
    // Without the service the state stays until the next update finds the context ended.
    if (!PostInitVelbyWinIngame())
        failGameContext(kServiceNotSetUp);
}

bool VelbyWinIngameImp::PostInitVelbyWinIngame()
{
    // The service client is made only here, before the state first becomes StateReady. The request
    // methods rely on this order: they check the state and then use m_service without a null test.
    m_service = std::make_unique<Vexmar::VelbyWinClient>();
    if (!m_service->Bind(m_services->GetCredentials())) {
        m_service.reset();
        KZ_LOG_INFO("VelbyWinClient Failed to register VelbyService protocol\n");
        return false;
    }
    // Must come before the Welcome, which returns at once in any other state.
    m_state = StateReady;
    KZ_LOG_INFO("VelbyWinClient Client Initialized successfully !!!\n");
    VelbyWinIngameWelcome();
    return true;
}

bool VelbyWinIngameImp::sendWelcome()
{
    return m_service->VelbyWelcome(m_protocolContext.get(), m_locale, m_platformCode, m_gameCode, &m_actionList);
}

// Welcome is optional: when it cannot be sent, the chain goes straight on to the actions, and
// CheckVelbyWelcome does the same whatever the answer was.
void VelbyWinIngameImp::VelbyWinIngameWelcome()
{
    if (m_state != StateReady)
        return;
    m_actionList.clear();
    resetProtocolContext();
    if (!sendWelcome()) {
        KZ_LOG_INFO("VelbyWinIngame Welcome call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        GetActions();
        return;
    }
    m_gameContext->StartCall();
    m_state = StateWelcome;
}

// Welcome's own answer is not used.
void VelbyWinIngameImp::CheckVelbyWelcome()
{
    // GetActions refuses any state but StateReady. The game context stays in progress here,
    // because the chain ends only with the rewards or with a failed answer on the way.
    m_state = StateReady;
    GetActions();
}

// Sends the request for the action list and drops the results of an earlier one. It asks once,
// with a fixed offset and size; no further page is requested.
void VelbyWinIngameImp::GetActions()
{
    if (m_state != StateReady)
        return;
    m_actionList.clear();
    m_completedActions.clear();
    m_actionNames.clear();
    m_actionValues.clear();
    resetProtocolContext();
    if (!m_service->GetActions(m_protocolContext.get(), kListOffset, kListSize, String(kListOrder), m_locale,
                               m_platformCode, m_gameCode, &m_actionList)) {
        KZ_LOG_INFO("VelbyWinIngame : Get Actions call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        return;
    }
    m_state = StateGetActions;
}

void VelbyWinIngameImp::CheckGetActions()
{
    // Set before anything else: GetRewards at the end needs StateReady, and after a failure new
    // requests can be accepted again.
    m_state = StateReady;
    if (!protocolCallSucceeded()) {
        KZ_LOG_INFO("VelbyWinIngame : Get actions completed call has failed: 0x%x\n", hexOf(protocolFailure()));
        failGameContext(protocolFailure());
        return;
    }
    KZ_LOG_INFO("VelbyWinIngame : Get actions Success !!!\n");
    int32_t position = 0;
    // An action lists the platforms it exists on, and only entries with this game's platform code
    // count. With the code "A", an action listed for "A" and "B" is added once and one listed only
    // for "B" not at all. Names and values are added together, so one index fits both.
    for (const Vexmar::VelbyAction& action : m_actionList) {
        const auto value = static_cast<int32_t>(action.m_value);
        for (const Vexmar::VelbyActionPlatform& platform : action.m_platforms) {
            if (!String::AreEqual(textOf(platform.m_platformCode), textOf(m_platformCode)))
                continue;
            // Appended to the owner's list behind whatever it already holds.
            m_actionCodes->push_back(action.m_code);
            m_actionNames.push_back(action.m_name);
            m_actionValues.push_back(value);
            KZ_LOG_INFO("Action name : %s, code = %s , m_value = %d\n", textOf(action.m_name), textOf(action.m_code),
                        value);
            if (platform.m_completed) {
                m_completedActions.push_back(position);
                KZ_LOG_INFO("Action completed name : %s, code = %s , m_value = %d , index = %d\n",
                            textOf(action.m_name), textOf(action.m_code), value, position);
            }
        }
        ++position;
    }
    GetRewards();
}

// The last request of the chain, built like GetActions: old results go first, then a single call
// with the same fixed offset and size.
void VelbyWinIngameImp::GetRewards()
{
    if (m_state != StateReady)
        return;
    m_rewardList.clear();
    m_purchasedRewards.clear();
    resetProtocolContext();
    if (!m_service->GetRewards(m_protocolContext.get(), kListOffset, kListSize, String(kListOrder), m_locale,
                               m_platformCode, m_gameCode, &m_rewardList)) {
        KZ_LOG_INFO("VelbyWinIngame : Get Rewards call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        return;
    }
    m_state = StateGetRewards;
}

void VelbyWinIngameImp::CheckGetRewards()
{
    m_state = StateReady;
    if (!protocolCallSucceeded()) {
        KZ_LOG_INFO("VelbyWinIngame : Get rewards  call has failed: 0x%x\n", hexOf(protocolFailure()));
        failGameContext(protocolFailure());
        return;
    }
    KZ_LOG_INFO("VelbyWinIngame : Get rewards Success !!!\n");
    int32_t position = 0;
    // The same platform filter as for the actions; the codes go to the owner's reward list.
    for (const Vexmar::VelbyReward& reward : m_rewardList) {
        const auto value = static_cast<int32_t>(reward.m_value);
        for (const Vexmar::VelbyRewardPlatform& platform : reward.m_platforms) {
            if (!String::AreEqual(textOf(platform.m_platformCode), textOf(m_platformCode)))
                continue;
            m_rewardCodes->push_back(reward.m_code);
            KZ_LOG_INFO("Reward name : %s, code = %s , m_value = %d\n", textOf(reward.m_name), textOf(reward.m_code),
                        value);
            if (platform.m_purchased) {
                m_purchasedRewards.push_back(position);
                KZ_LOG_INFO("Reward purchased name : %s, code = %s , m_value = %d, index = %d\n", textOf(reward.m_name),
                            textOf(reward.m_code), value, position);
            }
        }
        ++position;
    }
    // The end of the chain that Initialize began: only now does the owner see success, with both
    // code lists filled.
    completeGameContext();
}

// --- Single requests ---

bool VelbyWinIngameImp::SetActionCompleted(CallContext* gameContext, const char* actionCode, String* nameOut,
                                           int32_t* valueOut, int32_t* alreadyDoneOut)
{
    if (gameContext == nullptr || actionCode == nullptr || nameOut == nullptr || valueOut == nullptr ||
        alreadyDoneOut == nullptr) {
        KZ_LOG_INFO("VelbyWinIngame : Set Action Completed Failed; invalid function parameters\n");
        return false;
    }
    // One request at a time, since the game context, the protocol context and the output pointers
    // are shared: a second request would cancel the first and redirect its results.
    if (m_state != StateReady) {
        KZ_LOG_INFO("VelbyWinIngame : Set Action Completed Failed; VelbyWinIngame is not ready\n");
        return false;
    }
    // CheckSetAction writes the value and the already-done flag through these pointers in a later
    // update(), so they must stay valid until the game context ends.
    m_actionNameOut = nameOut;
    m_actionValueOut = valueOut;
    m_alreadyDoneOut = alreadyDoneOut;
    m_gameContext = gameContext;
    resetProtocolContext();
    // Emptied so that no value of an earlier action is left in it when the new answer is read.
    m_setActionResult = Vexmar::VelbyAction();
    if (!m_service->SetActionCompleted(m_protocolContext.get(), String(actionCode), m_locale, m_platformCode,
                                       m_gameCode, &m_setActionResult)) {
        KZ_LOG_INFO("VelbyWinIngame : Set Action Completed  call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        return false;
    }
    // Not reached when the call could not be sent: the false return is then the only sign of
    // failure, and the game context is left unstarted.
    m_gameContext->StartCall();
    m_state = StateSetAction;
    return true;
}

void VelbyWinIngameImp::CheckSetAction()
{
    m_state = StateReady;
    if (!protocolCallSucceeded()) {
        KZ_LOG_INFO("VelbyWinIngame : Set Action call has failed: 0x%x\n", hexOf(protocolFailure()));
        failGameContext(protocolFailure());
        return;
    }
    KZ_LOG_INFO("VelbyWinIngame : Set Action Success !!!\n");
    // The service answers -1 for an action that was already done. A value of 20 gives the flag 0
    // and the output 20; -1 gives the flag 1 and leaves the caller's value as it was.
    const auto value = static_cast<int32_t>(m_setActionResult.m_value);
    *m_alreadyDoneOut = value == -1 ? 1 : 0;
    if (value != -1)
        *m_actionValueOut = value;
    completeGameContext();
}

bool VelbyWinIngameImp::SetActionsList(CallContext* gameContext, std::list<String>* actionCodes)
{
    if (gameContext == nullptr || actionCodes == nullptr || m_state != StateReady)
        return false;
    m_gameContext = gameContext;
    m_actionCodes = actionCodes;
    if (m_actionCodes->empty())
        return true;
    m_actionList.clear();
    resetProtocolContext();
    if (!m_service->SetActionsList(m_protocolContext.get(), *m_actionCodes, m_locale, m_platformCode, m_gameCode,
                                   &m_actionList)) {
        KZ_LOG_INFO("VelbyWinIngame : Set Actions List call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        return false;
    }
    m_state = StateSetActionsList;
    return true;
}

// Only the outcome counts here; the actions in the answer are not read.
void VelbyWinIngameImp::CheckSetActionsList()
{
    m_state = StateReady;
    if (!protocolCallSucceeded()) {
        KZ_LOG_INFO("VelbyWinIngame, SetActionsList Failed : 0x%x\n", hexOf(protocolFailure()));
        failGameContext(protocolFailure());
        return;
    }
    KZ_LOG_INFO("VelbyWinIngame : SetActionsList Success !!!\n");
    completeGameContext();
}

// The service client gets the caller's own variable to fill, with no copy in between. It must stay
// valid until the game context ends, and its value means something only after success.
bool VelbyWinIngameImp::GetVirtualCurrencyUserBalance(CallContext* gameContext, qUnsignedInt32* balanceOut)
{
    if (gameContext == nullptr || balanceOut == nullptr) {
        KZ_LOG_INFO("VelbyWinIngame : Velby Get Virtual Currency Failed; invalid function parameters\n");
        return false;
    }
    if (m_state != StateReady) {
        KZ_LOG_INFO("VelbyWinIngame : Velby Get Virtual Currency Failed; VelbyWinIngame not ready\n");
        return false;
    }
    m_gameContext = gameContext;
    m_balanceOut = balanceOut;
    resetProtocolContext();
    if (!m_service->GetVirtualCurrencyUserBalance(m_protocolContext.get(), m_platformCode, m_balanceOut)) {
        KZ_LOG_INFO("VelbyWinIngame  Get Virtual Currency call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        return false;
    }
    m_gameContext->StartCall();
    m_state = StateVirtualCurrency;
    return true;
}

// Nothing to copy, since the balance went straight to the caller; this only passes the outcome on.
void VelbyWinIngameImp::CheckGetVirtualCurrencyUserBalance()
{
    m_state = StateReady;
    if (!protocolCallSucceeded()) {
        KZ_LOG_INFO("VelbyWinIngame : Get Virtual Currency User Balance call has failed: 0x%x\n",
                    hexOf(protocolFailure()));
        failGameContext(protocolFailure());
        return;
    }
    KZ_LOG_INFO("VelbyWinIngame : Get Virtual Currency User Balance Success !!!\n");
    completeGameContext();
}

// Works like the balance request: the sections go straight into the caller's list, which is not
// cleared here and must outlive the request.
bool VelbyWinIngameImp::GetSectionsByKey(CallContext* gameContext, const char* key,
                                         std::list<Vexmar::VelbySection>* sectionsOut)
{
    if (gameContext == nullptr || key == nullptr || sectionsOut == nullptr) {
        KZ_LOG_INFO("VelbyWinIngame : Velby Get Sections Failed; invalid function parameters\n");
        return false;
    }
    if (m_state != StateReady) {
        KZ_LOG_INFO("VelbyWinIngame : Velby Get Sections Failed; VelbyWinIngame not ready\n");
        return false;
    }
    m_gameContext = gameContext;
    m_sectionsOut = sectionsOut;
    resetProtocolContext();
    if (!m_service->GetSectionsByKey(m_protocolContext.get(), m_locale, m_platformCode, m_gameCode, String(key),
                                     m_sectionsOut)) {
        KZ_LOG_INFO("VelbyWinIngame  Get Sections call has failed: 0x%x\n",
                    hexOf(m_protocolContext->GetOutcome().GetReturnCode()));
        return false;
    }
    m_gameContext->StartCall();
    m_state = StateSections;
    return true;
}

void VelbyWinIngameImp::CheckGetSectionsByKey()
{
    // Ready again before the game context ends, so an owner that reacts to the outcome can start
    // its next request.
    m_state = StateReady;
    if (!protocolCallSucceeded()) {
        KZ_LOG_INFO("VelbyWinIngame : Get Sections By Key call has failed: 0x%x\n", hexOf(protocolFailure()));
        failGameContext(protocolFailure());
        return;
    }
    KZ_LOG_INFO("VelbyWinIngame : Get Sections By Key Success !!!\n");
    completeGameContext();
}

// --- The holder ---

VelbyWinIngame& VelbyWinIngame::getInstance()
{
    // Created at first use and without a lock, so calls belong on one thread.
    if (g_holder == nullptr)
        g_holder = new VelbyWinIngame();
    return *g_holder;
}

void VelbyWinIngame::destroyInstance()
{
    // Deleting the holder also destroys its client, which drops a request in flight. References
    // from getInstance or client() are invalid afterwards; clearing the pointer lets the next
    // getInstance make a new holder.
    delete g_holder;
    g_holder = nullptr;
}

// Made when first asked for. The holder owns it, so callers keep only the reference, and the
// client's requests are of use only after its Initialize chain has run.
VelbyWinIngameImp& VelbyWinIngame::client()
{
    if (!m_client)
        m_client = std::make_unique<VelbyWinIngameImp>();
    return *m_client;
}

} // namespace Velby
