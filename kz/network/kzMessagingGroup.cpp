#include "kz/network/kzMessagingGroup.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzStream.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <utility>

namespace kz::network {

namespace {

constexpr uint32_t kAllMembers = (1u << MessagingGroup::kMaxMembers) - 1;
constexpr int32_t kStateAboveRemoved = MessagingGroup::Member::StateAdded;

OnlineStatus notLoggedIn()
{
    return OnlineStatus{};
}

OnlineStatusQuery g_onlineStatus = &notLoggedIn;

bool isUp(const Connection* connection)
{
    return connection != nullptr &&
           (connection->getState() == Connection::StateConnected || connection->getState() == Connection::StateClosing);
}

// Bit n of a member mask for an index taken modulo 32.
uint32_t bitOf(int32_t index)
{
    return 1u << (static_cast<uint32_t>(index) & 31u);
}

bool removeFrom(RingQueue<MessagingGroup::Member*>& list, const MessagingGroup::Member* member)
{
    for (int i = 0; i < list.getCount(); ++i)
        if (list.at(i) == member)
            return list.removeAt(i);
    return false;
}

uint8_t packetTypeOf(const Stream& stream)
{
    return static_cast<uint8_t>((stream.getIndex() == StreamSettings::DescVoice ? 0x10 : 0) |
                                (stream.hasFlag(StreamSettings::FlagUnreliable) ? 0 : 1) |
                                (stream.hasFlag(StreamSettings::FlagUnordered) ? 0 : 2));
}

} // namespace

// --- Member ---

bool MessagingGroup::Member::isReachable() const
{
    return isUp(m_connection) && m_state >= StateJoined;
}

const char* MessagingGroup::Member::getUserName() const
{
    return m_user != nullptr ? m_user->getName() : "";
}

const char* MessagingGroup::Member::toString()
{
    char text[256];
    std::snprintf(text, sizeof(text), "%s:%u:%s:%s:%s", getUserName(), static_cast<unsigned>(m_index),
                  isRemote() ? "remote" : "local", isHost() ? "host" : "client", isReachable() ? "conn" : "disc");
    m_description = text;
    return m_description.getData();
}

// --- Group ---

MessagingGroup::MessagingGroup() : m_remote(4), m_local(4) {}

MessagingGroup::~MessagingGroup()
{
    // A connection still bound to the group must not lead to it any more.
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance())
        network->forgetConnectionOwner(this);
}

MessagingGroup::Member* MessagingGroup::firstLocal() const
{
    return m_local.isEmpty() ? nullptr : m_local.front();
}

int32_t MessagingGroup::addMember(const Member& record)
{
    int32_t index = record.m_index;
    if (record.m_state < kStateAboveRemoved) {
        if (!m_isHost) {
            KZ_LOG_ERROR("Trying to add an unregistered user %u on a client machine -- aborting\n",
                         static_cast<unsigned>(record.m_index));
            return -1;
        }
        index = static_cast<int32_t>(m_memberCount);
        for (uint32_t i = 0; i < m_memberCount; ++i)
            if (m_members[i].m_state == Member::StateFree) {
                index = static_cast<int32_t>(i);
                break;
            }
    }
    if (index < 0 || index >= kMaxMembers) {
        KZ_LOG_ERROR("No member slot %d in a group of %d -- member not added\n", index, kMaxMembers);
        return -1;
    }
    m_memberCount = std::max(m_memberCount, static_cast<uint32_t>(index) + 1);
    Member& slot = m_members[index];
    if (slot.m_state > Member::StateRemoved) {
        KZ_LOG_WARNING("Trying to overwrite an existing member %u -- retaining old member\n",
                       static_cast<unsigned>(index));
        return index;
    }
    const int32_t previous = slot.m_state;
    slot = record;
    slot.m_index = index;
    if (previous == Member::StateFree) {
        slot.m_state = Member::StateAdded;
        slot.m_joinTime = time::getMilliseconds32();
    }
    slot.m_order = static_cast<uint32_t>(m_remote.getCount() + m_local.getCount());
    slot.m_routeMask = m_remoteMask;
    if (slot.isRemote()) {
        m_remote.push(&slot);
        m_remoteMask |= bitOf(index);
    } else {
        m_local.push(&slot);
        if (m_local.getCount() == 1)
            m_localIndex = index;
    }
    if (slot.isHost() && m_hostIndex < 0) {
        m_hostIndex = index;
        slot.m_connection = m_hostConnection;
    }
    if (slot.m_connection != nullptr) {
        slot.m_connection->setUserId(static_cast<uint32_t>(index));
        slot.m_remoteAddress = slot.m_connection->getRemoteAddress();
    }
    KZ_LOG_INFO("Adding member [%s] -- total %u members\n", slot.toString(),
                static_cast<unsigned>(m_remote.getCount() + m_local.getCount()));
    return index;
}

