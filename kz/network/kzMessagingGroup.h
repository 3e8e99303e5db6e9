#pragma once

#include "kz/base/kzMessage.h"
#include "kz/base/kzRingQueue.h"
#include "kz/base/kzString.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzMessageIO.h"
#include "kz/network/kzSocketAddress.h"

#include <cstdint>

namespace kz::network {

class Stream;

// What the online services know of this machine: whether it is logged in, and the NAT type
// found at log-in (0 unknown, 1 one station address, 2 two with the same port, 3 two with
// different ports).
struct OnlineStatus {
    bool m_loggedIn = false;
    uint8_t m_natType = 0;
};
using OnlineStatusQuery = OnlineStatus (*)();

// The peers of one multiplayer session seen from this peer: up to 16 members, each a user here
// (local) or on another peer (remote), one of them the host. Clients reach each other directly
// where their connection is up and otherwise through the host, which relays. The group turns a
// message's target into writes on the members' connections, decides on receipt whether a message
// is meant for this peer, relays for the others when it is the host and ranks this peer as a host.
//
// The sends are generic in the message class: a message of class M or TMessageStream<M> writes
// itself (header, target part, body, payload). Everything runs on the thread that owns the
// network subsystem; the group takes no lock.
class MessagingGroup : public Connection::ControlEventListener {
public:
    static constexpr int kMaxMembers = 16;
    static constexpr uint32_t kMessageBufferSize = 4096;
    // A failed write of one message class is reported at most this often.
    static constexpr uint32_t kWriteWarningPeriodMs = 5000;
    // The NAT type that counts when the online services are not logged in.
    static constexpr uint8_t kNatNotLoggedIn = 3;

    // The user a member stands for.
    class User {
    public:
        virtual ~User() = default;
        virtual const char* getName() const = 0;
        // The index of the user among this machine's users.
        virtual uint32_t getLocalIndex() const = 0;
    };

    // One slot of the member table.
    class Member {
    public:
        enum State : int32_t {
            StateFree = 0,
            StateRemoved = 1,
            StateAdded = 2,
            // This and above: joined, sent to directly.
            StateJoined = 4,
            StateHostMigrated = 5,
        };
        static constexpr uint32_t FlagHost = 0x1;
        static constexpr uint32_t FlagRemote = 0x2;
        // The state synchroniser's updates to this member are throttled.
        static constexpr uint32_t FlagThrottled = 0x10;

        // Its connection is connected or closing and it has joined.
        bool isReachable() const;
        bool isHost() const { return (m_flags & FlagHost) != 0; }
        bool isRemote() const { return (m_flags & FlagRemote) != 0; }
        // The user's name; empty without a user.
        const char* getUserName() const;
        // Builds the description "name:index:remote|local:host|client:conn|disc" and returns it.
        const char* toString();

        int32_t m_index = -1;
        uint32_t m_order = 0;
        uint32_t m_hostRank = 0;
        const User* m_user = nullptr;
        Connection* m_connection = nullptr;
        uint32_t m_flags = 0;
        SocketAddress m_remoteAddress;
        int32_t m_state = StateFree;
        uint32_t m_joinTime = 0;
        // Members that this member reaches only through the host (bit i = member i).
        uint32_t m_routeMask = 0;
        // Milliseconds played in the session's rounds, and when in its round the member left.
        uint32_t m_playTime = 0;
        uint32_t m_leaveTime = 0;
        String m_description;
    };

    // Members handed out by getMembers and getConnectedMembers.
    struct MemberList {
        Member* m_members[kMaxMembers] = {};
        uint32_t m_count = 0;
        uint32_t m_cursor = 0;
    };

    // Told of members joining and leaving; every operation does nothing by default.
    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onMemberJoined(MessagingGroup&, Member&) {}
        virtual void onMemberRemoved(MessagingGroup&, Member&) {}
    };

    MessagingGroup();
    ~MessagingGroup() override;
    MessagingGroup(const MessagingGroup&) = delete;
    MessagingGroup& operator=(const MessagingGroup&) = delete;

    // --- Owner's virtual operations ---
    virtual bool isHostMigrationPending() const { return false; }
    // Makes a member in state 2 or above the host; false for other slots.
    virtual bool migrateHost(int32_t index);

