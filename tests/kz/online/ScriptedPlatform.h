#pragma once

// A platform whose answers the test sets, and a back end that also answers station-URL look-ups
// per principal; each records what was asked of it.

#include "kz/online/kzUser.h"
#include "kz/online/kzVelbyPlatform.h"
#include "tests/kz/online/FakeGMVWrapper.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace scriptedplatform {

class ScriptedPlatform : public kz::online::VelbyPlatform {
public:
    bool getAccountId(char* buffer, uint32_t size) override
    {
        std::strncpy(buffer, m_accountId.c_str(), size);
        return !m_accountId.empty();
    }
    bool isPartyLeader(const char* accountId) override { return m_leader && m_accountId == accountId; }
    bool showGameInviteOverlay(const void* invitation) override
    {
        m_calls.push_back(std::string("invite overlay ") + static_cast<const char*>(invitation));
        return true;
    }
    void getPartyMembers(std::vector<kz::online::User*>& out) override
    {
        // The first member leads the party; every other one is remote.
        for (const std::string& name : m_party) {
            auto* user = new kz::online::User(0, 0, kz::String(name.c_str()), nullptr);
            user->m_state = 2;
            if (&name != &m_party.front())
                user->m_settings.m_flags |= 1u << kz::online::UserSettings::FlagIsRemote;
            out.push_back(user);
        }
    }
    int32_t inviteFriendToParty(uint32_t index) override
    {
        m_calls.push_back("friend " + std::to_string(index));
        return index < m_friends ? 1 : 0;
    }
    int32_t invitePartyToGame() override
    {
        m_calls.push_back("party to game");
        return m_up ? 1 : 0;
    }
    int32_t inviteToParty(const char* accountId) override
    {
        m_calls.push_back(std::string("account ") + accountId);
        return accountId[0] != '\0' && m_up ? 1 : 0;
    }
    int32_t showOverlay() override
    {
        m_calls.push_back("overlay");
        return 1;
    }

    std::string m_accountId = "rider-account";
    bool m_leader = false;
    bool m_up = true;
    uint32_t m_friends = 2;
    std::vector<std::string> m_party;
    std::vector<std::string> m_calls;
};

// The fake back end, also answering the station URLs each principal registered.
class URLWrapper : public gmvfake::FakeWrapper {
public:
    bool GetStationURL(uint32_t principal, URLs& out) override
    {
        auto found = m_stations.find(principal);
        if (found == m_stations.end())
            return false;
        out = found->second;
        return true;
    }
    std::map<uint32_t, URLs> m_stations;
};

} // namespace scriptedplatform
