#pragma once

#include "kz/base/kzMessageStream.h"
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
        TMessageStream<M>& message = static_cast<MessageHandlerAdapter*>(context)->m_message;
        message.m_group = 0;
        message.m_type = 0;
        message.m_sender = Message::kSenderUnknown;
        message.m_flags = 0;
        message.m_target = Message::Target();
        readMessage(stream, message);
        return &message;
    }

    static bool handleMessage(MessageHandler* context, Message&, Stream& stream)
    {
        auto* self = static_cast<MessageHandlerAdapter*>(context);
        MessagingGroup* group = MessagingGroup::ownerDuringDelivery(stream);
        if (group == nullptr || !group->routeMessage(self->m_message, stream.getConnection()))
            return false;
        return (self->m_receiver->*self->m_operation)(self->m_message);
    }

    static bool deliverMessage(MessageHandler* context, Stream& stream, const MessageArrival& arrival, uint32_t size)
    {
        Message* message = loadMessage(context, stream);
        arrival.complete(*message, size);
        return handleMessage(context, *message, stream);
    }

    TMessageStream<M>& getMessage() { return m_message; }

private:
    H* m_receiver;
    Operation m_operation;
    TMessageStream<M> m_message;
};

} // namespace kz::network
