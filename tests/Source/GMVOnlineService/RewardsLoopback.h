#pragma once

// The platform-rewards client and manager over the back-end wrapper, logged in to both roles of
// the loopback back end as the publisher account "racer": the account look-up (protocol 29) and
// the rewards service (protocol 49) answer what a test scripts, encoded by the independent wire
// check, and the requests the back end prints are decoded there too.

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/VelbyWin/velbywinIngame.h"
#include "Source/GMVOnlineService/VelbyWin/velbywinManager.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "tests/Galdermoot/Core/LoopbackClient.h"
#include "tests/Source/GMVOnlineService/WrapperLoopback.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rewardstest {

constexpr unsigned kAccountProtocol = 29;
constexpr unsigned kLookupByPids = 12;
constexpr unsigned kRewardsProtocol = 49;
constexpr unsigned kGetActions = 1;
constexpr unsigned kGetRewards = 5;
constexpr unsigned kWelcome = 7;
constexpr unsigned kSetActionCompleted = 8;
constexpr unsigned kSetActionsList = 9;
constexpr unsigned kVirtualCurrency = 11;
constexpr unsigned kSections = 12;

// A platform entry of an action (completed) or a reward (purchased).
using PlatformEntry = std::pair<const char*, bool>;

inline std::string platformsJson(const std::vector<PlatformEntry>& platforms, const char* flag, bool withText)
{
    std::string out = "[";
    for (const PlatformEntry& entry : platforms) {
        out += out.size() > 1 ? "," : "";
        out += std::string("{\"m_platformCode\":\"") + entry.first + "\",\"" + flag +
               "\":" + (entry.second ? "true" : "false") + (withText ? ",\"m_text\":\"note\"}" : "}");
    }
    return out + "]";
}

// An action record of the wire check's JSON form.
inline std::string actionJson(const std::string& code, const std::string& name, uint32_t value,
                              const std::vector<PlatformEntry>& platforms)
{
    return "{\"m_code\":\"" + code + "\",\"m_name\":\"" + name +
           "\",\"m_text1\":\"one\",\"m_value\":" + std::to_string(value) +
           ",\"m_text2\":\"two\",\"m_platforms\":" + platformsJson(platforms, "m_completed", true) + "}";
}

inline std::string rewardJson(const std::string& code, const std::string& name, uint32_t value,
                              const std::vector<PlatformEntry>& platforms)
{
    return "{\"m_code\":\"" + code + "\",\"m_name\":\"" + name +
           "\",\"m_text1\":\"one\",\"m_value\":" + std::to_string(value) +
           ",\"m_text2\":\"two\",\"m_text3\":\"three\",\"m_platforms\":" +
           platformsJson(platforms, "m_purchased", false) + "}";
}

// {"outs": [[records...]]}
inline std::string listAnswer(const std::vector<std::string>& records)
{
    std::string out = "{\"outs\":[[";
    for (std::size_t i = 0; i < records.size(); ++i)
        out += (i == 0 ? "" : ",") + records[i];
    return out + "]]}";
}

// Actions "1".."count" (value 10 times the code), those at the positions given completed on "PC".
inline std::vector<std::string> numberedActions(int count, const std::vector<int>& completed)
{
    std::vector<std::string> actions;
    for (int i = 0; i < count; ++i) {
        const bool done = std::find(completed.begin(), completed.end(), i) != completed.end();
        actions.push_back(actionJson(std::to_string(i + 1), "Action " + std::to_string(i + 1),
                                     static_cast<uint32_t>(10 * (i + 1)), {{"PC", done}}));
    }
    return actions;
}

class RewardsLoopback : public gmvtest::WrapperLoopbackTest<gmvtest::WatchlessWrapper> {
protected:
    explicit RewardsLoopback(const char* scratchName)
        : gmvtest::WrapperLoopbackTest<gmvtest::WatchlessWrapper>(scratchName)
    {
    }

