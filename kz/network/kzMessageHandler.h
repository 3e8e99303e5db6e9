#pragma once

namespace kz {
class Message;
}

namespace kz::network {

class Stream;

// What a message dispatcher calls for one type id: a load function that decodes a message of
// that type from the stream's received data (moving its read position over what it reads) and
// a handle function that acts on it. Both are plain functions that take the handler as context.
class MessageHandler {
public:
    // Returns a message owned by the context.
    using LoadFunction = Message* (*)(MessageHandler* context, Stream& stream);
    // True to go on with the next message of the same data, false to drop the rest of it.
    using HandleFunction = bool (*)(MessageHandler* context, Message& message, Stream& stream);

    virtual ~MessageHandler() = default;
    virtual LoadFunction getLoader() const { return nullptr; }
    virtual HandleFunction getHandler() const { return nullptr; }
};

} // namespace kz::network
