#pragma once

#include "kz/online/kzOnlineClient.h"

namespace kz::online {

// Asks the online server for its version over the first accessor's connection and hands the
// answer to the online subsystem. Made by the subsystem when a server accessor is active.
class SystemInfoClient : public OnlineClient {
public:
    static constexpr int32_t kStreamDesc = 14;

    SystemInfoClient() : OnlineClient(DescSystemInfo, kStreamDesc) {}

    // Sends the version request once; a version already received is handed on again instead.
    void requestVersion();
    // Every message of the stream is read as the version response.
    bool onStreamDataReceived(network::Stream& stream, const uint8_t* data, uint32_t size) override;

    bool hasReceived() const { return m_received != 0; }
    const String& getVersion() const { return m_version; }

private:
    void deliverVersion();

    uint8_t m_received = 0;
    String m_version;
};

} // namespace kz::online