void MessagingGroup::removeMember(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_memberCount) || m_members[index].m_state <= Member::StateRemoved) {
        KZ_LOG_WARNING("No member %d to remove\n", index);
        return;
    }
    Member& slot = m_members[index];
    removeFrom(m_remote, &slot);
    removeFrom(m_local, &slot);
    if (m_listener != nullptr)
        m_listener->onMemberRemoved(*this, slot);
    slot.m_state = Member::StateRemoved;
    // The slot keeps no pointer to a connection that goes back to the pool.
    if (Connection* connection = std::exchange(slot.m_connection, nullptr))
        connection->reset();
    m_remoteMask &= ~bitOf(index);
    if (m_hostIndex == index) {
        m_hostIndex = -1;
        m_hostConnection = nullptr;
    }
    renumberOrders();
}

void MessagingGroup::reset()
{
    auto disconnect = [](Connection* connection) {
        if (connection != nullptr && connection->getState() > Connection::StateClosing)
            connection->disconnect(false);
    };
    disconnect(m_hostConnection);
    for (uint32_t i = 0; i < m_memberCount; ++i)
        if (m_members[i].m_connection != m_hostConnection)
            disconnect(m_members[i].m_connection);
    for (Member& member : m_members)
        member = Member();
    m_remote.clear();
    m_local.clear();
    m_memberCount = 0;
    m_hostConnection = nullptr;
    m_isHost = false;
    m_clockOffset = 0;
    m_remoteMask = 0;
    m_localIndex = -1;
    m_hostIndex = -1;
}

void MessagingGroup::startTimeSync()
{
    m_clockOffset = 0;
    if (!m_isHost)
        return;
    for (uint32_t i = 0; i < m_memberCount; ++i)
        if (m_members[i].isReachable())
            m_members[i].m_connection->startTimeSynchronizer(0);
}

void MessagingGroup::renumberOrders()
{
    uint32_t order = 0;
    for (uint32_t i = 0; i < m_memberCount; ++i)
        if (m_members[i].m_state > Member::StateRemoved) {
            KZ_LOG_INFO("Setting order %u for registered member %u\n", order, i);
            m_members[i].m_order = order++;
        }
    for (uint32_t i = 0; i < m_memberCount; ++i)
        if (m_members[i].m_state == Member::StateRemoved) {
            KZ_LOG_INFO("Setting order %u for removed member %u\n", order, i);
            m_members[i].m_order = order++;
        }
}

MessagingGroup::Member* MessagingGroup::getMember(const User* user)
{
    for (uint32_t i = 0; i < m_memberCount; ++i)
        if (m_members[i].m_state > Member::StateRemoved && m_members[i].m_user == user)
            return &m_members[i];
    KZ_LOG_FATAL("User '%s' not found\n", user != nullptr ? user->getName() : "");
    return firstLocal();
}

MessagingGroup::Member* MessagingGroup::getMemberByLocalIndex(uint32_t localIndex)
{
    for (uint32_t i = 0; i < m_memberCount; ++i) {
        const Member& member = m_members[i];
        if (member.m_state > Member::StateJoined && member.m_user != nullptr &&
            member.m_user->getLocalIndex() == localIndex)
            return &m_members[i];
    }
    KZ_LOG_FATAL("Local user under index %u not found\n", localIndex);
    return firstLocal();
}

void MessagingGroup::getMembers(MemberList& out)
{
    out.m_count = 0;
    out.m_cursor = 0;
    for (int i = 0; i < m_remote.getCount() && out.m_count < kMaxMembers; ++i)
        out.m_members[out.m_count++] = m_remote.at(i);
}

void MessagingGroup::getConnectedMembers(MemberList& out)
{
    out.m_count = 0;
    out.m_cursor = 0;
    for (uint32_t i = 0; i < m_memberCount; ++i)
        if (m_members[i].m_state > Member::StateRemoved)
            out.m_members[out.m_count++] = &m_members[i];
}