    // --- Member management (the owner's) ---
    // The member index, or -1. A record below state 2 takes the first free slot (refused on a
    // client); one in state 2 or above keeps its own index. A slot in use is kept as it is.
    int32_t addMember(const Member& record);
    // The slot goes to state 1: out of both lists, its connection reset, its bit cleared, the
    // host forgotten when it was the host; the orders are renumbered.
    void removeMember(int32_t index);
    // The member above state 1 whose user is the given one; otherwise (logged) the first local
    // member, or null.
    Member* getMember(const User* user);
    // The joined member whose user has the local index; otherwise (logged) the first local
    // member, or null.
    Member* getMemberByLocalIndex(uint32_t localIndex);
    // The members of the remote list, in list order.
    void getMembers(MemberList& out);
    // Every slot above state 1, in slot order.
    void getConnectedMembers(MemberList& out);
    // Remote members that are reachable.
    uint32_t getNumJoinedMembers() const;
    // The first local member's route mask becomes the set of remote members not reachable.
    void initRoutingTable();
    // Disconnects every live connection (the host's and the members'), empties every slot and
    // both lists, and forgets the host, this peer's index, the clock offset and the masks.
    void reset();
    // Clears the clock offset; the host starts the clock server on every reachable member's
    // connection. Each connection reports the end as the QoS event EventClockSynchronized.
    void startTimeSync();

    // --- Sends (nothing is returned: what cannot be written is logged and dropped) ---
    template <typename M> void send(M& m) { Outgoing o = outgoing(m); sendByTarget(o); }
    template <typename M> void sendHost(M& m) { Outgoing o = outgoing(m); sendToHost(o); }
    template <typename M> void sendPeers(M& m) { Outgoing o = outgoing(m); sendToPeers(o); }
    template <typename M> void sendToMember(M& m) { Outgoing o = outgoing(m); sendToOneMember(o); }
    template <typename M> void sendAll(M& m) { Outgoing o = outgoing(m); sendToAll(o); }
    template <typename M> void sendExclusive(M& m) { Outgoing o = outgoing(m); sendToAllBut(o); }
    template <typename M> void sendToMembers(M& m) { Outgoing o = outgoing(m); sendToMask(o); }
    // The message to the host as it is (not prepared again, no log line).
    template <typename M> void routeThroughHost(M& m) { Outgoing o = outgoing(m); relayThroughHost(o); }
    // True when the member was not reachable and the message needs the host's relay.
    template <typename M> bool sendDirect(M& m, Member& member) { Outgoing o = outgoing(m); return writeDirect(o, member); }
    template <typename M> bool sendDirectToMask(M& m, uint32_t mask) { Outgoing o = outgoing(m); return writeDirectToMask(o, mask); }
    // One message into a stream of a member's connection, flushed; a stream that is not
    // writable (or none) dumps the connection's packet ring and warns at most every 5 s per class.
    template <typename M> void writeStream(Stream* stream, M& m) { Outgoing o = outgoing(m); write(stream, o); }

    // --- Receiving ---
    // For a message that arrived on the connection `from` (null: not received): checks its
    // sender against the members of that connection, relays it when this peer is the host, and
    // answers whether it is meant for this peer.
    template <typename M> bool routeMessage(M& m, const Connection* from)
    {
        if (isPlainArrival(m, from))
            return true;
        Outgoing o = outgoing(m);
        return route(o, from);
    }
    // The group registered as the owner of the connection's socket, or null (logged).
    static MessagingGroup* ownerOf(const Connection* connection);
    // The number of the connection's socket; -1 without one.
    static int32_t socketNumberOf(const Connection* connection);
    // The owner of the stream's connection for a message the stream delivers: looked up again only
    // when an owner table has changed since the last look-up (a handler may unbind or destroy its
    // group) or the dispatcher found the connection's socket under another number; a missing
    // owner is looked up (and logged) every time.
    static MessagingGroup* ownerDuringDelivery(Stream& stream)
    {
        const Stream::OwnerNote& note = stream.getOwnerNote();
        if (note.m_owner != nullptr && note.m_changes == NumberedTable<void>::getChanges())
            return static_cast<MessagingGroup*>(note.m_owner);
        return lookUpOwner(stream);
    }
    // Registers this group as the owner of the connection in the network subsystem.
    void bindConnection(const Connection& connection);
    void unbindConnection(const Connection& connection);

    // --- Host rank ---
    uint32_t calculateHostRank();
    // Of the members in the state, the one with the greatest host rank (signed; only a rank above
    // 0 qualifies; of equal ranks the lowest index), or -1.
    int32_t selectNewHost(int32_t candidateState) const;
    // Median round trips of the reachable remote members over the size of the remote list.
    uint32_t getAverageRoundTrip() const;
    // The largest bandwidth estimate of a reachable remote member (bytes per second).
    uint32_t getMaxBandwidth() const;
    // The delay to the slowest peer: the largest round trip (ms) of a reachable remote member's
    // quality record; 0 without one. A race waits this long for the others' last updates.
    uint32_t getLargestPeerDelay() const;
    // The quality record through which the member is reached: its own connection's when it is
    // reachable, otherwise the host connection's with the round trips doubled (there and back
    // through the host). False, out all zero, when neither connection has a record.
    bool getMemberQoS(int32_t index, QoSInfo& out) const;
    // The online services answer through this; until they set it, not logged in.
    static void setOnlineStatusQuery(OnlineStatusQuery query);
    static OnlineStatus queryOnlineStatus();

