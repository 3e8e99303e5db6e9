/*
 * Drives a tick-based exchange of object states between the members of a messaging group.
 * addPlayers hooks up the connections, start reaches only objects already added, and update does
 * nothing until activate has been called. A step moves the remote objects, collects the local
 * objects that are due and packs them into one compressed message for the members whose interval
 * has passed. Arriving messages come in through two handlers, which change remote objects only and
 * refresh the member timing that later steps use. Both directions share the tables and the scratch
 * buffer without locks.
 */
#include "kz/mp/kzStateSynchronizer.h"

#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/mp/kzLocalObject.h"
#include "kz/mp/kzRemoteObject.h"
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzNetworkSettings.h"

#include <algorithm>
#include <optional>

namespace kz::mp {

namespace {

using network::Connection;
using network::MessagingGroup;

constexpr float kTickMs = NetworkObject::kTickPeriod * 1000.0f;
constexpr int32_t kStateStream = network::StreamSettings::DescStateSynchronizer;
// Header, target type and mask, tick and id count of an update.
constexpr uint32_t kUpdateOverhead = Message::kHeaderSize + 5 + 4 + 2;

network::MessageDispatcher* stateStreamOf(Connection& connection)
{
    return dynamic_cast<network::MessageDispatcher*>(connection.getStream(kStateStream));
}

// addPlayers asks this before it calls intervalFor, which dereferences m_connection without a
// check of its own. A closing connection still counts as direct.
bool isDirect(const MessagingGroup::Member& member)
{
    const Connection* connection = member.m_connection;
    return connection != nullptr &&
           (connection->getState() == Connection::StateConnected || connection->getState() == Connection::StateClosing) &&
           member.m_state >= MessagingGroup::Member::StateJoined;
}

// Both messages go directly to their members on the synchroniser's stream, relayed where needed.
void addressState(Message& m, uint32_t target)
{
    m.m_flags = Message::RouteDirectWithRelay;
    m.m_sender = Message::kSenderUnknown;
    m.m_sendOption = kStateStream;
    m.m_target = Message::Target(target);
}

template <typename T>
void removeFirst(std::vector<T*>& list, const NetworkObject* object)
{
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end())
        list.erase(it);
}

} // namespace

const SettingsSchema& StateSynchronizer::Settings::schema()
{
    using S = StateSynchronizer::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>().subsection<&S::m_networkObject>("NetworkObject");
    return schema;
}

StateSynchronizer::StateSynchronizer(int objects)
    : m_objects(static_cast<size_t>(objects > 0 ? objects : 0)), m_updateHandler(this, &StateSynchronizer::loadUpdate),
      m_resetHandler(this, &StateSynchronizer::onMessageReceived)
{
    m_members.reserve(2);
    m_remote.reserve(2);
    m_local.reserve(2);
    m_sendList.reserve(32);
}

StateSynchronizer::~StateSynchronizer()
{
    // m_connections holds plain pointers that are dereferenced here, so the connections must
    // outlive this object unless resetObjects has run first.
    detachAll();
}

// --- Objects ---

bool StateSynchronizer::addObject(NetworkObject* object)
{
    if (object == nullptr)
        return false;
    const uint32_t id = object->getId();
    RemoteObject* remote = object->isRemote() ? dynamic_cast<RemoteObject*>(object) : nullptr;
    LocalObject* local = object->isRemote() ? nullptr : dynamic_cast<LocalObject*>(object);
    // Refusals happen before anything is changed. The id limit also bounds the table at 65536
    // entries and lets sendUpdate and sendReset narrow an id to 16 bits without loss.
    if (id > 0xFFFFu || (remote == nullptr && local == nullptr)) {
        KZ_LOG_WARNING("Network object %u cannot be synchronised (type 0x%x) -- not added\n", id,
                       object->getNetworkType());
        return false;
    }
    object->getSettings() = m_settings.m_networkObject;
    if (id >= m_objects.size())
        m_objects.resize(id + 1);
    ObjectEntry& entry = m_objects[id];
    if (!entry.m_used)
        ++m_usedObjects;
    entry.m_used = true;
    entry.m_object = object;
    if (remote != nullptr) {
        KZ_LOG_INFO("Adding remote network object %u (%lu)\n", id, static_cast<unsigned long>(id));
        m_remote.push_back(remote);
    } else {
        KZ_LOG_INFO("Adding local network object %u\n", id);
        m_local.push_back(local);
    }
    return true;
}