uint32_t MessagingGroup::getNumJoinedMembers() const
{
    uint32_t count = 0;
    for (int i = 0; i < m_remote.getCount(); ++i)
        if (m_remote.at(i)->isReachable())
            ++count;
    return count;
}

void MessagingGroup::initRoutingTable()
{
    KZ_LOG_INFO("Initializing routing table...\n");
    uint32_t table = 0;
    for (int i = 0; i < m_remote.getCount(); ++i) {
        Member& member = *m_remote.at(i);
        const bool reachable = member.isReachable();
        KZ_LOG_INFO("\tmember [%s]: %s\n", member.toString(), reachable ? "do-not-route" : "route");
        if (!reachable)
            table |= bitOf(member.m_index);
    }
    KZ_LOG_INFO("Table initialized to 0x%x\n", table);
    if (Member* local = firstLocal())
        local->m_routeMask = table;
}

bool MessagingGroup::migrateHost(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_memberCount) || m_members[index].m_state <= Member::StateRemoved)
        return false;
    Member& slot = m_members[index];
    KZ_LOG_INFO("Migrated host to %u (%s)\n", static_cast<unsigned>(index), slot.getUserName());
    m_hostIndex = index;
    m_isHost = index == m_localIndex;
    slot.m_flags |= Member::FlagHost;
    m_hostConnection = slot.m_connection;
    // The group has a member above state 1: this one.
    slot.m_state = Member::StateHostMigrated;
    return true;
}

// --- Connections and their group ---

namespace {

MessagingGroup* ownerOfNumber(int32_t number)
{
    const NetworkSubSystem* network = NetworkSubSystem::getInstance();
    void* owner = network != nullptr ? network->getConnectionOwners().find(number) : nullptr;
    if (owner == nullptr)
        KZ_LOG_WARNING("No group bound to connection %u\n", static_cast<unsigned>(number));
    return static_cast<MessagingGroup*>(owner);
}

} // namespace

int32_t MessagingGroup::socketNumberOf(const Connection* connection)
{
    const Socket* socket = connection != nullptr ? connection->getSocket() : nullptr;
    return socket != nullptr ? socket->getNumber() : -1;
}

MessagingGroup* MessagingGroup::ownerOf(const Connection* connection)
{
    return ownerOfNumber(socketNumberOf(connection));
}

MessagingGroup* MessagingGroup::lookUpOwner(Stream& stream)
{
    const int32_t number = socketNumberOf(stream.getConnection());
    MessagingGroup* owner = ownerOfNumber(number);
    Stream::OwnerNote& note = stream.getOwnerNote();
    note.m_changes = NumberedTable<void>::getChanges();
    note.m_number = number;
    note.m_owner = owner;
    return owner;
}

void MessagingGroup::bindConnection(const Connection& connection)
{
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance())
        network->registerConnectionOwner(connection, this);
}

void MessagingGroup::unbindConnection(const Connection& connection)
{
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance())
        network->unregisterConnectionOwner(connection);
}

// --- Sending ---

void MessagingGroup::prepare(Message& m) const
{
    const uint8_t mode = m.getRouteMode();
    const bool routable = ((mode == Message::RouteDefault && m_routingEnabled) || mode == Message::RouteThroughHost) &&
                          !m_isHost && m.m_target.m_type != Message::Target::TypeHost;
    if (routable)
        m.m_flags |= Message::FlagRoutable;
    else
        m.m_flags &= static_cast<uint8_t>(~Message::FlagRoutable);
    if ((m.m_flags & Message::FlagRouted) == 0)
        m.m_sender = static_cast<uint8_t>(m_localIndex);
    if (m.m_sendOption == 0)
        m.m_sendOption = m_defaultStream;
}

void MessagingGroup::logSending(const Message& m) const
{
    if (m.m_sendOption == StreamSettings::DescStateSynchronizer || m.m_sendOption == StreamSettings::DescVoice)
        return;
    KZ_LOG_INFO("Sending message '%s:%s' to target '%s'\n", Stream::getDescName(static_cast<int32_t>(m.m_sendOption)),
                m.getTypeName(), Message::Target::getTypeName(m.m_target.m_type));
}

Stream* MessagingGroup::streamFor(Connection* connection, const Message& m)
{
    return connection != nullptr ? connection->getStream(static_cast<int32_t>(m.m_sendOption)) : nullptr;
}

