#pragma once

#include "kz/network/kzStream.h"
#include "kz/online/kzOnlineSettings.h"
#include "kz/system/kzComponent.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::system {
class TimerManager;
}

namespace kz::online {

// One online service of the engine: a component of the online subsystem's storage with a kind,
// an optional stream on the online server's connection, a connection state, an error with a
// listener, and an optional periodic timer. Everything runs on the main loop's thread.
class OnlineClient : public Component, public network::Stream::EventListener, public system::SoftwareTimer {
public:
    using Settings = OnlineClientSettings;

    enum Type : int32_t {
        DescNone = 0,
        DescSystemInfo = 1,
        DescSession = 2,
        DescMatchmaking = 3,
        DescRanking = 4,
        DescArbitration = 5,
        DescStats = 6,
        DescPresence = 7,
        DescFriends = 8,
        DescMessaging = 9,
        DescContentSharing = 10,
        DescVoiceChat = 11,
        DescNATResolver = 12,
        DescQoS = 13,
        DescReserved = 14,
        DescGamertagCache = 15,
        DescYouTube = 16,
        DescHovService = 17,
        DescCount = 18,
    };

    enum Error : int32_t {
        ErrorNone = 0,
        ErrorTooManyRequests = 1,
        ErrorNetwork = 2,
    };

    enum State : int32_t {
        StateNone = 0,
        StateInitialized = 1,
        StateConnecting = 2,
        StateConnected = 3,
    };

    // Observes one component; the component does not own it.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onConnected() {}
        virtual void onDisconnected() {}
        virtual void onError(int32_t /*error*/) {}
        virtual void onVersion(const String& /*version*/) {}
    };

    // streamDesc: the network stream descriptor of the component's stream (0 for none).
    OnlineClient(int32_t kind, int32_t streamDesc);
    ~OnlineClient() override;
    OnlineClient(const OnlineClient&) = delete;
    OnlineClient& operator=(const OnlineClient&) = delete;

    // Fills the settings from the sub-section `name` of the current section.
    void configure(const String& name, ConfigLoader& loader) override;
    // Starts the periodic timer when Pollable, connects when ConnectOnInit; a second call only
    // logs. True unless connecting was refused.
    bool init() override;
    // Back to state 0 (the timer stopped).
    void uninit() override;

    // Connected at once while the online subsystem is online; otherwise connecting, and the
    // subsystem's answer (a refusal records ErrorNetwork).
    virtual bool connect();
    virtual void disconnect();
    // The component's stream is made on the server connection, then state 3.
    virtual void onConnected();
    virtual void onDisconnected();
    virtual void onConnectionError();
    // A complete message of the component's stream; true when the component consumed it.
    virtual bool onStreamDataReceived(network::Stream& stream, const uint8_t* data, uint32_t size);

    // Stream listener: every complete message of the stream goes to onStreamDataReceived.
    void onStreamDataAvailable(network::Stream& stream) override;
    // Timer: nothing unless a subclass acts on it.
    void onTimeout(uint32_t) override {}

    void setError(int32_t error);

    int32_t getKind() const { return m_kind; }
    int32_t getStreamDesc() const { return m_streamDesc; }
    network::Stream* getStream() const { return m_stream; }
    int32_t getError() const { return m_error; }
    int32_t getState() const { return m_state; }
    Listener* getListener() const { return m_listener; }
    void setListener(Listener* listener) { m_listener = listener; }
    int32_t getAccessorIndex() const { return m_accessorIndex; }
    Settings& getSettings() { return m_settings; }
    const Settings& getSettings() const { return m_settings; }
    // The Name parameter, for log lines.
    const char* getName() const;

    // "DescNone" ... "DescHovService" ("DescReserved" for 14); "<invalid>" past the last.
    static const char* getTypeName(int32_t kind);
    // The kind's section name: the enumerator without "Desc" ("Session", "NATResolver"); empty
    // outside the table.
    static const char* getSectionName(int32_t kind);
    static const char* getErrorName(int32_t error);
    // The System's timer manager, which the main loop polls; null without a System.
    static system::TimerManager* getSystemTimers();

protected:
    // The stream on the connection of the accessor at the component's index, listened to by the
    // component; null without a connection.
    void createStream();
    void stopTimer();

    int32_t m_kind;
    int32_t m_streamDesc;
    network::Stream* m_stream = nullptr;
    Listener* m_listener = nullptr;
    int32_t m_accessorIndex = 0;
    int32_t m_error = ErrorNone;
    int32_t m_state = StateNone;
    Settings m_settings;
};

} // namespace kz::online