void StateSynchronizer::removeObject(uint32_t id)
{
    if (id >= m_objects.size() || !m_objects[id].m_used)
        return;
    ObjectEntry& entry = m_objects[id];
    NetworkObject* object = entry.m_object;
    entry = ObjectEntry{};
    --m_usedObjects;
    if (object->isRemote()) {
        KZ_LOG_INFO("Removing remote network object %u\n", id);
        removeFirst(m_remote, object);
    } else {
        KZ_LOG_INFO("Removing local network object %u\n", id);
        removeFirst(m_local, object);
    }
    object->reset();
}

NetworkObject* StateSynchronizer::getObject(uint32_t id) const
{
    return id < m_objects.size() && m_objects[id].m_used ? m_objects[id].m_object : nullptr;
}

// Filters the ids named by incoming messages: an unknown id gives null silently, a local object
// gives null with a warning. The static cast holds because addObject lists a remote object only
// after a dynamic cast to RemoteObject has succeeded.
RemoteObject* StateSynchronizer::remoteOf(uint16_t id, const char* what) const
{
    NetworkObject* object = getObject(id);
    if (object == nullptr)
        return nullptr;
    if (!object->isRemote()) {
        KZ_LOG_WARNING("%s names object %u, which is not a remote object -- ignored\n", what, static_cast<unsigned>(id));
        return nullptr;
    }
    return static_cast<RemoteObject*>(object);
}

// --- Members ---

StateSynchronizer::MemberEntry StateSynchronizer::getMember(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_members.size() ? m_members[static_cast<size_t>(index)]
                                                                       : MemberEntry{};
}

// The index must not be negative; addPlayers skips such members before it calls. Growing the table
// can move its entries, so a reference from an earlier call must not be kept.
StateSynchronizer::MemberEntry& StateSynchronizer::memberAt(int32_t index)
{
    if (static_cast<size_t>(index) >= m_members.size())
        m_members.resize(static_cast<size_t>(index) + 1);
    return m_members[static_cast<size_t>(index)];
}

// Turns the largest round trip into a one-way time in ticks: a round trip as long as 6 ticks gives
// 3. Without a group, info keeps its default values.
float StateSynchronizer::roundTripTicks(int32_t member) const
{
    network::QoSInfo info;
    if (m_group != nullptr)
        m_group->getMemberQoS(member, info);
    return static_cast<float>(info.m_maxRoundTrip) / (2.0f * kTickMs);
}

// Adds the one-way time, one extra tick and the gap between two updates: 2.5 ticks and an interval
// of 4 give 7.5.
float StateSynchronizer::initialDelay(int32_t member, int32_t interval) const
{
    return roundTripTicks(member) + 1.0f + static_cast<float>(interval);
}

// The interval grows as the bandwidth falls short of kFullBandwidth per counted member. With two
// members and 24576 bytes per second the shortfall is 8192, adj is 8192 / 16384 = 0.5 and the
// interval is 8 * 0.5 + 4 = 8. At half the full bandwidth adj is 1, which already gives
// kMaxInterval, and anything slower is capped there. m_group must be set before the call.
int32_t StateSynchronizer::intervalFor(const MessagingGroup::Member& member) const
{
    const uint32_t n = static_cast<uint32_t>(m_group->getRemoteList().getCount() + m_group->getLocalList().getCount());
    network::QoSInfo info;
    const float bandwidth = member.m_connection->copyQoSInfo(info) ? static_cast<float>(info.m_bandwidth) : 0.0f;
    const float counted = static_cast<float>(n > 0 ? n : 1);
    const float adj = std::max(kFullBandwidth * counted - bandwidth, 0.0f) / (kFullBandwidth / 2.0f * counted);
    const int32_t interval = std::min(static_cast<int32_t>(8.0f * adj + static_cast<float>(kBaseInterval)), kMaxInterval);
    KZ_LOG_INFO("Update frequency initialized to %u/s, base=%u, adj=%.2f\n", static_cast<unsigned>(interval),
                static_cast<unsigned>(kBaseInterval), static_cast<double>(adj));
    return interval;
}

// The listener and the list entry are added once per connection, however often addPlayers runs. A
// connection without the stream is still listed, so that its send window events can reach
// onQoSEvent.
void StateSynchronizer::attach(Connection& connection)
{
    if (network::MessageDispatcher* stream = stateStreamOf(connection)) {
        stream->registerHandler(MessageTypeStateUpdate, &m_updateHandler);
        stream->registerHandler(MessageTypeStateReset, &m_resetHandler);
    } else {
        KZ_LOG_WARNING("Connection has no state synchroniser message stream -- updates from it are not read\n");
    }
    if (std::find(m_connections.begin(), m_connections.end(), &connection) != m_connections.end())
        return;
    connection.addControlListener(this);
    m_connections.push_back(&connection);
}