void MessagingGroup::write(Stream* stream, Outgoing& o)
{
    if (stream != nullptr && stream->prepareWrite()) {
        o.m_write(*stream, o.m_message);
        stream->flush(packetTypeOf(*stream));
        return;
    }
    if (stream != nullptr && stream->getConnection() != nullptr)
        stream->getConnection()->getBuffer().getRing().debug();
    const uint32_t now = time::getMilliseconds32();
    if (!o.m_warning.m_reported || now - o.m_warning.m_last >= kWriteWarningPeriodMs) {
        KZ_LOG_WARNING("Stream not initialized when trying to write\n");
        o.m_warning.m_reported = true;
        o.m_warning.m_last = now;
    }
}

void MessagingGroup::sendByTarget(Outgoing& o)
{
    switch (o.m_message.m_target.m_type) {
    case Message::Target::TypeNone:
        KZ_LOG_WARNING("Not sending message since target type not defined\n");
        break;
    case Message::Target::TypeHost:
        sendToHost(o);
        break;
    case Message::Target::TypePeers:
        sendToPeers(o);
        break;
    case Message::Target::TypeMember:
        sendToOneMember(o);
        break;
    case Message::Target::TypeGroup:
        sendToAll(o);
        break;
    case Message::Target::TypeGroupExcluding:
        sendToAllBut(o);
        break;
    case Message::Target::TypeSubGroup:
        sendToMask(o);
        break;
    default:
        break;
    }
}

void MessagingGroup::sendToHost(Outgoing& o)
{
    const bool connected = isUp(m_hostConnection);
    if (!connected || m_isHost) {
        KZ_LOG_WARNING("Send to host requested when host=%u, connected=%u\n", m_isHost ? 1u : 0u, connected ? 1u : 0u);
        return;
    }
    prepare(o.m_message);
    logSending(o.m_message);
    write(streamFor(m_hostConnection, o.m_message), o);
}

bool MessagingGroup::prepareMemberSend(Outgoing& o)
{
    prepare(o.m_message);
    if ((o.m_message.m_flags & Message::FlagRoutable) != 0) {
        sendToHost(o);
        return true;
    }
    logSending(o.m_message);
    return false;
}

void MessagingGroup::sendToAll(Outgoing& o)
{
    if (prepareMemberSend(o))
        return;
    for (int i = 0; i < m_remote.getCount(); ++i)
        writeDirect(o, *m_remote.at(i));
}

void MessagingGroup::sendToPeers(Outgoing& o)
{
    if (prepareMemberSend(o))
        return;
    bool relay = false;
    for (int i = 0; i < m_remote.getCount(); ++i)
        if (!m_remote.at(i)->isHost())
            relay = writeDirect(o, *m_remote.at(i)) || relay;
    if (relay)
        relayThroughHost(o);
}

void MessagingGroup::sendToOneMember(Outgoing& o)
{
    if (prepareMemberSend(o))
        return;
    const uint32_t id = o.m_message.m_target.m_id & kAllMembers;
    if (id == 0) {
        KZ_LOG_WARNING("Member target 0x%x names no member -- not sent\n", o.m_message.m_target.m_id);
        return;
    }
    if (writeDirect(o, m_members[31 - std::countl_zero(id)]))
        relayThroughHost(o);
}

void MessagingGroup::sendToAllBut(Outgoing& o)
{
    if (prepareMemberSend(o))
        return;
    bool relay = false;
    bool hostAmong = false;
    for (int i = 0; i < m_remote.getCount(); ++i) {
        Member& member = *m_remote.at(i);
        if ((o.m_message.m_target.m_id & bitOf(member.m_index)) != 0)
            continue;
        relay = writeDirect(o, member) || relay;
        hostAmong = hostAmong || member.isHost();
    }
    if (relay && !hostAmong)
        relayThroughHost(o);
}

void MessagingGroup::sendToMask(Outgoing& o)
{
    if (prepareMemberSend(o))
        return;
    if (writeDirectToMask(o, o.m_message.m_target.m_id))
        relayThroughHost(o);
}

void MessagingGroup::relayThroughHost(Outgoing& o)
{
    if (!isUp(m_hostConnection)) {
        KZ_LOG_WARNING("Route through host requested when disconnected from host (ishost=%u)\n", m_isHost ? 1u : 0u);
        return;
    }
    write(streamFor(m_hostConnection, o.m_message), o);
}

