// Any bytes received on the system-information stream: read as the online server's version
// response (header, routing target, the server's fields, the counted version text, each cut by
// the packet's end) and handed to an online subsystem that waits for the version. The version
// taken is never longer than the packet, the component keeps it for later requests, and the
// subsystem ends online exactly when it equals the expected version.

#include "kz/network/kzStream.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzSystemInfoClient.h"
#include "kz/online/kzVersionResponse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kExpected = "Zorvan-1.0.7";

struct World {
    World() : stream(14, kz::network::StreamSettings(), nullptr)
    {
        online.getOnlineSettings().m_properties.at(kz::online::OnlineSubSystemSettings::PropertyVersion) = kExpected;
    }
    kz::online::ClientOnlineSubSystem online;
    kz::network::Stream stream;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World();
    const int length = size > 0xFFFF ? 0xFFFF : static_cast<int>(size);

    kz::online::VersionResponse response;
    kz::ByteReader reader(data, length);
    response.load(reader);
    if (response.m_version.getLength() > length)
        std::abort();

    kz::online::SystemInfoClient client;
    world->online.setState(kz::online::OnlineSubSystem::StateAcquiringVersion);
    if (!client.onStreamDataReceived(world->stream, data, static_cast<uint32_t>(length)))
        std::abort();
    if (!client.hasReceived() || !client.getVersion().equals(response.m_version))
        std::abort();
    const bool expected = response.m_version.equals(kExpected);
    const int32_t state = world->online.getState();
    if (state != (expected ? kz::online::OnlineSubSystem::StateOnline : kz::online::OnlineSubSystem::StateError))
        std::abort();
    return 0;
}
