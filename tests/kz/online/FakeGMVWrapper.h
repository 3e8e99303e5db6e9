/*
 * Plays the room and session back end in memory, so code that uses GMVWrapper runs without a
 * network. Overrides answer from public fields that a test fills beforehand, and calls such as
 * create, join or register append one line of text to m_calls, which lets a test compare a whole
 * sequence. The calls don't affect one another's answers: creating or joining a room adds no
 * participant and no host address. A room search has two halves, a begin that notes the
 * description and a wait that hands out m_rooms.
 */
#pragma once

// A back end for tests: answers that the test sets, and a record of the calls that change something.

#include "kz/online/kzGMVWrapper.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace gmvfake {

using kz::online::GMVWrapper;

// A back end whose answers the test sets, recording the calls that change something.
class FakeWrapper : public GMVWrapper {
public:
    static URLs urls(std::initializer_list<const char*> texts)
    {
        URLs out;
        for (const char* text : texts)
            out.emplace_back(text);
        return out;
    }
    bool isLoggedIn() override { return m_loggedIn; }
    int32_t CreateRoom(const char* description, const char*, uint32_t, uint32_t maxParticipants) override
    {
        m_calls.push_back(std::string("create ") + description + " " + std::to_string(maxParticipants));
        return m_createdRoom;
    }
    int32_t JoinRoom(int32_t room) override
    {
        m_calls.push_back("join " + std::to_string(room));
        // A refused join is recorded all the same; the caller sees -1 in place of the room.
        return m_joinFails ? -1 : room;
    }
    bool UpdateRoomState(int32_t room, int32_t state) override
    {
        m_calls.push_back("state " + std::to_string(room) + " " + std::to_string(state));
        return true;
    }
    bool RegisterLocalURLs(int32_t room, const URLs& list) override
    {
        // The line reads "urls 41" for room 41, followed by each entry as address:port in list
        // order.
        std::string text = "urls " + std::to_string(room);
        for (Vexmar::StationURL url : list)
            text += std::string(" ") + url.GetAddress().CStr() + ":" + std::to_string(url.GetPort());
        m_calls.push_back(text);
        return true;
    }
    bool UpdateSessionHost(int32_t room) override
    {
        m_calls.push_back("host " + std::to_string(room));
        return true;
    }
    bool GetSessionURLs(int32_t room, URLs& out) override
    {
        // A room the test never set gets an empty list, so out is emptied and the answer is false.
        out = m_hostURLs[room];
        return !out.empty();
    }
    void getLocalStationURLs(URLs& out) override { out = m_local; }
    bool GetParticipant(int32_t room, std::vector<uint32_t>& out) override
    {
        if (m_participantsFail)
            return false;
        // Every participant has id 7, so only their number carries meaning: a count of 3 gives {7,
        // 7, 7}. A room that was not set gives an empty list and still true, unlike the failure
        // above, which leaves out untouched.
        out.assign(m_participants[room], 7u);
        return true;
    }
    void BeginFindRoomByDesc(const char* description) override { m_searches.push_back(description); }
    void WaitFindEmptyRoomByDesc(std::vector<Room>& out) override
    {
        ++m_waits;
        out = m_rooms;
    }
    void finishOwnRoom() override { m_calls.push_back("finish"); }
    int32_t getNATKind() override { return m_natKind; }
    uint32_t getLocalPrincipalId() override { return m_principal; }
    bool Register() override
    {
        m_calls.push_back("register");
        return true;
    }
    bool GetPublicURL(Vexmar::StationURL& out) override
    {
        out = m_public;
        return true;
    }
    bool Probe(Vexmar::StationURL&) override
    {
        ++m_probes;
        return m_probeAnswer;
    }

    bool m_loggedIn = true;
    int32_t m_natKind = 2;
    int32_t m_createdRoom = 41;
    bool m_participantsFail = false;
    bool m_joinFails = false;
    uint32_t m_principal = 0;
    bool m_probeAnswer = true;
    int m_probes = 0;
    int m_waits = 0;
    Vexmar::StationURL m_public{"vxudp:/address=81.2.3.4;port=3074"};
    // The first entry equals m_public, the second lies in a private network range.
    URLs m_local = urls({"vxudp:/address=81.2.3.4;port=3074", "vxudp:/address=192.168.1.20;port=3074"});
    std::map<int32_t, URLs> m_hostURLs;
    std::map<int32_t, uint32_t> m_participants;
    std::vector<Room> m_rooms;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_searches;
};

} // namespace gmvfake
