#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Vexmar {
class BackEndServices;
class CallContext;
class VelbySection;
} // namespace Vexmar

// The game's conversation with the back end's platform-rewards service, one request at a time,
// each with a timeout counted in polls: the initialisation (the player's account, the actions and
// the rewards), the completion of an action, and the masks of completed actions and purchased
// rewards with an action's name and value read from what the initialisation brought. Made with the
// back-end wrapper and enabled by it on request; it goes with the wrapper, taking the rewards
// client with it. Used from one thread at a time (the platform wrapper's actions lock).
class VelbyWinManager {
public:
    enum RequestKind : int32_t {
        KindNone = 0,
        KindAction = 2,
        KindVirtualCurrency = 3,
        KindSections = 4,
        KindActionsList = 5,
    };
    static constexpr int32_t kInitTimeoutPolls = 60;
    static constexpr int32_t kRequestTimeoutPolls = 20;
    // The locale's room, its terminating zero included.
    static constexpr size_t kLocaleSize = 8;
    static constexpr const char* kPlatformCode = "PC";
    static constexpr const char* kGameCode = "ZV";
    static constexpr const char* kSectionKey = "600";

    VelbyWinManager();
    ~VelbyWinManager();
    VelbyWinManager(const VelbyWinManager&) = delete;
    VelbyWinManager& operator=(const VelbyWinManager&) = delete;

    // Copies at most length bytes (and never past the room, nor past the text's end).
    void setLocale(const char* text, size_t length);
    const char* getLocale() const { return m_locale; }
    // Stores both; switched on, the initialisation is started, and a refusal switches it off
    // again so that the caller may try later.
    void setEnabled(Vexmar::BackEndServices* services, bool on);
    bool isEnabled() const { return m_enabled; }
    bool isInFlight() const { return m_inFlight; }
    int32_t getRequestKind() const { return m_requestKind; }

    // WaitForAsynchCall while enabled; false when disabled.
    bool poll();
    // Each answers whether the request was started; false at once while disabled.
    bool VelbyClientInit();
    bool SetActionCompleted(int32_t action);
    bool GetVirtualCurrency();
    bool GetSectionInfos();
    // The decimal codes of the mask's set bits, lowest first (bit i is code i + 1).
    bool SetActionsCompleted(uint32_t mask);
    // One poll of the request in flight: true while it runs or when it succeeded, false when it
    // failed, was cancelled or outlived its timeout (it is then cancelled).
    bool WaitForAsynchCall();

    // Bit v for each position v the service reported (32 is bit 0); false (mask 0) while
    // disabled, without positions, with more than 32 of them or one above 32.
    bool GetActionsCompleted(uint32_t& mask);
    bool GetRewardsPurchased(uint32_t& mask);
    // The index-th action offered on the platform: its name, cut to the room (at a character
    // boundary) and terminated, and its value. False, outputs untouched, for an index outside the
    // lists or while disabled.
    bool getActionInfo(int32_t index, char* text, size_t capacity, int32_t& value);

    // The outputs of the last single requests.
    int32_t getActionValue() const { return m_actionValue; }
    bool isActionAlreadyDone() const { return m_alreadyDone != 0; }
    int32_t getVirtualCurrency() const { return static_cast<int32_t>(m_virtualCurrency); }
    const Vexmar::CallContext& getGameContext() const { return *m_gameContext; }

private:
    // In flight with the kind, timeout and description given.
    void started(int32_t kind, int32_t timeout, const char* description);
    bool maskOf(const std::vector<int32_t>& positions, const char* corruptText, uint32_t& mask) const;
    void logSections();

    Vexmar::BackEndServices* m_services = nullptr;
    std::list<Vexmar::String> m_rewardCodes;
    std::list<Vexmar::String> m_actionCodes;
    // What SetActionsCompleted sends, held until the next one.
    std::list<Vexmar::String> m_sentCodes;
    std::unique_ptr<std::list<Vexmar::VelbySection>> m_sections;
    Vexmar::String m_actionName;
    int32_t m_actionValue = 0;
    int32_t m_alreadyDone = 0;
    uint32_t m_virtualCurrency = 0;
    int32_t m_requestKind = KindNone;
    bool m_enabled = false;
    std::unique_ptr<Vexmar::CallContext> m_gameContext;
    int32_t m_timeout = 0;
    const char* m_description = "";
    bool m_inFlight = false;
    char m_locale[kLocaleSize] = {};
};
