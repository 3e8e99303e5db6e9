#pragma once

#include "kz/base/kzMessageStream.h"
#include "kz/base/kzSettings.h"
#include "kz/mp/kzNetworkObject.h"
#include "kz/mp/kzStateMessages.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzMessageHandlerAdapter.h"
#include "kz/network/kzMessagingGroup.h"

#include <cstdint>
#include <vector>

namespace kz::mp {

class LocalObject;
class RemoteObject;

// Keeps the networked objects of this peer and the other peers of a messaging group in step.
// Every tick it moves the remote objects to their display tick, samples the local objects that
// are due and sends their states, zlib-compressed, to the members whose update interval has
// passed. It loads the updates of the other peers into the remote objects, places a remote
// object anew on a reset message, and sends less often to a member whose send window is full.
//
// An object's id is its number in the object table, and every peer's own object has the peer's
// member index as its id, so the member table and the object table share their indices. Objects
// and the group are not owned. Everything runs on the thread that owns the network subsystem.
class StateSynchronizer : public network::Connection::ControlEventListener {
public:
    static constexpr uint8_t MessageTypeStateUpdate = MessageStateUpdate::kType;
    static constexpr uint8_t MessageTypeStateReset = MessageStateReset::kType;
    // The uncompressed states of one update, and one decompressed update.
    static constexpr int kScratchSize = 2048;
    static constexpr int32_t kBaseInterval = 4;
    static constexpr int32_t kMaxInterval = 12;
    static constexpr int32_t kThrottleStep = 2;
    // Bytes per second each counted member should have for the base interval.
    static constexpr float kFullBandwidth = 16384.0f;
    static constexpr int kCompressQuality = 255;
    static constexpr int kCompressSpeed = 191;
    static constexpr int kInitialObjects = 16;

    class Settings : public SettingsOf<Settings> {
    public:
        // Copied into every object added.
        NetworkObject::Settings m_networkObject;

        static const SettingsSchema& schema();
    };

    // What the synchroniser knows of one member of the group, by member index.
    struct MemberEntry {
        bool m_used = false;
        int32_t m_interval = 0;     // ticks between updates to the member
        int32_t m_lastSentTick = 0; // starts at minus the interval
        int32_t m_tickOffset = 0;   // tick of its last update minus ours when it arrived
        float m_delay = 0.0f;       // interpolation delay, ticks
    };

    struct ObjectEntry {
        bool m_used = false;
        NetworkObject* m_object = nullptr;
    };

    explicit StateSynchronizer(int objects = kInitialObjects);
    // Takes its handlers and itself off the connections it registered with.
    ~StateSynchronizer() override;
    StateSynchronizer(const StateSynchronizer&) = delete;
    StateSynchronizer& operator=(const StateSynchronizer&) = delete;

    // Lists the object under its id with a copy of the "NetworkObject" template as its settings.
    // An object whose type says remote must be a RemoteObject, any other a LocalObject; an id
    // beyond the 16 bits of the wire is refused.
    bool addObject(NetworkObject* object);
    // Forgets the object of the id and resets it; nothing for an unknown id.
    void removeObject(uint32_t id);
    // Takes the group's members: direct members get the message handlers, the synchroniser as
    // their connection's control listener and an interval from their bandwidth.
    void addPlayers(network::MessagingGroup& group);
    // The current tick becomes tick; every remote object, then every local one, starts there.
    void start(uint32_t tick);
    void activate() { m_active = true; }
    void deactivate() { m_active = false; }
    // Ends a race: every object reset and forgotten, the handlers and the listener taken off the
    // connections, every member entry freed, tick 0, inactive.
    void resetObjects();
    // The step of one game tick (only while active).
    void update();
    // Places the object anew at the tick on every peer of the group.
    void sendReset(uint32_t id, uint32_t tick);
    // Send window full (9): the member's interval grows by 2 up to 12 and its updates pause;
    // flushed (10): they go on. The member is the connection's user id.
    void onQoSEvent(network::Connection& connection, const network::Connection::QoSEvent& event) override;

    // How many ticks the member's updates arrive late: minus its tick offset less half its
    // largest round trip in ticks.
    float getLag(int32_t member) const;
    // The largest lag of the used members, never below 0.
    float getMaxLag() const;

    // Received messages (the handlers' operations). An update's payload (the states) runs to the
    // end of the data it came in and is left unread in the stream: its handler answers false, so
    // that the dispatcher does not take the payload for more messages. A reset answers true.
    bool loadUpdate(TMessageStream<MessageStateUpdate>& message);
    bool onMessageReceived(TMessageStream<MessageStateReset>& message);

    // 0 plain, 1 with the bikes' collision callbacks ignored while the objects are sampled.
    void setMode(uint32_t mode) { m_mode = mode; }
    uint32_t getMode() const { return m_mode; }
    // Raised while mode 1 samples the local objects: bikes then ignore their collision callbacks.
    static bool areCollisionCallbacksIgnored() { return s_collisionCallbacksIgnored != 0; }

    bool isActive() const { return m_active; }
    uint32_t getCurrentTick() const { return m_currentTick; }
    network::MessagingGroup* getGroup() const { return m_group; }
    Settings& getSettings() { return m_settings; }
    const Settings& getSettings() const { return m_settings; }
    int getMemberTableSize() const { return static_cast<int>(m_members.size()); }
    // The entry of a member index; a free entry beyond the table.
    MemberEntry getMember(int32_t index) const;
    int getUsedMemberCount() const { return m_usedMembers; }
    int getObjectTableSize() const { return static_cast<int>(m_objects.size()); }
    NetworkObject* getObject(uint32_t id) const;
    int getUsedObjectCount() const { return m_usedObjects; }
    int getRemoteCount() const { return static_cast<int>(m_remote.size()); }
    int getLocalCount() const { return static_cast<int>(m_local.size()); }
    // Connections that carry the synchroniser's handlers.
    int getConnectionCount() const { return static_cast<int>(m_connections.size()); }

private:
    using UpdateHandler = network::MessageHandlerAdapter<MessageStateUpdate, StateSynchronizer>;
    using ResetHandler = network::MessageHandlerAdapter<MessageStateReset, StateSynchronizer>;

    // Registers the handlers and the listener on a direct member's connection.
    void attach(network::Connection& connection);
    void detachAll();
    MemberEntry& memberAt(int32_t index);
    float roundTripTicks(int32_t member) const;
    float initialDelay(int32_t member, int32_t interval) const;
    int32_t intervalFor(const network::MessagingGroup::Member& member) const;
    void sendDue();
    void sendUpdate(const std::vector<LocalObject*>& objects, uint32_t tick);
    RemoteObject* remoteOf(uint16_t id, const char* what) const;

    std::vector<MemberEntry> m_members;
    int m_usedMembers = 0;
    network::MessagingGroup* m_group = nullptr;
    uint32_t m_currentTick = 0;
    uint32_t m_mode = 0;
    bool m_active = false;
    std::vector<ObjectEntry> m_objects;
    int m_usedObjects = 0;
    std::vector<RemoteObject*> m_remote;
    std::vector<LocalObject*> m_local;
    std::vector<LocalObject*> m_sendList;
    std::vector<network::Connection*> m_connections;
    Settings m_settings;
    UpdateHandler m_updateHandler;
    ResetHandler m_resetHandler;
    TMessageStream<MessageStateUpdate> m_update;
    TMessageStream<MessageStateReset> m_reset;
    uint8_t m_scratch[kScratchSize] = {};

    static inline uint8_t s_collisionCallbacksIgnored = 0;
};

} // namespace kz::mp
