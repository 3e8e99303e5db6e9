#pragma once

#include "kz/base/kzMessage.h"
#include "kz/network/kzMessageHandler.h"

namespace kz::network {

// Answers every type id that has no handler of its own: nothing is read, both steps are logged
// and the rest of the data is dropped. One instance serves every dispatcher; the network
// subsystem's registration makes it, and it lives until the program ends.
class DefaultMessageHandler : public MessageHandler {
public:
    // Makes the one instance unless it exists; returns it.
    static DefaultMessageHandler* install();
    // The instance, or null before install.
    static DefaultMessageHandler* getInstance();

    // Logs "Message from stream '%s' not loaded" and returns the handler's own message.
    static Message* messageLoader(MessageHandler* context, Stream& stream);
    // Logs "Message %u not handled"; false.
    static bool messageHandler(MessageHandler* context, Message& message, Stream& stream);

private:
    Message m_message;
};

} // namespace kz::network
