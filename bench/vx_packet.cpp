// A 963-byte VXUDP packet of the GV stream type under zlib and RC4, written into a datagram and
// parsed back, beside the bare deflate and inflate of the same payload (target: at most 1.3x).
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
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include "zvBenchPayload.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::size_t kPayload = 963;
// Empty until the set-up hook fills it. Both benchmarks then read these same bytes, which keeps
// their times comparable.
std::vector<unsigned char> g_payload;

// Google Benchmark may call this function several times while it settles the iteration count, so
// each call configures the GV stream from scratch and undoes that at the end. The packet is built
// once, and the loop times only writing it, parsing it back and releasing the result. No datagram
// is sent: the written bytes go straight to ExtractPacket.
void PacketWriteParse(benchmark::State& state)
{
    using namespace Vexmar;
    ZLibCompression zlib;
    // Any five-byte key: both directions use the same one.
    const qByte key[] = {0x13, 0x57, 0x9B, 0xDF, 0x02};
    RC4Encryption::SetDefaultKey(key, sizeof(key));
    RC4Encryption rc4;
    // This is a reference to the shared settings, not a copy, so the two pointers set below are
    // seen by writer and parser alike. They point at locals of this function.
    StreamSettings& gv = StreamSettings::GetInstance(StreamType::GV);
    gv.m_pCompression = &zlib;
    gv.m_pEncryption = &rc4;
    RootTransport transport;
    QueuingSocket socket(nullptr, 0, &transport);
    Buffer* pPayload = new Buffer(kPayload);
    pPayload->Write(g_payload.data(), kPayload);
    PacketOut* pPacket = new PacketOut(nullptr, Packet::TYPE_DATA, 0, pPayload);
    // Drops the creator's reference; from here on the payload is reached through the packet.
    pPayload->Release();
    pPacket->m_bySource = 0x2F;
    pPacket->m_byDestination = 0x21;
    const SocketAddress source = SocketAddress::FromHost(0x7F000001, 3074);
    for (auto _ : state) {
        ByteStream datagram;
        pPacket->Write(datagram);
        PacketIn* pParsed = socket.ExtractPacket(source, datagram.GetBuffer());
        if (pParsed == nullptr || pParsed->GetPayloadSize() != kPayload) {
            // Leaving by break still runs the clean-up after the loop, so the shared settings are
            // restored on failure too.
            state.SkipWithError("the packet did not parse back");
            break;
        }
        benchmark::DoNotOptimize(pParsed->GetPayload()->GetData());
        pParsed->Release();
    }
    pPacket->Release();
    // Must come before zlib and rc4 go out of scope, or the shared settings would keep pointers to
    // destroyed objects.
    gv = StreamSettings();
}
BENCHMARK(PacketWriteParse);

void BareDeflateInflate(benchmark::State& state) { zv::bench::BareDeflateInflateOf(state, g_payload); }
BENCHMARK(BareDeflateInflate);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The limit is on time: if the bare calls take 20 us, the packet may take up to 26 us.
    const Ratios ratios{"VXUDP packet codec beside the bare library calls",
                        Clock::Real,
                        {{"963-byte packet written and parsed under zlib and RC4", "PacketWriteParse",
                          "BareDeflateInflate", TimeOf, atMost(1.3)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        g_payload = MakeMessagePayload(kPayload);
        Vexmar::TransportModule::Install();
        Vexmar::SDKStartUp();
        return true;
    };
    // The default key was set inside the benchmark and outlives it, so it is cleared here before
    // the SDK shuts down.
    hooks.m_tearDown = [] {
        Vexmar::RC4Encryption::ClearDefaultKey();
        Vexmar::SDKShutDown();
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
