#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/network/kzQoSInfo.h"
#include "kz/online/kzConnectionQuality.h"
#include "kz/online/kzOnlineClient.h"

#include <cstdint>
#include <vector>

namespace kz::online {

// The online component that holds what is known of the connection towards the game's servers:
// the server record, the probe targets and one listener. It measures nothing itself; whoever
// measures fills the record and raises the events.
class QoSClient : public OnlineClient, public Singleton<QoSClient> {
public:
    // The events: measuring started, the server record filled (its complete bit set before), the
    // measurement finished.
    enum Event : int32_t { EventMeasuring = 1, EventServerRecord = 2, EventFinished = 4 };

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onQoSEvent(int32_t kind, uint32_t value) = 0;
    };

    static constexpr uint32_t kInitialTargetCapacity = 2;

    QoSClient();
    ~QoSClient() override;

    // The component's creator: the one QoS client, made on the first call.
    static OnlineClient* getOrCreate();

    using OnlineClient::setListener;
    // Replaces the listener (not owned, not cleared by the client); 0.
    virtual int32_t setListener(EventListener* listener);
    // Copies the targets (the storage grows to exactly their count when too small) and keeps the
    // parameter; 0.
    virtual int32_t setProbeTargets(const uint32_t* targets, uint32_t count, uint32_t parameter);
    // Tells the listener, if any.
    void raise(int32_t kind, uint32_t value = 0);

    EventListener* getEventListener() const { return m_eventListener; }
    uint32_t getProbeParameter() const { return m_probeParameter; }
    const std::vector<uint32_t>& getProbeTargets() const { return m_targets; }
    network::QoSInfo& getServerRecord() { return m_server; }
    const network::QoSInfo& getServerRecord() const { return m_server; }

private:
    EventListener* m_eventListener = nullptr;
    uint32_t m_probeParameter = 0;
    std::vector<uint32_t> m_targets;
    network::QoSInfo m_server;
};

// The grade of the QoS client's server record capped by the back end's NAT kind; TypeNone
// without a QoS client.
ConnectionQuality getLocalConnectionQuality();

} // namespace kz::online
