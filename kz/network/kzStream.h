#pragma once

#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzNumberedTable.h"

#include <cstdint>
#include <memory>

namespace kz::compression {
class LZMAEncoder;
}

namespace kz::network {

class Connection;

// One logical channel of a connection, known by its index. Sending, a stream composes one
// message at a time in the connection's message builder (prepareWrite, write, flush): the flush
// cuts it into packets of the connection's packet size, marks each with the stream index, the
// packet type and the stream's send class, and queues them in the connection's send queues.
// Receiving, the stream manager hands it the stream packets of its index: a message of one
// packet is delivered at once, a longer one is reassembled in the stream's 128 KiB window first.
//
// Wire form of a stream packet (after the type byte and the coalescing length, which the
// connection reads): the stream index (u8), on the first packet of a multi-packet message (type
// bit 7) the message's total length (u32, little-endian), then the message bytes.
//
// A compressed stream sends the 5 LZMA property bytes and the LZMA data ending with the end
// marker; its total length counts those bytes, and the receiver decodes them into the window
// once all are in. Encryption has no algorithm.
class Stream {
public:
    using Settings = StreamSettings;

    enum ReadState : uint8_t {
        ReadIdle = 0,
        ReadReassembling = 1,
    };

    enum CodecMode : uint32_t {
        CodecPlain = 0,
        CodecCompressed = 1,
        CodecEncrypted = 2,
        CodecBoth = 3,
    };

    static constexpr uint32_t kWindowCapacity = 0x20000;
    static constexpr uint32_t kDictionarySize = 0x20000;
    static constexpr uint8_t kTypeFirstOfMany = 0x80;
    // Stream index and total length in front of the first packet's bytes.
    static constexpr uint32_t kFirstPrefix = 5;
    // The reason onStreamError is given.
    static constexpr int32_t kErrorMalformed = 1;

    class EventListener {
    public:
        virtual ~EventListener() = default;
        // The data must be read before returning: the window is emptied afterwards.
        virtual void onStreamDataAvailable(Stream&) {}
        virtual void onStreamError(Stream&, int32_t) {}
    };

    // The descriptor is copied.
    Stream(uint16_t index, const Settings& descriptor, Connection* connection);
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Empties the window, forgets the owner note and goes idle, then finishWrite. (The decoder
    // lives only inside one decoding: nothing is held between packets.)
    virtual void reset();

    // --- Sending ---
    // Prepares one message (a compressed stream starts it with the coder's property bytes);
    // true when the connection is connected or closing, which is when the caller may write.
    bool prepareWrite();
    // Appends n bytes to the message (a compressed stream keeps them until the flush).
    void write(const void* bytes, uint32_t n);
    // Ends the message and queues its packets. type: the packet type byte the sender computed;
    // only bit 7 is the stream's.
    void flush(uint8_t type);
    // Releases the coder state of the message just sent.
    void finishWrite();

    // --- Receiving (called by the stream manager) ---
    // A first packet of a multi-packet message of the total length: restarts reassembly.
    void beginMultiPacket(uint32_t total);
    void appendMultiPacket(const uint8_t* bytes, uint32_t n);
    void receiveSingle(const uint8_t* bytes, uint32_t n);

    // --- Reading (from onStreamDataAvailable) ---
    const uint8_t* getData() const { return m_window.m_data + m_window.m_read; }
    uint32_t getAvailable() const { return m_window.m_write - m_window.m_read; }
    // Copies up to n bytes and moves past them; returns how many.
    uint32_t read(void* out, uint32_t n);
    // Moves the read position past up to n bytes; returns how many.
    uint32_t skip(uint32_t n)
    {
        const uint32_t available = getAvailable();
        const uint32_t taken = n < available ? n : available;
        m_window.m_read += taken;
        return taken;
    }
    // The receive window itself, for loading a message in place: its block, capacity, end of the
    // received data and read position.
    uint8_t* getWindowData() { return m_window.m_data; }
    uint32_t getWindowCapacity() const { return m_window.m_capacity; }
    uint32_t getWindowEnd() const { return m_window.m_write; }
    uint32_t getReadPosition() const { return m_window.m_read; }

    // What the handlers of this stream's deliveries found once for many messages: the owner of the
    // connection, taken from the owner table for the number of the connection's socket; it holds
    // while the owner tables count the same changes and the socket has the same number. Forgotten
    // when the stream is reset.
    struct OwnerNote {
        uint64_t m_changes = 0;
        int32_t m_number = -1;
        void* m_owner = nullptr;
    };
    OwnerNote& getOwnerNote() { return m_ownerNote; }

    void setListener(EventListener* listener) { m_listener = listener; }
    EventListener* getListener() const { return m_listener; }
    uint16_t getIndex() const { return m_index; }
    uint8_t getReadState() const { return m_readState; }
    bool isWritable() const { return m_writable != 0; }
    uint32_t getCodecMode() const { return m_codecMode; }
    uint32_t getExpectedSize() const { return m_expected; }
    Connection* getConnection() const { return m_connection; }
    const Settings& getDescriptor() const { return m_descriptor; }
    // The send class ("ParameterClass" of the priority); 0 when not configured.
    int32_t getSendClass() const;
    // "ParameterName" of the descriptor.
    const char* getName() const;
    // The descriptor name of a stream index ("DescGameSession"); "<invalid>" past the last.
    static const char* getDescName(int32_t index);
    bool hasFlag(int32_t flag) const { return (m_descriptor.m_flags & (1u << flag)) != 0; }

private:
    struct Window {
        uint32_t m_capacity = kWindowCapacity;
        uint8_t* m_data = nullptr;
        uint32_t m_write = 0;
        uint32_t m_read = 0;
    };

    enum WriteMode : uint8_t {
        WritePlain = 0,
        WriteCompressing = 1,
    };

    // Appends to the connection's message builder, continuing in new packets of its ring; a
    // write that cannot place everything marks the message not intact. Returns what went.
    uint32_t appendPlain(const uint8_t* bytes, uint32_t n);
    void stageCompressed(const uint8_t* bytes, uint32_t n);
    // Runs the encoder over the staged bytes into the message.
    void encodeStaged();
    void queueMessage(uint8_t type);
    void dropMessage();
    void startNextMessage();
    void resetWindow();
    // Drops the message being reassembled and tells the listener.
    void cancel();
    void deliver();
    // Replaces the window's compressed bytes by what they decode to; false when malformed.
    bool decodeWindow();

    uint16_t m_index;
    uint8_t m_readState = ReadIdle;
    uint8_t m_writable = 0;
    Connection* m_connection;
    Window m_window;
    std::unique_ptr<compression::LZMAEncoder> m_encoder;
    Settings m_descriptor;
    EventListener* m_listener = nullptr;
    OwnerNote m_ownerNote;
    uint32_t m_expected = 0;
    uint32_t m_codecMode = CodecPlain;
    uint8_t m_writeMode = WritePlain;
    // Compressed streams: the plain bytes of the message being written, and the decoded message.
    std::unique_ptr<uint8_t[]> m_staging;
    uint32_t m_staged = 0;
    std::unique_ptr<uint8_t[]> m_decoded;
    uint8_t m_buffer[kWindowCapacity];
};

} // namespace kz::network