bool MessagingGroup::writeDirect(Outgoing& o, Member& member)
{
    if (member.isReachable()) {
        write(streamFor(member.m_connection, o.m_message), o);
        return false;
    }
    return !m_isHost && !member.isHost();
}

bool MessagingGroup::writeDirectToMask(Outgoing& o, uint32_t mask)
{
    bool relay = false;
    bool hostAmong = false;
    for (uint32_t rest = mask & kAllMembers; rest != 0; rest &= rest - 1) {
        Member& member = m_members[std::countr_zero(rest)];
        relay = writeDirect(o, member) || relay;
        hostAmong = hostAmong || member.isHost();
    }
    return relay && !hostAmong;
}

// --- Receiving ---

void MessagingGroup::checkSender(Message& m, const Connection* from)
{
    if (from == nullptr)
        return;
    // The usual message: sent directly by a member on its own connection.
    if ((m.m_flags & Message::FlagRouted) == 0 && m.m_sender < m_memberCount) {
        const Member& member = m_members[m.m_sender];
        if (member.m_state >= Member::StateAdded && member.m_connection == from)
            return;
    }
    if ((m.m_flags & Message::FlagRouted) != 0 && (m_hostConnection == nullptr || from != m_hostConnection)) {
        KZ_LOG_WARNING("Routed message from %u arrived on a connection other than the host's -- taken as direct\n",
                       static_cast<unsigned>(m.m_sender));
        m.m_flags &= static_cast<uint8_t>(~Message::FlagRouted);
    }
    int32_t first = -1;
    for (uint32_t i = 0; i < m_memberCount; ++i) {
        const Member& member = m_members[i];
        if (member.m_state < Member::StateAdded || member.m_connection != from)
            continue;
        if (m.m_sender == i)
            return;
        if (first < 0)
            first = static_cast<int32_t>(i);
    }
    if (first < 0 || (m.m_flags & Message::FlagRouted) != 0)
        return;
    KZ_LOG_WARNING("Message from the connection of member %d names sender %u -- taken as %d\n", first,
                   static_cast<unsigned>(m.m_sender), first);
    m.m_sender = static_cast<uint8_t>(first);
}

bool MessagingGroup::isAddressed(const Message& m) const
{
    const uint32_t local = bitOf(m_localIndex);
    switch (m.m_target.m_type) {
    case Message::Target::TypeNone:
    case Message::Target::TypeGroup:
        return true;
    case Message::Target::TypeHost:
        return m_isHost;
    case Message::Target::TypePeers:
        return !m_isHost;
    case Message::Target::TypeMember:
    case Message::Target::TypeSubGroup:
        return (m.m_target.m_id & local) != 0;
    case Message::Target::TypeGroupExcluding:
        return (m.m_target.m_id & local) == 0;
    default:
        return false;
    }
}

uint32_t MessagingGroup::relaySet(const Message& m) const
{
    // A sender that names no slot has no route mask to relay by.
    if (m.m_sender >= kMaxMembers)
        return 0;
    const uint32_t sender = bitOf(m.m_sender);
    const uint32_t base = m.getRouteMode() == Message::RouteDirectWithRelay ? 0 : (m_remoteMask & ~sender);
    const uint32_t reach = m_members[m.m_sender].m_routeMask | base;
    switch (m.m_target.m_type) {
    case Message::Target::TypePeers:
        return reach & ~bitOf(m_hostIndex);
    case Message::Target::TypeMember:
    case Message::Target::TypeSubGroup:
        return reach & m.m_target.m_id;
    case Message::Target::TypeGroup:
        return reach;
    case Message::Target::TypeGroupExcluding:
        return reach & ~m.m_target.m_id;
    default:
        return 0;
    }
}

