#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSettings.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::network {

class Stream;

// The streams of one connection, by index, and its data listener: each stream packet the
// connection reads goes to the stream its index names, which reassembles and delivers it.
class StreamManager : public Connection::DataEventListener {
public:
    using Descriptors = SettingArray<StreamSettings>;

    StreamManager() = default;
    // Resets and deletes every stream.
    ~StreamManager() override;
    StreamManager(const StreamManager&) = delete;
    StreamManager& operator=(const StreamManager&) = delete;

    // One entry per descriptor (kept, not copied: the descriptors outlive the manager); the
    // streams flagged "FlagAutoCreate" are made at once.
    void setStreams(const Descriptors& descriptors);
    // The stream at the index, made from the descriptor unless there is one: "ParameterType" 1
    // a message dispatcher, 2 a byte stream, 3 a packet stream. Null for other types (0 and 4
    // logged as invalid).
    Stream* createStream(int32_t index, const StreamSettings& descriptor);
    // As above with the index's configured descriptor; null when it has none.
    Stream* createStream(int32_t index);
    Stream* getStream(int32_t index) const;
    int getStreamCount() const { return m_entries.getCount(); }
    // Every stream's finishWrite (a connection's reset).
    void finishWrites();
    // Every message stream's handlers back to the default (a connection's reset: the session
    // that registered them is done with the connection).
    void unregisterHandlers();

    void processPackets(Connection& connection, io::IODataQueue& packets) override;
    // One stream packet: its type from the packet, its data from the stream index on.
    void processPacket(Connection& connection, IncomingPacket& packet) override;

private:
    struct Entry {
        Stream* m_stream = nullptr;
        const StreamSettings* m_descriptor = nullptr;
    };
    Entry& entryAt(int32_t index);

    DynamicArray<Entry> m_entries;
};

} // namespace kz::network