void StateSynchronizer::detachAll()
{
    for (Connection* connection : m_connections) {
        if (network::MessageDispatcher* stream = stateStreamOf(*connection)) {
            stream->unregisterHandler(MessageTypeStateUpdate, &m_updateHandler);
            stream->unregisterHandler(MessageTypeStateReset, &m_resetHandler);
        }
        connection->removeControlListener(this);
    }
    m_connections.clear();
}

void StateSynchronizer::addPlayers(MessagingGroup& group)
{
    m_group = &group;
    MessagingGroup::MemberList list;
    group.getMembers(list);
    for (uint32_t i = 0; i < list.m_count; ++i) {
        MessagingGroup::Member& member = *list.m_members[i];
        if (member.m_state <= MessagingGroup::Member::StateRemoved || member.m_index < 0)
            continue;
        int32_t interval = kBaseInterval;
        if (isDirect(member)) {
            attach(*member.m_connection);
            interval = intervalFor(member);
        }
        MemberEntry& entry = memberAt(member.m_index);
        if (!entry.m_used)
            ++m_usedMembers;
        entry.m_used = true;
        entry.m_interval = interval;
        // Minus the interval makes the member due at tick 0: with an interval of 4, 0 - (-4) = 4
        // passes the test in sendUpdate.
        entry.m_lastSentTick = -interval;
        entry.m_tickOffset = 0;
        entry.m_delay = initialDelay(member.m_index, interval);
    }
}

// --- Life ---

void StateSynchronizer::start(uint32_t tick)
{
    m_currentTick = tick;
    for (RemoteObject* object : m_remote)
        object->init(tick);
    for (LocalObject* object : m_local)
        object->init(tick);
}

void StateSynchronizer::resetObjects()
{
    // The table is emptied first and the objects are then reached through m_local and m_remote, so
    // those lists may be cleared only after the resets.
    for (ObjectEntry& entry : m_objects)
        entry = ObjectEntry{};
    m_usedObjects = 0;
    for (LocalObject* object : m_local)
        object->reset();
    for (RemoteObject* object : m_remote)
        object->reset();
    m_local.clear();
    m_remote.clear();
    m_sendList.clear();
    detachAll();
    for (MemberEntry& entry : m_members)
        entry = MemberEntry{};
    m_usedMembers = 0;
    m_currentTick = 0;
    m_active = false;
}

// --- Sending ---

void StateSynchronizer::update()
{
    if (!m_active)
        return;
    for (RemoteObject* object : m_remote) {
        const uint32_t id = object->getId();
        // A remote object's id doubles as its member index, so the delay is that of the peer it
        // belongs to. The fraction is dropped, 7.9 becoming 7, and an id beyond the member table
        // gets no delay.
        const int32_t delay = id < m_members.size() ? static_cast<int32_t>(m_members[id].m_delay) : 0;
        object->update(m_currentTick, delay);
    }
    m_sendList.clear();
    for (LocalObject* object : m_local) {
        // An object that was never started has no period yet and is not due.
        const uint32_t period = static_cast<uint32_t>(object->getSettings().getOption(NetworkObject::Settings::OptionInterpolationPeriod));
        // An object whose last tick is 10 and whose period is 5 is due at tick 15. The zero test
        // must come first, because a modulo by zero is undefined.
        if (period != 0 && (m_currentTick - object->getLastTick()) % period == 0)
            m_sendList.push_back(object);
    }
    if (!m_sendList.empty() && m_active)
        sendDue();
    ++m_currentTick;
    m_sendList.clear();
}

void StateSynchronizer::sendDue()
{
    // Modes above 1 send nothing, though update still advances the tick. In mode 1 the flag stays
    // raised across setTick and the saving of states in sendUpdate. It is static, so it applies to
    // every synchroniser at once, and it must be lowered again before this method ends.
    if (m_mode > 1)
        return;
    if (m_mode == 1)
        s_collisionCallbacksIgnored = 1;
    for (LocalObject* object : m_sendList)
        object->setTick(m_currentTick);
    sendUpdate(m_sendList, m_currentTick);
    s_collisionCallbacksIgnored = 0;
}

