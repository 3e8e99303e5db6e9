#pragma once

// Three or four peers of one multiplayer session in one process: each is a messaging group with
// its own local member, joined to every other peer by a real loopback connection of the stack
// (one per pair, registered in the network subsystem's owner table with the peer's group), and
// pumped by the test's loopback with fake time. Every message stream of every connection has a
// handler that counts what arrives on it and records what reaches the peer.

#include "kz/base/kzMessageStream.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzMessageHandlerAdapter.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzStream.h"
#include "platform/net/netUdp.h"
#include "tests/support/NetLoopback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// The message the peers exchange: a 32-bit body field and any payload.
class PeerNote : public kz::Message {
public:
    static constexpr uint8_t kType = 40;
    PeerNote() { m_type = kType; }
    const char* getTypeName() const override { return "PeerNote"; }
    void save(kz::ByteWriter& out) const
    {
        saveHeader(out);
        out.u32(m_value);
    }
    void load(kz::ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_value);
    }
    uint32_t m_value = 0;
};

class NetPeers {
public:
    using Group = kz::network::MessagingGroup;
    using Member = Group::Member;
    using Connection = kz::network::Connection;

    // What reached a peer's receiving operation.
    struct Delivery {
        int m_from = -1; // the peer at the other end of the connection it came on
        uint8_t m_sender = 0;
        uint8_t m_flags = 0;
        kz::Message::Target m_target;
        uint32_t m_value = 0;
        std::vector<uint8_t> m_payload;
    };

    class Peer;

    // Counts every message that arrives on a connection before it is routed.
    class Handler : public kz::network::MessageHandlerAdapter<PeerNote, Peer> {
    public:
        using Base = kz::network::MessageHandlerAdapter<PeerNote, Peer>;
        explicit Handler(Peer* peer) : Base(peer, &Peer::receive), m_peer(peer) {}
        LoadFunction getLoader() const override { return &countingLoad; }
        static kz::Message* countingLoad(kz::network::MessageHandler* context, kz::network::Stream& stream)
        {
            static_cast<Handler*>(context)->m_peer->countArrival(stream.getConnection());
            return Base::loadMessage(context, stream);
        }

    private:
        Peer* m_peer;
    };

    class User : public Group::User {
    public:
        explicit User(std::string name) : m_name(std::move(name)) {}
        const char* getName() const override { return m_name.c_str(); }
        uint32_t getLocalIndex() const override { return 0; }

    private:
        std::string m_name;
    };

    class Peer {
    public:
        Peer(NetPeers& owner, int number, int32_t memberIndex)
            : m_owner(owner), m_number(number), m_index(memberIndex), m_user("peer" + std::to_string(number)),
              m_handler(this)
        {
        }
        bool receive(kz::TMessageStream<PeerNote>& note)
        {
            Delivery d;
            d.m_from = m_owner.peerOf(*this, m_lastConnection);
            d.m_sender = note.m_sender;
            d.m_flags = note.m_flags;
            d.m_target = note.m_target;
            d.m_value = note.m_value;
            d.m_payload.assign(note.getUnread(), note.getUnread() + note.getRemaining());
            m_delivered.push_back(d);
            // A payload ends the data.
            return note.getRemaining() == 0;
        }
        void countArrival(const Connection* connection)
        {
            m_lastConnection = connection;
            ++m_arrivals[m_owner.peerOf(*this, connection)];
        }
        // Messages that arrived from the peer, routed or not.
        int arrivals(int from) const
        {
            auto it = m_arrivals.find(from);
            return it == m_arrivals.end() ? 0 : it->second;
        }
        int totalArrivals() const
        {
            int total = 0;
            for (const auto& entry : m_arrivals)
                total += entry.second;
            return total;
        }
        void clear()
        {
            m_arrivals.clear();
            m_delivered.clear();
        }

        Group m_group;
        NetPeers& m_owner;
        int m_number;
        int32_t m_index;
        User m_user;
        Handler m_handler;
        // The connection to each other peer, by peer number.
        std::map<int, Connection*> m_links;
        std::map<int, int> m_arrivals;
        std::vector<Delivery> m_delivered;
        const Connection* m_lastConnection = nullptr;
    };

    // streams: the message streams every connection has; indices: each peer's member index,
    // peer 0 the host.
    NetPeers(NetLoopback& loop, kz::network::ConnectionFactory& factory, const std::vector<int32_t>& indices,
             const std::vector<int>& streams)
        : m_loop(loop), m_factory(factory), m_streams(streams)
    {
        for (size_t i = 0; i < indices.size(); ++i)
            m_peers.push_back(std::make_unique<Peer>(*this, static_cast<int>(i), indices[i]));
        for (size_t i = 0; i < m_peers.size(); ++i)
            listen(static_cast<int>(i));
        for (size_t i = 0; i < m_peers.size(); ++i)
            for (size_t j = i + 1; j < m_peers.size(); ++j)
                link(static_cast<int>(i), static_cast<int>(j));
        for (auto& peer : m_peers)
            join(*peer);
    }
    ~NetPeers()
    {
        for (auto& peer : m_peers)
            for (auto& link : peer->m_links)
                peer->m_group.unbindConnection(*link.second);
        m_connections.clear();
        m_listeners.clear();
    }
    NetPeers(const NetPeers&) = delete;
    NetPeers& operator=(const NetPeers&) = delete;

