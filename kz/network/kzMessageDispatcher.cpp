/*
 * Splits a stream's received data into messages and runs each through a table indexed by type id.
 * The dispatcher listens to its own stream: for each message it notes the start and type, picks
 * the operations, then calls either one deliver function or load, complete and handle in turn. A
 * false answer or a message that consumed nothing resets the stream and ends the pass. Table slots
 * without a registered handler hold the default handler's functions, so the default handler must
 * be installed before a dispatcher is built.
 */
#include "kz/network/kzMessageDispatcher.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMessage.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzSocket.h"

#include <cstdio>
#include <cstring>

namespace kz::network {

MessageDispatcher::MessageDispatcher(uint16_t index, const Settings& descriptor, Connection* connection)
    : Stream(index, descriptor, connection), m_entries(kInitialEntries)
{
    // Every slot gets callable load and handle functions, which lets the dispatch loop call them
    // without a null check.
    for (int i = 0; i < kInitialEntries; ++i)
        m_entries.pushBack(defaultEntry());
    setListener(this);
}

MessageDispatcher::Operations MessageDispatcher::defaultOperations()
{
    return {DefaultMessageHandler::getInstance(), &DefaultMessageHandler::messageHandler, &DefaultMessageHandler::messageLoader,
            nullptr};
}

MessageDispatcher::Entry MessageDispatcher::defaultEntry()
{
    const Operations operations = defaultOperations();
    Entry entry;
    entry.m_handler = operations.m_handler;
    entry.m_handle = operations.m_handle;
    entry.m_load = operations.m_load;
    entry.m_deliver = operations.m_deliver;
    return entry;
}

bool MessageDispatcher::registerHandler(uint32_t id, MessageHandler* handler)
{
    // Only load and handle are required; a null deliverer is valid and selects the two-step path.
    if (id >= kMostTypeIds || handler == nullptr || handler->getLoader() == nullptr || handler->getHandler() == nullptr) {
        KZ_LOG_ERROR("Refusing a handler for message type %u on stream '%s'\n", id, getName());
        return false;
    }
    const int count = m_entries.getCount();
    if (static_cast<int>(id) >= count) {
        // Registering id 9 in a table of 4 adds slots 4 to 9, and those below 9 answer with the
        // default handler.
        m_entries.reserve(static_cast<int>(id) + 1);
        for (int i = count; i <= static_cast<int>(id); ++i)
            m_entries.pushBack(defaultEntry());
    }
    Entry& entry = m_entries[static_cast<int>(id)];
    // Replacing a handler keeps the count, since the slot was already counted.
    if (!entry.m_registered)
        ++m_registered;
    entry.m_registered = true;
    entry.m_handler = handler;
    entry.m_handle = handler->getHandler();
    entry.m_load = handler->getLoader();
    entry.m_deliver = handler->getDeliverer();
    return true;
}

void MessageDispatcher::unregisterHandler(uint32_t id, const MessageHandler* handler)
{
    // Compared in 64 bits, so a huge id cannot turn negative and pass as a valid index.
    if (static_cast<int64_t>(id) >= m_entries.getCount())
        return;
    Entry& entry = m_entries[static_cast<int>(id)];
    // A handler that has since been replaced cannot remove its successor this way.
    if (!entry.m_registered || entry.m_handler != handler)
        return;
    entry = defaultEntry();
    --m_registered;
}

void MessageDispatcher::unregisterAll()
{
    for (Entry& entry : m_entries)
        entry = defaultEntry();
    m_registered = 0;
}

MessageDispatcher::Operations MessageDispatcher::operationsFor(uint8_t type) const
{
    // The table may be shorter than the range of a type byte: with 4 slots, type 7 gets the
    // default operations.
    if (type < m_entries.getCount()) {
        const Entry& entry = m_entries[type];
        return {entry.m_handler, entry.m_handle, entry.m_load, entry.m_deliver};
    }
    return defaultOperations();
}

void MessageDispatcher::logReceived(const Message& message, uint32_t size) const
{
    char routing[kRoutingTextSize];
    const Connection* connection = getConnection();
    if ((message.m_flags & Message::FlagRouted) != 0)
        std::snprintf(routing, sizeof(routing), "routed:%u->%u", static_cast<unsigned>(message.m_sender),
                      connection != nullptr ? connection->getUserId() : 0u);
    else
        std::snprintf(routing, sizeof(routing), "direct");
    // strncat's limit leaves out the terminator, hence the extra byte subtracted from the free
    // space.
    if ((message.m_flags & Message::FlagRoutable) != 0)
        std::strncat(routing, "|routable", sizeof(routing) - std::strlen(routing) - 1);
    KZ_LOG_INFO("Received message '%s:%s' of %u bytes from user %u (%s)\n", getDescName(getIndex()), message.getTypeName(), size,
                static_cast<unsigned>(message.m_sender), routing);
}

void MessageArrival::log(const Message& message, uint32_t size) const
{
    m_dispatcher.logReceived(message, size);
}

void MessageDispatcher::onStreamDataAvailable(Stream& stream)
{
    const Connection* connection = getConnection();
    const Socket* socket = connection != nullptr ? connection->getSocket() : nullptr;
    // An owner found for the socket under another number is not the owner any more.
    Stream::OwnerNote& note = stream.getOwnerNote();
    // A missing socket counts as number -1, so a note taken under a real socket number is also
    // cleared once the socket is gone.
    if (note.m_number != (socket != nullptr ? socket->getNumber() : -1))
        note = Stream::OwnerNote();
    MessageArrival arrival(*this, socket, socket != nullptr ? static_cast<uint8_t>(socket->getNumber()) : 0, getIndex(),
                                 getIndex() != StreamSettings::DescStateSynchronizer);
    uint32_t size = stream.getAvailable();
    while (size > 0) {
        if (size < static_cast<uint32_t>(Message::kHeaderSize)) {
            KZ_LOG_WARNING("Dropping %u bytes on stream '%s' that are too short for a message\n", size, getName());
            return;
        }
        arrival.begin(stream);
        // Taken before the handler runs: a handler may register others, which can move the table.
        const Operations operations = operationsFor(arrival.getType());
        bool goOn;
        // A deliver function may consume several messages in this one call, moving the arrival's
        // start along through next; the start checked below is then that of the last message
        // begun.
        if (operations.m_deliver != nullptr) {
            goOn = operations.m_deliver(operations.m_handler, stream, arrival, size);
        } else {
            Message* message = operations.m_load(operations.m_handler, stream);
            arrival.complete(*message, size);
            goOn = operations.m_handle(operations.m_handler, *message, stream);
        }
        if (!goOn) {
            // The messages behind this one go too, because their handlers are not asked once one
            // answers false.
            reset();
            return;
        }
        // A handler that took nothing would see the same bytes for ever (a deliver function that
        // went on to later messages stops at one that read nothing).
        if (stream.getReadPosition() == arrival.getStart()) {
            KZ_LOG_WARNING("Message %u on stream '%s' read nothing -- rest dropped\n",
                           static_cast<unsigned>(arrival.getType()), getName());
            reset();
            return;
        }
        // Measured afresh, since only the read position tells how much was consumed: if 30 bytes
        // were left and the handler read 12, the next pass starts with 18.
        size = stream.getAvailable();
    }
}

} // namespace kz::network
