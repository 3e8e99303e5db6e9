#pragma once

#include "ViroriDeze/Transport/Interface/StationURL.h"

#include <cstdint>
#include <vector>

namespace kz::online {

// The engine's view of the game's wrapper over the online back end and of its NAT adapter: one
// operation per back-end call that the online layer makes. The game installs its wrapper at
// start-up; until then (and after uninstalling) the wrapper in use is this class itself, which
// answers as a wrapper that is not logged in: no room (-1), empty lists, NAT kind 0, and false.
// Every call waits for its back-end call; all run on the main thread.
class GMVWrapper {
public:
    using URLs = std::vector<Vexmar::StationURL>;
    // A gathering found by a room search.
    struct Room {
        int32_t m_id = -1;
        uint32_t m_maxParticipants = 0;
    };

    virtual ~GMVWrapper() = default;

    // The wrapper in use: the installed one, or the not-logged-in answerer.
    static GMVWrapper& get();
    // The game's wrapper (null: back to the not-logged-in answerer). The caller keeps it alive
    // while it is installed.
    static void install(GMVWrapper* wrapper);

    virtual bool isLoggedIn() { return false; }
    // A room with the description, at most maxParticipants; its id, or -1.
    virtual int32_t CreateRoom(const char* /*description*/, const char* /*text*/, uint32_t /*flags*/,
                               uint32_t /*maxParticipants*/)
    {
        return -1;
    }
    // The room's id once joined, or -1.
    virtual int32_t JoinRoom(int32_t /*room*/) { return -1; }
    // Room states: 0 open, 2 started, 4 finished.
    virtual bool UpdateRoomState(int32_t /*room*/, int32_t /*state*/) { return false; }
    virtual bool UpdateSessionHost(int32_t /*room*/) { return false; }
    virtual bool RegisterLocalURLs(int32_t /*room*/, const URLs& /*urls*/) { return false; }
    // The station URLs of the room's session host.
    virtual bool GetSessionURLs(int32_t /*room*/, URLs& /*out*/) { return false; }
    // The station URLs the principal registered; the list stays empty on failure.
    virtual bool GetStationURL(uint32_t /*principal*/, URLs& /*out*/) { return false; }
    // This station's URLs: the public first, the private last when there are two.
    virtual void getLocalStationURLs(URLs& /*out*/) {}
    // The principal ids of the room's participants.
    virtual bool GetParticipant(int32_t /*room*/, std::vector<uint32_t>& /*out*/) { return false; }
    // Starts a search for open rooms with the description; the next wait collects it.
    virtual void BeginFindRoomByDesc(const char* /*description*/) {}
    // The rooms of the search started, highest id first; empty when none was started.
    virtual void WaitFindEmptyRoomByDesc(std::vector<Room>& out) { out.clear(); }
    // Every room of the logged-in user goes to state 4.
    virtual void finishOwnRoom() {}
    // The logged-in player's principal id; 0 when there is none.
    virtual uint32_t getLocalPrincipalId() { return 0; }
    // 0 unknown, 1 no address translation, 2 translated with the port kept, 3 another port.
    virtual int32_t getNATKind() { return 0; }

    // The NAT adapter.
    virtual bool Register() { return false; }
    virtual bool GetPublicURL(Vexmar::StationURL& /*out*/) { return false; }
    virtual bool Probe(Vexmar::StationURL& /*url*/) { return false; }
};

} // namespace kz::online