bool MessagingGroup::route(Outgoing& o, const Connection* from)
{
    Message& m = o.m_message;
    checkSender(m, from);
    if (!m_isHost && (m.m_flags & Message::FlagRoutable) != 0)
        KZ_LOG_WARNING("Client requested to route a message that should be routed through host\n");
    const bool addressed = isAddressed(m);
    if (!addressed && !m_isHost)
        KZ_LOG_WARNING("Client received a message from %u that is not addressed to it (%s:%u)\n",
                       static_cast<unsigned>(m.m_sender), Message::Target::getTypeName(m.m_target.m_type),
                       m.m_target.m_id);
    if (m_isHost) {
        if (const uint32_t relay = relaySet(m)) {
            m.m_flags = static_cast<uint8_t>((m.m_flags & ~Message::FlagRoutable) | Message::FlagRouted);
            writeDirectToMask(o, relay);
        }
    }
    if (addressed)
        return true;
    KZ_LOG_INFO("Message to '%s:%x' was not targeted to us (%u)\n", Message::Target::getTypeName(m.m_target.m_type),
                m.m_target.m_id, static_cast<unsigned>(m_localIndex));
    return false;
}

// --- Host rank ---

void MessagingGroup::setOnlineStatusQuery(OnlineStatusQuery query)
{
    g_onlineStatus = query != nullptr ? query : &notLoggedIn;
}

OnlineStatus MessagingGroup::queryOnlineStatus()
{
    return g_onlineStatus();
}

uint32_t MessagingGroup::getAverageRoundTrip() const
{
    uint32_t sum = 0;
    for (int i = 0; i < m_remote.getCount(); ++i)
        if (m_remote.at(i)->isReachable())
            sum += m_remote.at(i)->m_connection->getMedianRoundTrip();
    return sum / std::max<uint32_t>(1, static_cast<uint32_t>(m_remote.getCount()));
}

uint32_t MessagingGroup::getLargestPeerDelay() const
{
    uint32_t largest = 0;
    for (int i = 0; i < m_remote.getCount(); ++i) {
        const Member& member = *m_remote.at(i);
        if (!member.isReachable())
            continue;
        QoSInfo info;
        if (member.m_connection->copyQoSInfo(info))
            largest = std::max(largest, info.m_maxRoundTrip);
    }
    return largest;
}

bool MessagingGroup::getMemberQoS(int32_t index, QoSInfo& out) const
{
    out = QoSInfo{};
    if (index < 0 || index >= kMaxMembers)
        return false;
    const Member& member = m_members[index];
    if (member.isReachable())
        return member.m_connection->copyQoSInfo(out);
    if (!isUp(m_hostConnection) || !m_hostConnection->copyQoSInfo(out))
        return false;
    out.m_minRoundTrip *= 2;
    out.m_maxRoundTrip *= 2;
    out.m_medianRoundTrip *= 2;
    return true;
}

uint32_t MessagingGroup::getMaxBandwidth() const
{
    uint32_t most = 0;
    for (int i = 0; i < m_remote.getCount(); ++i) {
        const Member& member = *m_remote.at(i);
        if (!member.isReachable())
            continue;
        QoSInfo info;
        if (member.m_connection->copyQoSInfo(info))
            most = std::max(most, info.m_bandwidth);
    }
    return most;
}

uint32_t MessagingGroup::calculateHostRank()
{
    Member* self = firstLocal();
    if (self == nullptr) {
        KZ_LOG_WARNING("No local member to rank as host\n");
        return 0;
    }
    const uint32_t reachable = getNumJoinedMembers();
    const uint32_t roundTrip = getAverageRoundTrip();
    const uint32_t bandwidth = getMaxBandwidth() >> 10;
    const OnlineStatus status = queryOnlineStatus();
    const uint32_t nat = status.m_loggedIn ? std::min<uint32_t>(status.m_natType, 3) : kNatNotLoggedIn;
    const uint32_t rank = ((3 - nat) << 29) | (std::min<uint32_t>(reachable, 255) << 24) |
                          (std::min<uint32_t>(bandwidth, 127) << 17) | (std::min<uint32_t>(roundTrip, 511) << 8) |
                          std::min<uint32_t>(static_cast<uint32_t>(self->m_index), 255);
    KZ_LOG_INFO("Calculated host rank 0x%x for '%s'\n", rank, self->getUserName());
    self->m_hostRank = rank;
    return rank;
}

int32_t MessagingGroup::selectNewHost(int32_t candidateState) const
{
    int32_t best = -1;
    int32_t bestRank = 0;
    for (uint32_t i = 0; i < m_memberCount; ++i) {
        const int32_t rank = static_cast<int32_t>(m_members[i].m_hostRank);
        if (m_members[i].m_state == candidateState && rank > bestRank) {
            best = static_cast<int32_t>(i);
            bestRank = rank;
        }
    }
    return best;
}

} // namespace kz::network