void StateSynchronizer::sendUpdate(const std::vector<LocalObject*>& objects, uint32_t tick)
{
    if (m_group == nullptr || m_group->getMemberCount() == 0)
        return;
    TMessageStream<MessageStateUpdate>& message = m_update;
    addressState(message, Message::Target::TypeNone);
    message.m_tick = tick;
    message.m_idCount = 0;
    message.clear();

    MessagingGroup::MemberList list;
    m_group->getMembers(list);
    for (uint32_t i = 0; i < list.m_count; ++i) {
        MessagingGroup::Member& member = *list.m_members[i];
        if (member.m_state <= MessagingGroup::Member::StateRemoved || member.m_index < 0 ||
            static_cast<size_t>(member.m_index) >= m_members.size())
            continue;
        MemberEntry& entry = m_members[static_cast<size_t>(member.m_index)];
        const bool due = m_currentTick - static_cast<uint32_t>(entry.m_lastSentTick) >= static_cast<uint32_t>(entry.m_interval);
        if (!due || (member.m_flags & MessagingGroup::Member::FlagThrottled) != 0)
            continue;
        message.m_target.m_type = Message::Target::TypeSubGroup;
        // One bit per member index: members 0 and 3 together give a mask of 9. A mask still zero
        // after the loop means that nobody is due, and the method then leaves before it samples or
        // compresses anything.
        message.m_target.m_id |= 1u << (static_cast<uint32_t>(member.m_index) & 31u);
        // Adding the interval instead of storing the current tick keeps the average rate: with
        // last tick 8 and interval 4, an update sent late at 13 leaves 12, so the next is due at
        // 16 and not at 17.
        entry.m_lastSentTick += entry.m_interval;
    }
    for (const LocalObject* object : objects)
        if (!message.addId(static_cast<uint16_t>(object->getId())))
            break;
    if (message.m_target.m_id == 0)
        return;

    StateWriter writer(m_scratch, kScratchSize);
    for (LocalObject* object : objects)
        object->saveState(writer);
    uint8_t* out = m_group->getMessageBuffer();
    // The compressed states must fit beside the header and the ids, so those bytes are taken off
    // first: three ids cost the header plus 11 + 6 = 17 bytes. Comparing before subtracting stops
    // the unsigned room from wrapping.
    const uint32_t used = kUpdateOverhead + 2u * message.m_idCount;
    const int room = static_cast<int>(MessagingGroup::kMessageBufferSize > used ? MessagingGroup::kMessageBufferSize - used : 0);
    const int compressed = compression::CompressorZLIB().compressToBuffer(m_scratch, writer.position(), out, room,
                                                                          kCompressQuality, kCompressSpeed);
    if (compressed <= 0) {
        KZ_LOG_WARNING("Failed to compress data: 0x%x\n", static_cast<unsigned>(compressed));
        return;
    }
    message.borrow(out, static_cast<uint32_t>(room), static_cast<uint32_t>(compressed), 0);
    m_group->send(message);
    // m_update is used again for the next update, so it must not go on pointing at the group's
    // buffer.
    message.borrow(nullptr, 0, 0, 0);
}

void StateSynchronizer::sendReset(uint32_t id, uint32_t tick)
{
    KZ_LOG_INFO("Sending reset for object %u, tick %u\n", id, tick);
    NetworkObject* object = getObject(id);
    if (object == nullptr) {
        KZ_LOG_WARNING("Tried to send reset for inexistent object %u\n", id);
        return;
    }
    if (m_group == nullptr)
        return;
    TMessageStream<MessageStateReset>& message = m_reset;
    addressState(message, Message::Target::TypeGroup);
    message.m_tick = tick;
    message.m_objectId = static_cast<uint16_t>(id);
    // The pose is read from the object's current state, so the object must already stand where it
    // should restart.
    message.m_objectPosition = object->getCurrentState().m_position;
    message.m_objectRotation = object->getCurrentState().m_rotation;
    message.clear();
    m_group->send(message);
}

// --- Connection events ---

