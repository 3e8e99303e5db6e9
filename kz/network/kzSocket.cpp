/*
 * Carries a socket through its states and owns its two packet rings. init takes it from StateNone
 * to StateInited and bind on to StateBound, while reset and close lead back to StateNone. The
 * checks compare state values as numbers, so the order of the State enumeration is part of the
 * logic. Outgoing packets are allocated from one ring, received ones are copied into the other,
 * and releasePacket gives each kind back to its own ring.
 */
#include "kz/network/kzSocket.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"

#include <cstring>

namespace kz::network {

Socket::Socket(uint8_t socketType, uint32_t transport, const ProtocolSettings& protocol, const Settings& settings)
    : Protocol(static_cast<int32_t>(transport), protocol),
      io::IODevice(socketType, settings),
      m_socketType(socketType),
      m_localAddress(transport),
      m_socketSettings(settings)
{
}

Socket::~Socket() = default;

int32_t Socket::getSocketOption(int32_t option) const
{
    // The index is checked against the configured count: with three options set, option 3 reads 0
    // and not past the array.
    const auto& options = m_socketSettings.m_options;
    return option >= 0 && option < options.getCount() ? options[option].value : 0;
}

bool Socket::init()
{
    if (m_socketState != StateNone)
        return false;
    m_outgoing.init(static_cast<uint32_t>(getSocketOption(Settings::OptionSendBufferSize)));
    Protocol::init();
    open();
    m_socketState = StateInited;
    return true;
}

bool Socket::bind(const SocketAddress& address)
{
    // StateNone and StateError both lie below StateInited, but init accepts just the first. A
    // socket in StateError therefore fails the bind until it has been reset.
    if (m_socketState < StateInited)
        init();
    if (m_socketState == StateInited) {
        m_localAddress = address;
        m_socketState = StateBound;
    }
    return m_socketState >= StateBound;
}

bool Socket::bind(const char* url)
{
    return bind(SocketAddress(url));
}

void Socket::reset()
{
    if (m_socketState == StateNone)
        return;
    m_outgoing.empty();
    m_outgoing.init(0);
    m_incoming.empty();
    m_incoming.init(0);
    m_socketState = StateNone;
    io::IODevice::resetKeepingIndex();
}

void Socket::setError(uint8_t error)
{
    // Read before markError, which overwrites the state; both log lines need the old one.
    const uint8_t state = m_socketState;
    if (markError(error) == StateNone) {
        KZ_LOG_WARNING("Error '%s' not set since socket not bound (state=%s)\n", getErrorName(error),
                       getStateName(state));
        return;
    }
    reportError(error, state);
}

uint8_t Socket::markError(uint8_t error)
{
    const uint8_t state = m_socketState;
    // StateClosing (3) is below StateBound (4), so a closing socket stores no error either.
    if (state < StateBound)
        return StateNone;
    // The error is written before the atomic state, so a thread that sees this StateError also
    // sees its error.
    m_lastError = error;
    m_socketState = StateError;
    return state;
}

void Socket::reportError(uint8_t error, uint8_t previousState)
{
    KZ_LOG_WARNING("Error '%s' occured in state '%s'\n", getErrorName(error), getStateName(previousState));
    dispatchMessage(io::IOEvent(kEventError, error, nullptr));
}

void Socket::close(bool)
{
    // A socket in StateError, StateInited or StateClosing keeps its state here.
    if (m_socketState >= StateBound)
        m_socketState = StateNone;
}

OutgoingPacket* Socket::allocatePacket(uint32_t length)
{
    // The option's value serves as the number of bytes kept free before the payload. It is clamped
    // because the allocator takes it as a byte: -1 becomes 0 and 300 becomes 255. The slot is
    // asked to hold the headroom and the length together.
    const int32_t headroom = getSocketOption(Settings::OptionNonblocking);
    const uint8_t h = static_cast<uint8_t>(headroom < 0 ? 0 : headroom > 255 ? 255 : headroom);
    return m_outgoing.allocate(length + h, h);
}

void Socket::releasePacket(OutgoingPacket* packet)
{
    m_outgoing.release(packet);
}

void Socket::releasePacket(IncomingPacket* packet)
{
    m_incoming.release(packet);
}

uint32_t Socket::copiedSize(uint32_t size)
{
    // The descriptor holds a pointer: payloads rounded up to 8 bytes keep every slot of the ring
    // on an 8-byte boundary.
    constexpr uint32_t kAlign = alignof(IncomingPacket);
    // Adding 7 and clearing the low three bits rounds up: 13 gives 16, and 16 stays 16. The mask
    // works because an alignment is a power of two.
    return (size + kAlign - 1) & ~(kAlign - 1);
}

IncomingPacket* Socket::copyIncoming(const IncomingPacket& packet)
{
    const uint16_t size = packet.getSize();
    IncomingPacket* copy = m_incoming.allocate(copiedSize(size), 0);
    if (copy == nullptr)
        return nullptr;
    // The thread that releases reads the slot's capacity and flags as it reclaims: the ring wrote
    // them under its lock, and the flags change only under it.
    copy->setPayload(reinterpret_cast<uint8_t*>(copy + 1));
    std::memcpy(copy->getPayload(), packet.getData(), size);
    // The exact size is kept, not the rounded one the slot was allocated with, so readers see no
    // padding.
    copy->m_dataEnd = size;
    copy->m_sendClass = packet.m_sendClass;
    m_incoming.getRing().takeFlags(*copy, packet.m_flags);
    copy->getAddress() = packet.getAddress();
    copy->setTime(time::getMilliseconds32());
    return copy;
}

const char* Socket::getStateName(int32_t state)
{
    // Indexed by State: a new state needs its name at the same position.
    static const char* const kNames[] = {
        "StateNone",    "StateError",      "StateInited",     "StateClosing",      "StateBound",
        "StateListening", "StateConnecting", "StateConnected", "StateMeasuringQoS", "StateSynchronizingTime",
    };
    return state >= 0 && state < static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0])) ? kNames[state]
                                                                                          : "<invalid>";
}

const char* Socket::getErrorName(int32_t error)
{
    // Indexed by Error, in the order of that enumeration.
    static const char* const kNames[] = {
        "ErrorNone",          "ErrorNotBound",      "ErrorNotConnected", "ErrorCouldNotCreate", "ErrorCouldNotConnect",
        "ErrorConnectionRefused", "ErrorSendBufferFull", "ErrorRecvBufferFull", "ErrorSendTimeout",
        "ErrorHostUnreachable", "ErrorNetwork",       "ErrorProtocol",     "ErrorInternal",
    };
    return error >= 0 && error < static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0])) ? kNames[error]
                                                                                          : "<invalid>";
}

const char* Socket::getTypeName(int32_t type)
{
    // Built once, at the first call, from the descriptor names of the settings.
    static const SettingEnumeration names(Settings::kDescNames);
    return names.getName(type);
}

} // namespace kz::network