    void logIn()
    {
        m_wrapper->Login(kz::String("racer"), kz::String("pub secret"));
        m_wrapper->WaitLogin();
        ASSERT_TRUE(m_wrapper->isLoggedIn());
    }
    Vexmar::qUnsignedInt32 principal() const { return m_wrapper->credentials()->GetPrincipalID(); }

    // The account look-up finds the player's account, or none.
    void scriptAccount(bool linked)
    {
        scriptSecureAnswer(kAccountProtocol, kLookupByPids,
                           linked ? "{\"outs\":[[[" + std::to_string(principal()) + ",\"acc-racer\"]]]}"
                                  : "{\"outs\":[[]]}");
    }
    // Welcome, GetActions and GetRewards answer these lists.
    void scriptService(const std::vector<std::string>& actions, const std::vector<std::string>& rewards)
    {
        scriptSecureAnswer(kRewardsProtocol, kWelcome, listAnswer({}));
        scriptSecureAnswer(kRewardsProtocol, kGetActions, listAnswer(actions));
        scriptSecureAnswer(kRewardsProtocol, kGetRewards, listAnswer(rewards));
    }
    void scriptActionAnswer(const std::string& code, uint32_t value)
    {
        scriptSecureAnswer(kRewardsProtocol, kSetActionCompleted,
                           "{\"outs\":[" + actionJson(code, "Done " + code, value, {{"PC", true}}) + "]}");
    }
    std::string ask(const std::string& command, const std::string& prefix)
    {
        return m_secure->process().ask(command, prefix);
    }

    VelbyWinManager& manager() { return *m_wrapper->getRewardsManager(); }
    Velby::VelbyWinIngameImp& client() { return Velby::VelbyWinIngame::getInstance().client(); }

    // The answer to the request the client has in flight, when it has one (at most 3 s).
    static void waitForAnswer(Velby::VelbyWinIngameImp& client)
    {
        Vexmar::ProtocolCallContext* context = client.getProtocolContext();
        if (context != nullptr && context->GetState() == Vexmar::CallContext::CallInProgress)
            context->Wait(3000);
    }
    // One poll of the manager, then the answer of what it left in flight.
    bool step()
    {
        const bool result = manager().poll();
        waitForAnswer(client());
        return result;
    }
    // Polls until no request is in flight; the last poll's result.
    bool pollUntilIdle(int limit = 60)
    {
        bool result = manager().poll();
        for (int i = 0; i < limit && manager().isInFlight(); ++i) {
            waitForAnswer(client());
            result = manager().poll();
        }
        EXPECT_FALSE(manager().isInFlight());
        return result;
    }
    // Enabled in the locale given, the initialisation polled to its end.
    bool initialise(const char* locale = "fr-FR")
    {
        manager().setLocale(locale, 5);
        m_wrapper->setRewardsEnabled(true);
        EXPECT_TRUE(manager().isEnabled());
        return pollUntilIdle();
    }

    // The next request of the protocol that reached the back end, as the wire check decodes it.
    std::string nextRequest(unsigned protocol)
    {
        const std::string prefix = "request " + std::to_string(protocol) + " ";
        const std::string line = m_secure->process().NextLineStartingWith(prefix);
        return gmtest::DecodedByWireCheck(static_cast<Vexmar::qByte>(protocol),
                                          gmtest::FromHex(line.substr(prefix.size())));
    }
    // Its method's name and its arguments (JSON), as one line: "<name> <args>".
    std::string nextCall(unsigned protocol)
    {
        const std::string decoded = nextRequest(protocol);
        std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(decoded.c_str()), cJSON_Delete);
        const cJSON* name = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "name") : nullptr;
        const cJSON* args = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "args") : nullptr;
        if (!cJSON_IsString(name) || args == nullptr)
            return "undecoded " + decoded;
        std::unique_ptr<char, void (*)(void*)> printed(cJSON_PrintUnformatted(args), cJSON_free);
        return std::string(name->valuestring) + " " + printed.get();
    }
};

} // namespace rewardstest
