/*
 * Carries a service component through its connection states. init arms the optional timer and may
 * call connect, which either completes at once or leaves the component in StateConnecting until
 * onConnected is called. onConnected makes the stream first, and incoming data then passes through
 * onStreamDataAvailable to the overridable onStreamDataReceived. Failures go through setError,
 * which stores the code and tells the listener. uninit lets go of timer and stream and returns to
 * StateNone, after which init can run again.
 */
#include "kz/online/kzOnlineClient.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/network/kzConnection.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/system/kzSystem.h"

namespace kz::online {

namespace {

const char* const kTypeNames[] = {
    "DescNone",      "DescSystemInfo",     "DescSession",      "DescMatchmaking",  "DescRanking",
    "DescArbitration", "DescStats",        "DescPresence",     "DescFriends",      "DescMessaging",
    "DescContentSharing", "DescVoiceChat", "DescNATResolver",  "DescQoS",          "DescReserved",
    "DescGamertagCache", "DescYouTube",    "DescHovService",
};
// Names are looked up by kind, so a kind added without a name stops the build. The order is not
// checked and has to follow the enumeration by hand.
static_assert(sizeof(kTypeNames) / sizeof(kTypeNames[0]) == OnlineClient::DescCount);

constexpr size_t kDescPrefix = 4; // "Desc"

} // namespace

OnlineClient::OnlineClient(int32_t kind, int32_t streamDesc)
    : SoftwareTimer(TypeInactive, 0), m_kind(kind), m_streamDesc(streamDesc)
{
}

OnlineClient::~OnlineClient()
{
    // The timer manager was given a pointer to this object, so a pending timer has to be stopped
    // before the object goes away.
    stopTimer();
}

void OnlineClient::configure(const String& name, ConfigLoader& loader)
{
    loader.loadSettings(name, &m_settings);
}

bool OnlineClient::init()
{
    if (m_state != StateNone) {
        KZ_LOG_WARNING("Already initialized\n");
        return true;
    }
    if (m_settings.hasFlag(Settings::FlagPollable)) {
        const int32_t timeout = m_settings.getOption(Settings::OptionTimeout);
        // A negative timeout would turn into a huge unsigned period, so it becomes 0. Period and
        // type are set before the timer is started.
        setPeriod(timeout > 0 ? static_cast<uint32_t>(timeout) : 0);
        setType(TypePeriodic);
        if (system::TimerManager* manager = getSystemTimers())
            manager->startTimer(this);
    }
    // connect sets the state itself, hence the early return past StateInitialized.
    if (m_settings.hasFlag(Settings::FlagConnectOnInit))
        return connect();
    m_state = StateInitialized;
    return true;
}

void OnlineClient::uninit()
{
    if (m_state == StateNone)
        return;
    stopTimer();
    // The stream belongs to the server connection, which the subsystem gives back after this.
    if (m_stream != nullptr && m_stream->getListener() == this)
        m_stream->setListener(nullptr);
    m_stream = nullptr;
    m_state = StateNone;
}

bool OnlineClient::connect()
{
    OnlineSubSystem* online = OnlineSubSystem::getInstance();
    if (online != nullptr && online->getState() == OnlineSubSystem::StateOnline) {
        onConnected();
        return true;
    }
    // The state is set before asking: if onConnected ran inside the call, a later assignment would
    // overwrite StateConnected.
    m_state = StateConnecting;
    const bool asked = online != nullptr && online->connect();
    if (!asked)
        setError(ErrorNetwork);
    return asked;
}

void OnlineClient::disconnect()
{
    // The state is only ever lowered here, so a component in StateNone doesn't come out looking
    // initialized.
    if (m_state > StateInitialized)
        m_state = StateInitialized;
}

void OnlineClient::onConnected()
{
    // The stream comes first so that the listener can already use it. It may still be null, for
    // instance with descriptor 0, and the component counts as connected all the same.
    createStream();
    m_state = StateConnected;
    if (m_listener != nullptr)
        m_listener->onConnected();
}

void OnlineClient::onDisconnected()
{
    // The listener is told while the state is still the old one; disconnect lowers it afterwards.
    if (m_listener != nullptr)
        m_listener->onDisconnected();
    disconnect();
}

void OnlineClient::onConnectionError()
{
    KZ_LOG_WARNING("Connection error!\n");
    setError(ErrorNetwork);
    disconnect();
}

bool OnlineClient::onStreamDataReceived(network::Stream&, const uint8_t*, uint32_t)
{
    return false;
}

void OnlineClient::onStreamDataAvailable(network::Stream& stream)
{
    // Data is skipped only when the handler consumed it; otherwise it stays in the stream. The
    // base handler consumes nothing.
    if (onStreamDataReceived(stream, stream.getData(), stream.getAvailable()))
        stream.skip(stream.getAvailable());
}

void OnlineClient::setError(int32_t error)
{
    KZ_LOG_WARNING("Error '%s' occured\n", getErrorName(error));
    m_error = error;
    if (m_listener != nullptr)
        m_listener->onError(error);
}

const char* OnlineClient::getName() const
{
    return Component::parameterText(m_settings, Settings::ParameterName).getData();
}

const char* OnlineClient::getTypeName(int32_t kind)
{
    return kind >= 0 && kind < DescCount ? kTypeNames[kind] : "<invalid>";
}

const char* OnlineClient::getSectionName(int32_t kind)
{
    // Returns a pointer into the same literal, four characters on: "DescSession" gives "Session".
    return kind >= 0 && kind < DescCount ? kTypeNames[kind] + kDescPrefix : "";
}

const char* OnlineClient::getErrorName(int32_t error)
{
    static const char* const kNames[] = {"ErrorNone", "ErrorTooManyRequests", "ErrorNetwork"};
    return error >= 0 && error <= ErrorNetwork ? kNames[error] : "<invalid>";
}

system::TimerManager* OnlineClient::getSystemTimers()
{
    system::System* system = system::System::getInstance();
    return system != nullptr ? &system->getTimerManager() : nullptr;
}

void OnlineClient::createStream()
{
    OnlineSubSystem* online = OnlineSubSystem::getInstance();
    network::Connection* connection = online != nullptr ? online->getServerConnection(m_accessorIndex) : nullptr;
    if (connection == nullptr || m_streamDesc == 0)
        return;
    m_stream = connection->createStream(m_streamDesc);
    if (m_stream != nullptr)
        m_stream->setListener(this);
}

void OnlineClient::stopTimer()
{
    if (!isPending())
        return;
    if (system::TimerManager* manager = getSystemTimers())
        manager->stopTimer(this);
}

} // namespace kz::online
