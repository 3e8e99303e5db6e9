/*
 * Supplies the shared fallback whose load step yields a blank message with at most its type filled
 * in, and whose handle step returns false, which makes the dispatcher reset the stream. Until
 * install has run, getInstance returns null.
 */
#include "kz/network/kzDefaultMessageHandler.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzStream.h"

#include <memory>

namespace kz::network {

namespace {

std::unique_ptr<DefaultMessageHandler>& instance()
{
    static std::unique_ptr<DefaultMessageHandler> handler;
    return handler;
}

} // namespace

DefaultMessageHandler* DefaultMessageHandler::install()
{
    if (!instance())
        instance() = std::make_unique<DefaultMessageHandler>();
    return instance().get();
}

DefaultMessageHandler* DefaultMessageHandler::getInstance()
{
    return instance().get();
}

Message* DefaultMessageHandler::messageLoader(MessageHandler* context, Stream& stream)
{
    KZ_LOG_WARNING("Message from stream '%s' not loaded\n", Stream::getDescName(stream.getIndex()));
    // Nothing is read; the type byte is only looked at, so that the next line names it.
    Message& message = static_cast<DefaultMessageHandler*>(context)->m_message;
    // The same message object serves every call, so it is blanked to keep an earlier type from
    // showing through.
    message = Message();
    // The type is the second byte, so a single byte is not enough.
    if (stream.getAvailable() >= 2)
        message.m_type = stream.getData()[1];
    return &message;
}

bool DefaultMessageHandler::messageHandler(MessageHandler*, Message& message, Stream&)
{
    KZ_LOG_WARNING("Message %u not handled\n", static_cast<unsigned>(message.m_type));
    return false;
}

} // namespace kz::network
