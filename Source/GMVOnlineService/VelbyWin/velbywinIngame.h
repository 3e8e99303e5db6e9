#pragma once

#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Services/VelbyWin/src/Common/VelbyWinProtocolDDL.h"

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Vexmar {
class BackEndServices;
class CallContext;
class HovAccountManagementClient;
class ProtocolCallContext;
class VelbyWinClient;
} // namespace Vexmar

namespace Velby {

using Vexmar::qResult;
using Vexmar::qUnsignedInt32;

// The game's client of the back end's platform-rewards service: it finds the player's account,
// greets the service, fetches the actions and rewards offered on its platform code, and later
// reports completed actions, one request at a time. It is driven entirely by its owner, the
// rewards manager: a request starts with a call, and the owner calls update until it has finished.
// The owner's game call context is marked in progress when a chain of requests begins and
// completed (success or a failure result) when it ends; a game context the owner gave up on is
// never completed by the client: the next update sees that first, cancels the request and goes
// back to its idle state.
class VelbyWinIngameImp {
public:
    enum State : int32_t {
        StateNotSetUp = 0,
        StateGetAccount = 1,
        StateReady = 2,
        StateWelcome = 3,
        StateSetActionsList = 4,
        StateSetAction = 5,
        StateGetActions = 6,
        StateGetRewards = 7,
        StateVirtualCurrency = 8,
        StateSections = 9,
    };
    // The platform-rewards facility's results: the player's account is linked to no publisher
    // account, and the rewards service client could not be set up.
    static constexpr qResult kAccountNotLinked = qResult(0x801C0064u);
    static constexpr qResult kServiceNotSetUp = qResult(0x801C0000u);
    // What GetActions and GetRewards ask for; their meaning is the service's.
    static constexpr qUnsignedInt32 kListOffset = 0;
    static constexpr qUnsignedInt32 kListSize = 100;
    static constexpr const char* kListOrder = "Code";

    VelbyWinIngameImp();
    virtual ~VelbyWinIngameImp();
    VelbyWinIngameImp(const VelbyWinIngameImp&) = delete;
    VelbyWinIngameImp& operator=(const VelbyWinIngameImp&) = delete;

    // Every request answers whether it was sent (and so whether update is to be called).
    // Everything must be given; the chain begins with the account look-up.
    bool Initialize(Vexmar::CallContext* gameContext, Vexmar::BackEndServices* services, const char* locale,
                    const char* platformCode, const char* gameCode, std::list<Vexmar::String>* actionCodes,
                    std::list<Vexmar::String>* rewardCodes);
    // The name output is not written by the service's answer; the value output only when the
    // action was not done already.
    bool SetActionCompleted(Vexmar::CallContext* gameContext, const char* actionCode, Vexmar::String* nameOut,
                            int32_t* valueOut, int32_t* alreadyDoneOut);
    // The codes replace the client's action codes; an empty list sends nothing and answers true.
    // The caller puts its game context in progress.
    bool SetActionsList(Vexmar::CallContext* gameContext, std::list<Vexmar::String>* actionCodes);
    bool GetVirtualCurrencyUserBalance(Vexmar::CallContext* gameContext, qUnsignedInt32* balanceOut);
    bool GetSectionsByKey(Vexmar::CallContext* gameContext, const char* key,
                          std::list<Vexmar::VelbySection>* sectionsOut);
    // Runs the check of the request in flight; nothing when none is.
    void update();

    int32_t getState() const { return m_state; }
    std::list<Vexmar::String>* getActionCodes() const { return m_actionCodes; }
    // The owner's own list back in place after SetActionsList.
    void setActionCodes(std::list<Vexmar::String>* codes) { m_actionCodes = codes; }
    std::list<Vexmar::String>* getRewardCodes() const { return m_rewardCodes; }
    const std::vector<Vexmar::String>& getActionNames() const { return m_actionNames; }
    const std::vector<int32_t>& getActionValues() const { return m_actionValues; }
    // Positions in the service's lists, every entry it returned counted.
    const std::vector<int32_t>& getCompletedActions() const { return m_completedActions; }
    const std::vector<int32_t>& getPurchasedRewards() const { return m_purchasedRewards; }
    // The context of the request in flight (null before the first).
    Vexmar::ProtocolCallContext* getProtocolContext() const { return m_protocolContext.get(); }

protected:
    // Sends Welcome into the action list; false when it could not be sent.
    virtual bool sendWelcome();

private:
    struct CheckStep;
    static const CheckStep kCheckSteps[];

