#pragma once

#include "kz/base/kzMessageStream.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzMessageHandler.h"
#include "kz/network/kzMessageIO.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzStream.h"

namespace kz::network {

// Binds message class M to a receiving object of class H: every message of M's type is decoded
// into the adapter's one message (its payload a view of the stream's received data), passed
// through the receive routing of the group that owns the connection, and, when it is meant for
// this peer, handed to H's operation. H must not keep the message after the call returns.
template <typename M, typename H>
class MessageHandlerAdapter : public MessageHandler {
public:
    // True to go on with the next message of the same data.
    using Operation = bool (H::*)(TMessageStream<M>& message);

    MessageHandlerAdapter(H* receiver, Operation operation) : m_receiver(receiver), m_operation(operation) {}

    LoadFunction getLoader() const override { return &loadMessage; }
    HandleFunction getHandler() const override { return &handleMessage; }
    // A class that loads or handles in a way of its own is called through its own functions.
    DeliverFunction getDeliverer() const override
    {
        return getLoader() == &loadMessage && getHandler() == &handleMessage ? &deliverMessage : nullptr;
    }

    // Reads the header, target and body; the stream's read position stops after them.
    static Message* loadMessage(MessageHandler* context, Stream& stream)
    {
        return &static_cast<MessageHandlerAdapter*>(context)->load(stream);
    }

    static bool handleMessage(MessageHandler* context, Message&, Stream& stream)
    {
        return static_cast<MessageHandlerAdapter*>(context)->handle(stream);
    }

    // Delivers the message at the read position and the ones after it that the dispatcher would
    // hand to this adapter too, as the dispatcher would one by one. Everything it calls that can
    // be is made part of it, M's load included.
    [[gnu::flatten]] static bool deliverMessage(MessageHandler* context, Stream& stream, MessageArrival& arrival, uint32_t size)
    {
        auto* self = static_cast<MessageHandlerAdapter*>(context);
        do {
            arrival.complete(self->load(stream), size);
            if (!self->handle(stream))
                return false;
        } while (arrival.next(stream, size, context, &deliverMessage));
        return true;
    }

    TMessageStream<M>& getMessage() { return m_message; }

private:
    // The steps of loadMessage and handleMessage, made part of each caller (deliverMessage's loop
    // keeps what they use in registers).
    [[gnu::always_inline]] TMessageStream<M>& load(Stream& stream)
    {
        m_message.m_group = 0;
        m_message.m_type = 0;
        m_message.m_sender = Message::kSenderUnknown;
        m_message.m_flags = 0;
        m_message.m_target = Message::Target();
        readMessage(stream, m_message);
        return m_message;
    }
    [[gnu::always_inline]] bool handle(Stream& stream)
    {
        MessagingGroup* group = MessagingGroup::ownerDuringDelivery(stream);
        if (group == nullptr || !group->routeMessage(m_message, stream.getConnection()))
            return false;
        return (m_receiver->*m_operation)(m_message);
    }

    H* m_receiver;
    Operation m_operation;
    TMessageStream<M> m_message;
};

} // namespace kz::network