void StateSynchronizer::onQoSEvent(Connection& connection, const Connection::QoSEvent& event)
{
    if (!m_active)
        return;
    const uint32_t index = connection.getUserId();
    if (index >= m_members.size())
        return;
    MessagingGroup::Member* member =
        m_group != nullptr && index < static_cast<uint32_t>(MessagingGroup::kMaxMembers) ? &m_group->getSlot(static_cast<int>(index)) : nullptr;
    if (event.m_kind == network::QoSInfo::EventSendWindowFull) {
        MemberEntry& entry = m_members[index];
        // Repeated events step a base interval through 6, 8 and 10 to 12, where it stays. A flush
        // lifts the pause but keeps the longer interval, until addPlayers sets it anew.
        entry.m_interval = std::min(entry.m_interval + kThrottleStep, kMaxInterval);
        KZ_LOG_INFO("Send window full -- throttling update frequency to %u\n", static_cast<unsigned>(entry.m_interval));
        if (member != nullptr)
            member->m_flags |= MessagingGroup::Member::FlagThrottled;
    } else if (event.m_kind == network::QoSInfo::EventSendWindowFlushed) {
        KZ_LOG_INFO("Send window flushed -- continuing sending\n");
        if (member != nullptr)
            member->m_flags &= ~MessagingGroup::Member::FlagThrottled;
    }
}

// An update that arrives 7 ticks behind gives an offset of -7; with a one-way time of 3 ticks the
// lag is 7 - 3 = 4. The result can be negative, which getMaxLag raises to 0.
float StateSynchronizer::getLag(int32_t member) const
{
    return -static_cast<float>(getMember(member).m_tickOffset) - roundTripTicks(member);
}

float StateSynchronizer::getMaxLag() const
{
    float most = 0.0f;
    for (size_t i = 0; i < m_members.size(); ++i)
        if (m_members[i].m_used)
            most = std::max(most, getLag(static_cast<int32_t>(i)));
    return most;
}

// --- Receiving ---

bool StateSynchronizer::loadUpdate(TMessageStream<MessageStateUpdate>& message)
{
    if (!m_active)
        return false;
    // The block is decompressed once; each id in turn reads its own state from it.
    std::optional<StateReader> reader;
    // After a failed decompression no second attempt is made, but the loop goes on, so that the
    // timing of the remaining members is still refreshed.
    bool failed = false;
    for (uint16_t i = 0; i < message.m_idCount; ++i) {
        const uint16_t id = message.m_ids[i];
        RemoteObject* object = remoteOf(id, "State update");
        if (object == nullptr)
            continue;
        if (id < m_members.size() && m_members[id].m_used) {
            MemberEntry& entry = m_members[id];
            // The unsigned difference is read as a signed number, so a message tick of 95 against
            // a current tick of 100 gives -5.
            entry.m_tickOffset = static_cast<int32_t>(message.m_tick - m_currentTick);
            // The delay moves by one hundredth towards the fresh estimate: from 10, with an
            // estimate of 20, it becomes 10.1. A single jump in the round trip therefore hardly
            // shifts the display tick.
            entry.m_delay = 0.99f * entry.m_delay + 0.01f * initialDelay(id, entry.m_interval);
        }
        if (failed)
            continue;
        if (!reader) {
            const int length = compression::CompressorZLIB().decompressToBuffer(
                message.getUnread(), static_cast<int>(message.getRemaining()), m_scratch, kScratchSize, kCompressSpeed);
            if (length < 1) {
                KZ_LOG_WARNING("Failed to decompress data: 0x%x\n", static_cast<unsigned>(length));
                failed = true;
                continue;
            }
            reader.emplace(m_scratch, length);
        }
        object->setInitialState(*reader, message.m_tick);
    }
    return false;
}

bool StateSynchronizer::onMessageReceived(TMessageStream<MessageStateReset>& message)
{
    if (!m_active)
        return true;
    KZ_LOG_INFO("Loading reset for object %u from %u for tick %u\n", static_cast<unsigned>(message.m_objectId),
                static_cast<unsigned>(message.m_sender), message.m_tick);
    RemoteObject* remote = remoteOf(message.m_objectId, "State reset");
    // Casting a null pointer gives null, so an id that remoteOf turned down is not reported here
    // as well; the warning is for remote objects of another kind.
    auto* object = dynamic_cast<RemoteSceneObject*>(remote);
    if (remote != nullptr && object == nullptr)
        KZ_LOG_WARNING("State reset names object %u, which is not a remote scene object -- ignored\n",
                       static_cast<unsigned>(message.m_objectId));
    if (object == nullptr)
        return true;
    // The pose is set between reset and init, so that reset cannot discard it and init finds it in
    // place.
    object->reset();
    object->setPosition(message.m_objectPosition);
    object->setRotation(message.m_objectRotation);
    object->init(message.m_tick);
    return true;
}

} // namespace kz::mp