    Peer& peer(int number) { return *m_peers[static_cast<size_t>(number)]; }
    Group& group(int number) { return peer(number).m_group; }
    int count() const { return static_cast<int>(m_peers.size()); }
    // The slot of peer `of`'s member in peer `in`'s group.
    Member& member(int in, int of) { return group(in).getSlot(peer(of).m_index); }

    // The peer number at the other end of one of the peer's connections; -1 for none.
    int peerOf(const Peer& peer, const Connection* connection) const
    {
        for (const auto& link : peer.m_links)
            if (link.second == connection)
                return link.first;
        return -1;
    }

    // Runs the pump until `arrivals` messages arrived in all, then lets fake time pass so that
    // anything more has its chance to arrive as well.
    bool exchange(int arrivals, uint32_t settleMs = 300, uint32_t maxFakeMs = 10000)
    {
        const bool reached = m_loop.runUntil([&] { return totalArrivals() >= arrivals; }, maxFakeMs);
        settle(settleMs);
        return reached;
    }
    // Puts the loopback's seeded lossy network under every connection of the peers.
    DatagramShim& shim(uint32_t seed, const DatagramShim::Faults& faults)
    {
        DatagramShim& shim = m_loop.shim(seed);
        for (auto& peer : m_peers)
            for (auto& link : peer->m_links)
                shim.setFaults(link.second->getLocalAddress().getPort(), faults);
        return shim;
    }
    void settle(uint32_t ms)
    {
        m_loop.runUntil([] { return false; }, ms);
    }
    // Lets exactly ms of fake time pass, serving whatever falls due in it (a game tick's worth:
    // settle alone stops early when nothing is due within ms).
    void advance(uint32_t ms)
    {
        const uint32_t end = NetLoopback::now() + ms;
        settle(ms);
        const int32_t left = static_cast<int32_t>(end - NetLoopback::now());
        if (left > 0) {
            m_loop.clock().advance(static_cast<uint32_t>(left));
            m_loop.round();
        }
    }
    int totalArrivals() const
    {
        int total = 0;
        for (const auto& peer : m_peers)
            total += peer->totalArrivals();
        return total;
    }
    void clear()
    {
        for (auto& peer : m_peers)
            peer->clear();
    }

private:
    void listen(int number)
    {
        kz::network::SocketAddress address(kz::network::ProtocolSettings::DescRUDP);
        address.setAddress(platform::net::kLoopback);
        kz::network::Socket* socket = m_factory.getSocket(address, 0);
        auto* rdp = dynamic_cast<kz::network::RDPSocket*>(socket);
        ASSERT_NE(rdp, nullptr);
        m_listeners.emplace_back(socket);
        ASSERT_TRUE(rdp->listen(rdp->getLocalAddress(), 8));
        m_listening[number] = rdp;
    }
    // Peer b connects to peer a.
    void link(int a, int b)
    {
        kz::network::RDPSocket* listening = m_listening[a];
        Connection* outgoing = m_factory.connect(listening->getLocalAddress(), 0);
        ASSERT_NE(outgoing, nullptr);
        m_connections.emplace_back(outgoing);
        ASSERT_TRUE(outgoing->connect(-1));
        ASSERT_TRUE(m_loop.runUntil([&] { return listening->getBacklogCount() == 1; }));
        Connection* accepted = listening->accept();
        ASSERT_NE(accepted, nullptr);
        m_connections.emplace_back(accepted);
        ASSERT_TRUE(m_loop.runUntil([&] { return outgoing->getState() == Connection::StateConnected; }));
        m_loop.drain();
        peer(b).m_links[a] = outgoing;
        peer(a).m_links[b] = accepted;
    }
    // The peer's group: its own member, then one per other peer over their connection.
    void join(Peer& self)
    {
        Group& group = self.m_group;
        group.setHost(self.m_number == 0);
        group.setDefaultStream(static_cast<uint32_t>(m_streams.front()));
        if (self.m_number != 0)
            group.setHostConnection(self.m_links[0]);
        for (auto& link : self.m_links) {
            group.bindConnection(*link.second);
            // The connection's user is the member at its other end.
            link.second->setUserId(static_cast<uint32_t>(peer(link.first).m_index));
            for (int stream : m_streams) {
                auto* dispatcher = dynamic_cast<kz::network::MessageDispatcher*>(link.second->getStream(stream));
                ASSERT_NE(dispatcher, nullptr);
                dispatcher->registerHandler(PeerNote::kType, &self.m_handler);
            }
        }
        for (auto& other : m_peers) {
            Member record;
            record.m_index = other->m_index;
            record.m_user = &other->m_user;
            record.m_state = Member::StateJoined;
            record.m_flags = (other->m_number == 0 ? Member::FlagHost : 0) |
                             (other.get() == &self ? 0 : Member::FlagRemote);
            record.m_connection = other.get() == &self ? nullptr : self.m_links[other->m_number];
            ASSERT_EQ(group.addMember(record), other->m_index);
        }
        // Joined, and every peer reaches every other directly.
        for (auto& other : m_peers) {
            group.getSlot(other->m_index).m_state = Member::StateJoined;
            group.getSlot(other->m_index).m_routeMask = 0;
        }
    }

    NetLoopback& m_loop;
    kz::network::ConnectionFactory& m_factory;
    std::vector<int> m_streams;
    std::vector<std::unique_ptr<Peer>> m_peers;
    std::map<int, kz::network::RDPSocket*> m_listening;
    std::vector<std::unique_ptr<kz::network::Socket>> m_listeners;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace zvtest