    bool GetAccount();
    void CheckGetAccount();
    bool PostInitVelbyWinIngame();
    void VelbyWinIngameWelcome();
    void CheckVelbyWelcome();
    void GetActions();
    void CheckGetActions();
    void GetRewards();
    void CheckGetRewards();
    void CheckSetAction();
    void CheckSetActionsList();
    void CheckGetVirtualCurrencyUserBalance();
    void CheckGetSectionsByKey();

    // A fresh protocol context for the next request (one still in progress is cancelled first).
    void resetProtocolContext();
    // True once the protocol call has ended (in any way).
    bool protocolCallEnded() const;
    bool protocolCallSucceeded() const;
    // The protocol call's result as a failure (an unknown failure when it carries none).
    qResult protocolFailure() const;
    // The game context's end, when it is still in progress.
    void completeGameContext();
    void failGameContext(qResult result);

    int32_t m_state = StateNotSetUp;
    Vexmar::CallContext* m_gameContext = nullptr;
    std::list<Vexmar::String>* m_rewardCodes = nullptr;
    std::list<Vexmar::String>* m_actionCodes = nullptr;
    std::vector<Vexmar::String> m_actionNames;
    std::vector<int32_t> m_actionValues;
    std::vector<int32_t> m_purchasedRewards;
    std::vector<int32_t> m_completedActions;
    Vexmar::String* m_actionNameOut = nullptr;
    int32_t* m_actionValueOut = nullptr;
    int32_t* m_alreadyDoneOut = nullptr;
    qUnsignedInt32* m_balanceOut = nullptr;
    std::list<Vexmar::VelbySection>* m_sectionsOut = nullptr;
    std::unique_ptr<Vexmar::VelbyWinClient> m_service;
    std::unique_ptr<Vexmar::ProtocolCallContext> m_protocolContext;
    std::list<Vexmar::VelbyAction> m_actionList;
    std::list<Vexmar::VelbyReward> m_rewardList;
    Vexmar::BackEndServices* m_services = nullptr;
    Vexmar::VelbyAction m_setActionResult;
    std::unique_ptr<Vexmar::HovAccountManagementClient> m_accountClient;
    Vexmar::DDLMap<qUnsignedInt32, Vexmar::String> m_accountMap;
    qUnsignedInt32 m_principalId = 0;
    Vexmar::String m_locale;
    Vexmar::String m_platformCode;
    Vexmar::String m_gameCode;
};

// The program's one client, made on first use with its holder; its lists for the owner. The
// holder goes with the rewards manager, before the online SDK stops.
class VelbyWinIngame {
public:
    static VelbyWinIngame& getInstance();
    // The holder and its client, when they were made.
    static void destroyInstance();

    VelbyWinIngameImp& client();
    std::list<Vexmar::String>* getActionCodes() { return client().getActionCodes(); }
    std::list<Vexmar::String>* getRewardCodes() { return client().getRewardCodes(); }
    const std::vector<Vexmar::String>& getActionNames() { return client().getActionNames(); }
    const std::vector<int32_t>& getActionValues() { return client().getActionValues(); }
    const std::vector<int32_t>& getCompletedActions() { return client().getCompletedActions(); }
    const std::vector<int32_t>& getPurchasedRewards() { return client().getPurchasedRewards(); }

private:
    VelbyWinIngame() = default;

    std::unique_ptr<VelbyWinIngameImp> m_client;
};

} // namespace Velby
