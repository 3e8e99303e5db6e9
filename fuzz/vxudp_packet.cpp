// Received datagrams decoded into VXUDP packets, under plain settings or with zlib and RC4 on
// every stream type: nothing may crash, and every packet decoded, written again, parses back to
// the same fields. The first input byte picks the mode (bit 0: zlib and RC4, bit 1: the writer
// adds the payload size), the second is every stream type's checksum key.

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/ZLibCompression.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"
#include "ViroriDeze/Transport/UDP/QueuingSocket.h"
#include "ViroriDeze/Transport/VXUDP/PacketIn.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Vexmar;

struct Codec {
    Codec()
    {
        TransportModule::Install();
        SDKStartUp();
        // Any five-byte key: both directions use the same one.
        const qByte key[] = {0x13, 0x57, 0x9B, 0xDF, 0x02};
        RC4Encryption::SetDefaultKey(key, sizeof(key));
        m_pZlib = new ZLibCompression();
        m_pRc4 = new RC4Encryption();
        m_pTransport = new RootTransport();
        m_pSocket = new QueuingSocket(nullptr, 0, m_pTransport);
    }

    void Configure(qByte byMode, qByte byKey)
    {
        const char szKey[] = {static_cast<char>(byKey == 0 ? 1 : byKey), '\0'};
        for (qUnsignedInt32 type = 0; type <= LastStreamType; ++type) {
            StreamSettings& settings = StreamSettings::GetInstance(type);
            settings.m_pCompression = (byMode & 1) != 0 ? m_pZlib : nullptr;
            settings.m_pEncryption = (byMode & 1) != 0 ? m_pRc4 : nullptr;
            settings.m_oSendClock.m_bIncludePayloadSize = (byMode & 2) != 0;
            settings.SetChecksumKey(byKey == 0 ? "" : szKey);
        }
    }

    // The packets of the datagram, each with its queue's and its own reference.
    void Decode(const qByte* pData, qUnsignedInt32 uiSize, PacketChain& lstPackets)
    {
        Buffer* pBuffer = new Buffer(uiSize + 1);
        pBuffer->Write(pData, uiSize);
        m_pSocket->DecodeDatagram(pBuffer, SocketAddress::FromHost(0x7F000001, 3074), lstPackets);
        pBuffer->Release();
    }

    ZLibCompression* m_pZlib;
    RC4Encryption* m_pRc4;
    RootTransport* m_pTransport;
    QueuingSocket* m_pSocket;
};

void Drain(PacketChain& lstPackets)
{
    while (!lstPackets.IsEmpty()) {
        Packet* pPacket = lstPackets.Begin();
        lstPackets.Erase(pPacket);
        pPacket->SetUnqueued();
        pPacket->Release();
        pPacket->Release();
    }
}

bool SamePayload(const Packet& a, const Packet& b)
{
    return a.GetPayloadSize() == b.GetPayloadSize() &&
           (a.GetPayloadSize() == 0 || std::memcmp(a.GetPayload()->GetData(), b.GetPayload()->GetData(), a.GetPayloadSize()) == 0);
}

bool SameFields(const Packet& a, const Packet& b)
{
    return a.m_bySource == b.m_bySource && a.m_byDestination == b.m_byDestination &&
           a.GetType() == b.GetType() && a.m_bySessionID == b.m_bySessionID && a.m_uiSignature == b.m_uiSignature &&
           a.m_uiSequenceID == b.m_uiSequenceID && a.m_uiConnectionSignature == b.m_uiConnectionSignature &&
           a.m_byPartNumber == b.m_byPartNumber && SamePayload(a, b) &&
           (a.m_byTypeAndFlags & ~Packet::FLAG_HAS_SIZE) == (b.m_byTypeAndFlags & ~Packet::FLAG_HAS_SIZE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Codec s_codec;
    if (size < 2)
        return 0;
    s_codec.Configure(data[0], data[1]);
    PacketChain decoded;
    s_codec.Decode(data + 2, static_cast<qUnsignedInt32>(size - 2), decoded);
    for (Packet* pPacket = decoded.Begin(); pPacket != decoded.End(); pPacket = pPacket->m_pNext) {
        if (pPacket->GetType() == Packet::TYPE_RAW)
            continue;
        ByteStream oWritten;
        if (!pPacket->Write(oWritten))
            std::abort();
        PacketChain again;
        Buffer* pWritten = oWritten.GetBuffer();
        s_codec.Decode(pWritten->GetData(), pWritten->GetContentSize(), again);
        if (again.Size() != 1 || !SameFields(*pPacket, *again.Begin()))
            std::abort();
        Drain(again);
    }
    Drain(decoded);
    return 0;
}
