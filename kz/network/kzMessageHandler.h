#pragma once

#include "kz/base/kzMessage.h"

#include <cstdint>

namespace kz::network {

class MessageDispatcher;
class MessageHandler;
class Stream;

// The dispatcher's part of each message it hands on, however the handler loads it: an unknown
// sender becomes the number of the connection's socket, the send option the stream's index, and
// streams other than the state synchroniser's log what they receive. It also keeps where the
// message being delivered starts and its type id, for the dispatcher's checks after it.
class MessageArrival {
public:
    using DeliverFunction = bool (*)(MessageHandler* context, Stream& stream, MessageArrival& arrival, uint32_t size);

    // socket: whether the connection has a socket, of the number given.
    MessageArrival(const MessageDispatcher& dispatcher, bool socket, uint8_t socketNumber, uint16_t stream, bool logged)
        : m_dispatcher(dispatcher), m_socket(socket), m_socketNumber(socketNumber), m_stream(stream), m_logged(logged)
    {
    }

    // For a message just loaded from the `size` bytes that were left of the data.
    void complete(Message& message, uint32_t size) const
    {
        if (message.m_sender == Message::kSenderUnknown && m_socket)
            message.m_sender = m_socketNumber;
        message.m_sendOption = m_stream;
        if (m_logged)
            log(message, size);
    }

    // The message at the stream's read position is the one being delivered.
    inline void begin(const Stream& stream);
    // For a deliver function that has delivered a message and would go on with the next: true
    // (and that message begun) when the one delivered moved the read position and the rest of the
    // data holds a header whose type id the dispatcher would hand to the same deliver function
    // and context; `size` becomes what is left of the data. Otherwise the dispatcher goes on.
    inline bool next(Stream& stream, uint32_t& size, const MessageHandler* context, DeliverFunction deliver);
    uint32_t getStart() const { return m_start; }
    uint8_t getType() const { return m_type; }

private:
    void log(const Message& message, uint32_t size) const;

    const MessageDispatcher& m_dispatcher;
    bool m_socket;
    uint8_t m_socketNumber;
    uint16_t m_stream;
    bool m_logged;
    uint8_t m_type = 0;
    uint32_t m_start = 0;
};

// What a message dispatcher calls for one type id: a load function that decodes a message of
// that type from the stream's received data (moving its read position over what it reads) and
// a handle function that acts on it. Both are plain functions that take the handler as context.
// A handler may also offer a deliver function that does both, with the dispatcher's part in
// between, in one call.
class MessageHandler {
public:
    // Returns a message owned by the context.
    using LoadFunction = Message* (*)(MessageHandler* context, Stream& stream);
    // True to go on with the next message of the same data, false to drop the rest of it.
    using HandleFunction = bool (*)(MessageHandler* context, Message& message, Stream& stream);
    // Loads, completes (arrival.complete with `size`) and handles the message at the read position;
    // answers as the handle function does. It may go on with the messages after it while
    // arrival.next() allows, and answers for the last it delivered.
    using DeliverFunction = MessageArrival::DeliverFunction;

    virtual ~MessageHandler() = default;
    virtual LoadFunction getLoader() const { return nullptr; }
    virtual HandleFunction getHandler() const { return nullptr; }
    // Null: the dispatcher calls the load and handle functions one after the other.
    virtual DeliverFunction getDeliverer() const { return nullptr; }
};

} // namespace kz::network
