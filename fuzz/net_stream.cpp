// Received datagrams to a connection's reader: each input is a run of datagrams, each a u16
// length (little-endian) and that many bytes. The connection has a stream manager with a plain
// byte stream (index 11) and a compressed one (index 12); every datagram is split into its stream
// packets (type byte, coalescing length), which go to the streams: single messages, multi-packet
// reassembly with its totals and LZMA decoding of the compressed stream. Nothing may crash, and
// every message delivered must fit the stream's window.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzSocketConnection.h"
#include "kz/network/kzStream.h"
#include "kz/network/kzStreamManager.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace kz::network;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

class Reader : public Stream::EventListener {
public:
    void onStreamDataAvailable(Stream& stream) override
    {
        uint8_t sink[256];
        if (stream.getAvailable() > Stream::kWindowCapacity)
            std::abort();
        while (stream.read(sink, sizeof(sink)) > 0) {
        }
    }
};

struct Receiver {
    Receiver()
    {
        for (int index : {11, 12}) {
            StreamSettings& s = descriptors.at(index);
            s.m_parameters.at(StreamSettings::ParameterType) = "2";
            s.m_flags = (1u << StreamSettings::FlagAutoCreate) |
                        (index == 12 ? (1u << StreamSettings::FlagCompressed) : 0u);
        }
        auto* manager = new StreamManager();
        connection.setStreamManager(manager);
        manager->setStreams(descriptors);
        for (int index : {11, 12})
            connection.getStream(index)->setListener(&reader);
    }

    StreamManager::Descriptors descriptors;
    SocketConnection connection{ConnectionSettings(), nullptr};
    Reader reader;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::setLogSink(&quiet);
    static Receiver* receiver = new Receiver();
    kz::ByteReader in(data, static_cast<int>(size), kz::ByteOrder::Little);
    static uint8_t buffer[2048];
    kz::io::IODataQueue queue(2);
    while (in.remaining() >= 2) {
        const uint16_t length = in.u16();
        const uint32_t take = length < in.remaining() ? length : static_cast<uint32_t>(in.remaining());
        const uint32_t stored = take < sizeof(buffer) ? take : static_cast<uint32_t>(sizeof(buffer));
        in.bytes(buffer, static_cast<int>(stored));
        in.skip(static_cast<int>(take - stored));
        IncomingPacket packet(buffer, sizeof(buffer));
        packet.setSize(stored);
        queue.clear();
        queue.push(&packet);
        receiver->connection.readDataPackets(queue);
    }
    return 0;
}