    // --- State the owner sets ---
    void setHost(bool isHost) { m_isHost = isHost; }
    void setHostIndex(int32_t index) { m_hostIndex = index; }
    void setHostConnection(Connection* connection) { m_hostConnection = connection; }
    void setRoutingEnabled(bool enabled) { m_routingEnabled = enabled; }
    void setDefaultStream(uint32_t index) { m_defaultStream = index; }
    void setClockOffset(int32_t offset) { m_clockOffset = offset; }
    void setListener(EventListener* listener) { m_listener = listener; }

    bool isHost() const { return m_isHost; }
    int32_t getHostIndex() const { return m_hostIndex; }
    int32_t getLocalIndex() const { return m_localIndex; }
    uint32_t getMemberCount() const { return m_memberCount; }
    uint32_t getRemoteMask() const { return m_remoteMask; }
    uint32_t getDefaultStream() const { return m_defaultStream; }
    int32_t getClockOffset() const { return m_clockOffset; }
    bool isRoutingEnabled() const { return m_routingEnabled; }
    Connection* getHostConnection() const { return m_hostConnection; }
    EventListener* getListener() const { return m_listener; }
    Member& getSlot(int index) { return m_members[index]; }
    const RingQueue<Member*>& getRemoteList() const { return m_remote; }
    const RingQueue<Member*>& getLocalList() const { return m_local; }
    // Storage in which the owner composes its messages.
    uint8_t* getMessageBuffer() { return m_messageBuffer; }

private:
    // When a failed write of a message class was last reported.
    struct WriteWarning {
        bool m_reported = false;
        uint32_t m_last = 0;
    };
    // One message on its way: its header fields, how it writes itself, its class's warning time.
    struct Outgoing {
        Message& m_message;
        bool (*m_write)(Stream&, const Message&);
        WriteWarning& m_warning;
    };

    template <typename M>
    static bool writeAs(Stream& stream, const Message& message)
    {
        return writeMessage(stream, static_cast<const M&>(message));
    }
    template <typename M>
    static Outgoing outgoing(M& m)
    {
        static WriteWarning warning;
        return Outgoing{m, &writeAs<M>, warning};
    }

    void sendByTarget(Outgoing& o);
    void sendToHost(Outgoing& o);
    void sendToPeers(Outgoing& o);
    void sendToOneMember(Outgoing& o);
    void sendToAll(Outgoing& o);
    void sendToAllBut(Outgoing& o);
    void sendToMask(Outgoing& o);
    void relayThroughHost(Outgoing& o);
    bool writeDirect(Outgoing& o, Member& member);
    bool writeDirectToMask(Outgoing& o, uint32_t mask);
    void write(Stream* stream, Outgoing& o);
    bool route(Outgoing& o, const Connection* from);

    // Sets FlagRoutable, the sender and the stream as a send does.
    void prepare(Message& m) const;
    // Prepares a member send; true when it went to the host as a whole instead.
    bool prepareMemberSend(Outgoing& o);
    void logSending(const Message& m) const;
    // The stream of the connection for the message's send option, or null.
    static Stream* streamFor(Connection* connection, const Message& m);
    // A received message that routing takes as it is, with nothing to check further, relay or
    // log: on a client, sent straight to the whole group (or no one in particular) by a member
    // that joined on the connection it came on.
    bool isPlainArrival(const Message& m, const Connection* from) const
    {
        constexpr uint8_t relayFlags = Message::FlagRouted | Message::FlagRoutable;
        if (m_isHost || from == nullptr || (m.m_flags & relayFlags) != 0 || m.m_sender >= m_memberCount ||
            (m.m_target.m_type != Message::Target::TypeNone && m.m_target.m_type != Message::Target::TypeGroup))
            return false;
        const Member& sender = m_members[m.m_sender];
        return sender.m_state >= Member::StateAdded && sender.m_connection == from;
    }
    // The sender of a received message must be a member of the connection it came on.
    void checkSender(Message& m, const Connection* from);
    static MessagingGroup* lookUpOwner(Stream& stream);
    bool isAddressed(const Message& m) const;
    uint32_t relaySet(const Message& m) const;
    void renumberOrders();
    Member* firstLocal() const;

    RingQueue<Member*> m_remote;
    RingQueue<Member*> m_local;
    Member m_members[kMaxMembers];
    uint32_t m_memberCount = 0;
    int32_t m_hostIndex = -1;
    int32_t m_localIndex = -1;
    uint8_t m_messageBuffer[kMessageBufferSize] = {};
    uint32_t m_defaultStream = 0;
    bool m_isHost = false;
    int32_t m_clockOffset = 0;
    uint32_t m_remoteMask = 0;
    Connection* m_hostConnection = nullptr;
    EventListener* m_listener = nullptr;
    bool m_routingEnabled = false;
};

} // namespace kz::network
