#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/network/kzMessageHandler.h"
#include "kz/network/kzStream.h"

#include <cstdint>

namespace kz::network {

// A message stream: it decodes the messages of each received data one after the other and hands
// each to the handler registered for its type id (the message's second header byte). Type ids
// without a handler, or beyond the table, reach the default handler, which drops the rest of the
// data. Handlers are not owned.
class MessageDispatcher : public Stream, public Stream::EventListener {
public:
    struct Entry {
        bool m_registered = false;
        MessageHandler* m_handler = nullptr;
        MessageHandler::HandleFunction m_handle = nullptr;
        MessageHandler::LoadFunction m_load = nullptr;
        MessageHandler::DeliverFunction m_deliver = nullptr;
    };

    static constexpr int kInitialEntries = 4;
    static constexpr uint32_t kMostTypeIds = 256;
    // The longest routing text of a "Received message" line.
    static constexpr int kRoutingTextSize = 128;

    // Needs the default handler (DefaultMessageHandler::install).
    MessageDispatcher(uint16_t index, const Settings& descriptor, Connection* connection);

    // Grows the table to id + 1 entries when needed; a second registration replaces the first.
    // False for an id beyond a byte or a handler without both functions.
    bool registerHandler(uint32_t id, MessageHandler* handler);
    // The entry goes back to the default handler while it still points at this handler.
    void unregisterHandler(uint32_t id, const MessageHandler* handler);
    // Every entry back to the default handler (the connection is reset: whoever registered is
    // done with it).
    void unregisterAll();

    // Dispatches every message of the received data.
    void onStreamDataAvailable(Stream& stream) override;

    int getEntryCount() const { return m_entries.getCount(); }
    uint32_t getRegisteredCount() const { return m_registered; }
    const Entry& getEntry(int id) const { return m_entries[id]; }

private:
    friend class MessageArrival;

    // What one message is dispatched with.
    struct Operations {
        MessageHandler* m_handler;
        MessageHandler::HandleFunction m_handle;
        MessageHandler::LoadFunction m_load;
        MessageHandler::DeliverFunction m_deliver;
    };

    static Operations defaultOperations();
    static Entry defaultEntry();
    // The operations that answer a type id.
    Operations operationsFor(uint8_t type) const;
    void logReceived(const Message& message, uint32_t size) const;

    DynamicArray<Entry> m_entries;
    uint32_t m_registered = 0;
};

inline void MessageArrival::begin(const Stream& stream)
{
    m_start = stream.getReadPosition();
    m_type = stream.getData()[1];
}

inline bool MessageArrival::next(Stream& stream, uint32_t& size, const MessageHandler* context, DeliverFunction deliver)
{
    if (stream.getReadPosition() == m_start)
        return false;
    size = stream.getAvailable();
    if (size < static_cast<uint32_t>(Message::kHeaderSize))
        return false;
    const uint8_t type = stream.getData()[1];
    const DynamicArray<MessageDispatcher::Entry>& entries = m_dispatcher.m_entries;
    if (type >= entries.getCount() || entries[type].m_deliver != deliver || entries[type].m_handler != context)
        return false;
    begin(stream);
    return true;
}

} // namespace kz::network
